// The module object: lock count, cached class object, type information and registration.
#include "server/module.h"

#include <array>
#include <new>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/modules.h>
#include <tqplatform/regkey.h>
#include <tqplatform/typelib_publish.h>

#include "server/class_object.h"
#include "server/registrar.h"
#include "server/registration_script.h"
#include "server/type_library.h"

namespace tq {

CCustomModule& Module() noexcept {
    static CCustomModule module;
    return module;
}

void CCustomModule::Attach(HINSTANCE instance) noexcept {
    ModuleState().SetInstance(instance);
    LibId = LIBID_TQMigrationSvcs;
    DisableThreadLibraryCalls(instance);
    // Where the type library is not a resource of the file, the module announces its own.
    tq::PublishTypeLibrary(instance, ComponentTypeLibrary());
}

void CCustomModule::Detach(bool process_ending) noexcept {
    if (process_ending) {
        tq::WithdrawTypeLibrary(Instance());
        return;
    }
    CMainClassObject* cached = nullptr;
    {
        std::lock_guard<std::mutex> hold(Guard);
        cached = ClassObject;
        ClassObject = nullptr;
    }
    if (cached != nullptr) {
        cached->Release();
    }
    // The cached type information describes the published library: it goes first.
    ModuleState().ReleaseServiceTypeInfo();
    tq::WithdrawTypeLibrary(Instance());
}

HRESULT CCustomModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_TQMigrationSvcs)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    CMainClassObject* class_object = nullptr;
    {
        std::lock_guard<std::mutex> hold(Guard);
        if (ClassObject == nullptr) {
            ClassObject = new (std::nothrow) CMainClassObject();
            if (ClassObject == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        class_object = ClassObject;
        // Referenced for the query, so a concurrent detach cannot free it in between.
        class_object->AddRef();
    }
    HRESULT hr = class_object->QueryInterface(riid, ppv);
    class_object->Release();
    return hr;
}

namespace {

// The folder of a file's path: everything before its last separator.
OleString FolderOf(const OleString& path) {
    std::size_t separator = path.find_last_of(OLESTR("\\/"));
    return separator == OleString::npos ? OleString() : path.substr(0, separator);
}

HRESULT RunScript(const OleString& module_path, RegistrationMode mode) {
    const auto& library = ComponentTypeLibrary();
    const CRegistrarReplacement replacements[] = {
        {OLESTR("MajorVersion"), tq::Utf8ToUtf16(std::to_string(library.major))},
        {OLESTR("CLSID_TQMigrationSvcs"), tq::GuidText(CLSID_TQMigrationSvcs)},
        {OLESTR("LIBID"), tq::GuidText(LIBID_TQMigrationSvcs)},
        {OLESTR("ThreadingModel"), OLESTR("Apartment")},
        {OLESTR("MODULE"), module_path},
    };
    return RunRegistrationScript(tq::Utf8ToUtf16(RegistrationScriptText()), replacements, mode);
}

}  // namespace

HRESULT CCustomModule::RegisterServer() noexcept {
    return UpdateRegistration(RegistrationMode::Register);
}

HRESULT CCustomModule::UnregisterServer() noexcept {
    return UpdateRegistration(RegistrationMode::Unregister);
}

// The script first, then the type library, in both directions; the first failure ends it.
HRESULT CCustomModule::UpdateRegistration(RegistrationMode mode) const noexcept {
    try {
        // The whole registration is one change to other registering processes.
        tq::RegistryChanges changes;
        if (changes.Status() != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(static_cast<DWORD>(changes.Status()));
        }
        OleString path = tq::ModuleFileName(Instance());
        if (path.empty()) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
        HRESULT hr = RunScript(path, mode);
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<ITypeLib> library;
        hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put());
        if (FAILED(hr)) {
            return hr;
        }
        if (mode == RegistrationMode::Register) {
            OleString help_folder = FolderOf(path);
            return RegisterTypeLib(library.Get(), path.data(), help_folder.data());
        }
        TLIBATTR* attributes = nullptr;
        hr = library->GetLibAttr(&attributes);
        if (FAILED(hr)) {
            return hr;
        }
        hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                               attributes->lcid, attributes->syskind);
        library->ReleaseTLibAttr(attributes);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tq
