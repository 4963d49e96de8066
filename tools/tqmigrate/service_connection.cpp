// Making the service object: from the component's file through its exported class object, or
// through the registry by program identifier.
#include "service_connection.h"

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/comptr.h>
#include <tqplatform/error_text.h>
#include <tqplatform/modules.h>
#include <tqplatform/paths.h>

#ifndef TQ_COMPONENT_FILE_NAME
#error "the build names the component's file in TQ_COMPONENT_FILE_NAME"
#endif
#ifndef TQ_INSTALLED_COMPONENT_FOLDER
#error "the build names the installed component's folder in TQ_INSTALLED_COMPONENT_FOLDER"
#endif

namespace {

std::string Text(const std::filesystem::path& path) {
    return tq::Utf16ToUtf8(tq::PathToOle(path));
}

HRESULT LastErrorCode() {
    DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// An exported function as the type it is declared with, through the one function type that
// converts to any other without a warning.
template <class Function>
Function Export(HMODULE module, const char* name) {
    FARPROC entry = GetProcAddress(module, name);
    return entry == nullptr ? nullptr
                            : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

}  // namespace

ServiceConnection::~ServiceConnection() {
    if (module_ != nullptr) {
        // A component that still holds objects or locks stays loaded: freeing it would pull
        // its code out from under them.
        auto can_unload = Export<CanUnloadNowFunction>(module_, "DllCanUnloadNow");
        if (can_unload == nullptr || can_unload() == S_OK) {
            FreeLibrary(module_);
        }
    }
    if (in_apartment_) {
        CoUninitialize();
    }
}

std::optional<CreationFailure> ServiceConnection::CreateFromFile(const std::filesystem::path& file,
                                                                 REFIID iid, void** object) {
    *object = nullptr;
    const std::string name = Text(file);
    module_ = LoadLibraryW(tq::PathToOle(file).c_str());
    if (module_ == nullptr) {
        return CreationFailure{"cannot load the component " + name, LastErrorCode()};
    }
    auto get_class_object = Export<GetClassObjectFunction>(module_, "DllGetClassObject");
    if (get_class_object == nullptr) {
        return CreationFailure{"no entry point DllGetClassObject in " + name, LastErrorCode()};
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr = get_class_object(CLSID_TQMigrationSvcs, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) {
        return CreationFailure{"no class object for the service in " + name, hr};
    }
    hr = factory->CreateInstance(nullptr, iid, object);
    if (FAILED(hr)) {
        return CreationFailure{"the class object of " + name + " made no service object", hr};
    }
    return std::nullopt;
}

std::optional<CreationFailure> ServiceConnection::CreateRegistered(const OleString& program_id,
                                                                   REFIID iid, void** object) {
    *object = nullptr;
    const std::string name = tq::Utf16ToUtf8(program_id);
    // The service is apartment-threaded; S_FALSE means this thread was in one already, and
    // must leave it all the same.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        return CreationFailure{"cannot enter an apartment to create " + name, hr};
    }
    in_apartment_ = true;
    CLSID class_id{};
    hr = CLSIDFromProgID(program_id.c_str(), &class_id);
    if (FAILED(hr)) {
        return CreationFailure{"the program identifier " + name + " is not registered", hr};
    }
    hr = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    if (FAILED(hr)) {
        return CreationFailure{"cannot create the class registered for " + name, hr};
    }
    return std::nullopt;
}

std::filesystem::path DefaultComponentFile() {
    const OleString path = tq::ModuleFileName(nullptr);
    if (path.empty()) {
        return {TQ_COMPONENT_FILE_NAME};
    }
    const std::filesystem::path folder = tq::PathFromUtf8(tq::Utf16ToUtf8(path)).parent_path();
    std::filesystem::path beside = folder / TQ_COMPONENT_FILE_NAME;
    // The build puts the two side by side; an installation keeps the component with the
    // libraries, at a place relative to the programs, so that it works in any prefix.
    std::filesystem::path installed =
        (folder / tq::PathFromUtf8(TQ_INSTALLED_COMPONENT_FOLDER) / TQ_COMPONENT_FILE_NAME)
            .lexically_normal();
    std::error_code ignored;
    if (std::filesystem::exists(beside, ignored) || !std::filesystem::exists(installed, ignored)) {
        return beside;
    }
    return installed;
}

std::string SystemMessage(HRESULT code) {
    std::optional<OleString> text = tq::SystemMessageText(code);
    // A Win32 error carried in an HRESULT is found by its own number too.
    if (!text && HRESULT_FACILITY(code) == FACILITY_WIN32) {
        text = tq::SystemMessageText(static_cast<HRESULT>(HRESULT_CODE(code)));
    }
    std::string message = tq::Utf16ToUtf8(text.value_or(OleString()));
    // The system's messages may hold line breaks, and more than one may end them: one line is
    // wanted.
    for (char& character : message) {
        if (character == '\r' || character == '\n') {
            character = ' ';
        }
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    return message;
}
