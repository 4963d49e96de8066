// The component's version is read from its type library, the part of it that says what it is
// to every automation client, whether it is found through its file or through the registry.
#include "version_report.h"

#include <tqplatform/automation.h>
#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/error_text.h>
#include <tqplatform/oletext.h>
#include <tqplatform/paths.h>
#include <tqplatform/regkey.h>

#include "service_connection.h"

#ifndef TQ_TOOL_VERSION
#error "the build gives tqmigrate's version in TQ_TOOL_VERSION"
#endif
#ifndef TQ_TARGET_PLATFORM
#error "the build names the platform built for in TQ_TARGET_PLATFORM"
#endif

namespace {

// The number comes first and is kept even when the system has no message for it, so a failure is
// never reported without its code.
std::string Code(HRESULT code) {
    std::string text = "error " + tq::HexCode(code, tq::HexLetters::Lower, tq::HexDigits::Eight);
    const std::string message = SystemMessage(code);
    return message.empty() ? text : text + ": " + message;
}

// Read stays at its default here; only ReadComponentVersion sets it, and VersionText chooses its
// wording by it.
ComponentVersion Unreadable(const std::string& file, const std::string& why) {
    ComponentVersion version;
    version.File = file;
    version.Error = why;
    return version;
}

// The apartment that the registry's functions are called in, left at the end.
class Apartment {
  public:
    // The result is kept for the caller to test, as a constructor has no other way here to report
    // that the apartment was refused.
    Apartment() noexcept : Result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        // S_FALSE, for a thread that was already in such an apartment, counts as success and must
        // be balanced too. A failed entry must not be, or it would undo someone else's.
        if (SUCCEEDED(Result)) {
            CoUninitialize();
        }
    }
    HRESULT Result;
};

}  // namespace

ComponentVersion ReadComponentVersion(const std::filesystem::path& component_file) {
    const OleString path = tq::PathToOle(component_file);
    const std::string file = tq::Utf16ToUtf8(path);
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it, so asking for the version leaves the
    // registry as it was.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put());
    if (FAILED(hr)) {
        return Unreadable(file, "cannot read the type library of " + file + ": " + Code(hr));
    }
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) {
        return Unreadable(
            file, "cannot read the attributes of the type library of " + file + ": " + Code(hr));
    }
    ComponentVersion version;
    version.File = file;
    version.Major = attributes->wMajorVerNum;
    version.Minor = attributes->wMinorVerNum;
    // The attributes belong to the library and go back to it through this call. The numbers are
    // copied out first, and releasing before the next call means that its failure path has nothing
    // to free.
    library->ReleaseTLibAttr(attributes);
    UniqueBstr name;
    UniqueBstr help;
    // Index -1 asks for the texts of the library itself rather than of one of its types. The null
    // arguments decline the help context and the help file.
    hr = library->GetDocumentation(-1, name.Put(), help.Put(), nullptr, nullptr);
    if (FAILED(hr)) {
        return Unreadable(file,
                          "cannot read the name of the type library of " + file + ": " + Code(hr));
    }
    // Set only after the last call that can fail. A failure above returns a fresh value from
    // Unreadable, without the numbers already read.
    version.Read = true;
    version.Name = tq::Utf16ToUtf8(name.View());
    version.HelpString = tq::Utf16ToUtf8(help.View());
    return version;
}

ComponentVersion ReadRegisteredComponentVersion(const OLECHAR* program_id) {
    const std::string name = tq::Utf16ToUtf8(program_id);
    // Declared before the other resources, so it is destroyed after them; the call to
    // ReadComponentVersion at the end also runs inside the apartment.
    const Apartment apartment;
    if (FAILED(apartment.Result)) {
        return Unreadable(
            "", "cannot enter an apartment to read the registry: " + Code(apartment.Result));
    }
    CLSID class_id{};
    HRESULT hr = CLSIDFromProgID(program_id, &class_id);
    if (FAILED(hr)) {
        return Unreadable("", "the program identifier " + name + " is not registered: " + Code(hr));
    }
    const OleString key_name =
        OLESTR("CLSID\\") + tq::GuidText(class_id) + OLESTR("\\InprocServer32");
    UniqueRegKey key;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, key.Put());
    OleString server(32768, OLECHAR{});
    // The registry counts in bytes, not characters: 32768 characters are 65536 bytes. The query
    // replaces this with the number of bytes it stored.
    auto size = static_cast<DWORD>(server.size() * sizeof(OLECHAR));
    DWORD type = REG_NONE;
    // If the key did not open, its status is kept for the message below and no query is made.
    if (status == ERROR_SUCCESS) {
        status = RegQueryValueExW(key.Get(), nullptr, nullptr, &type,
                                  reinterpret_cast<BYTE*>(server.data()), &size);
    }
    // A value that was read but is no string has no error code of its own, so it is reported as
    // E_UNEXPECTED. A registry status is turned into an HRESULT for Code: 2, file not found,
    // becomes 0x80070002.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return Unreadable(
            "", "the registry names no file for the class of " + name + ": " +
                    Code(status != ERROR_SUCCESS ? HRESULT_FROM_WIN32(static_cast<DWORD>(status))
                                                 : E_UNEXPECTED));
    }
    server.resize(size / sizeof(OLECHAR));
    // The stored size usually includes the terminating zero, but need not. A path of 8 characters
    // stored in 18 bytes gives 9 units here and 8 after the loop; one stored without a zero loses
    // nothing.
    while (!server.empty() && server.back() == OLECHAR{}) {
        server.pop_back();
    }
    // From here the answer is the same as for a component given by its file, including File, which
    // names the registered server.
    return ReadComponentVersion(tq::PathFromUtf8(tq::Utf16ToUtf8(server)));
}

std::string VersionText(const ComponentVersion& component) {
    std::string text = "tqmigrate " TQ_TOOL_VERSION "\n";
    // Either branch adds exactly one component line, so the report has its three parts even when
    // the component could not be read. The numbers are joined as integers: 1 and 10 read 1.10.
    if (component.Read) {
        text += "component: " + component.Name + " " + std::to_string(component.Major) + "." +
                std::to_string(component.Minor);
        if (!component.HelpString.empty()) {
            text += " (" + component.HelpString + ")";
        }
        text += " in " + component.File + "\n";
    } else {
        // File is not added here, since the errors about a type library already name it and those
        // about the registry have none.
        text += "component: unknown: " + component.Error + "\n";
    }
    text += "platform: " TQ_TARGET_PLATFORM "\n";
    return text;
}
