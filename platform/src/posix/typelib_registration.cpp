// Registration of type libraries under the classes root, in the keys the platform uses:
//   TypeLib\{libid}\<major>.<minor>          the library's help string (or its name)
//                  \<lcid>\win64             the file's full path
//                  \FLAGS, \HELPDIR
//   Interface\{iid}                          each automation interface: its name, the
//                  \ProxyStubClsid(32)       universal marshaller, and its library
//                  \TypeLib                  with the value "Version"
// Numbers in key names are lower-case hexadecimal, as the platform writes them.
#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tqplatform/automation.h"
#include "tqplatform/bstr.h"
#include "tqplatform/comptr.h"
#include "tqplatform/oletext.h"
#include "tqplatform/regkey.h"

namespace {

constexpr const OLECHAR* kUniversalMarshaller = u"{00020424-0000-0000-C000-000000000046}";
// The platform names the one kind of file this layer loads after the 64-bit system.
constexpr const OLECHAR* kSystemKey = u"win64";

OleString Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%lx", value);
    return tq::Utf8ToUtf16(text);
}

OleString Decimal(unsigned long value) {
    return tq::Utf8ToUtf16(std::to_string(value));
}

OleString VersionText(WORD major, WORD minor) {
    return Hex(major) + u"." + Hex(minor);
}

HRESULT RegistryFailure(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Creates the key and sets its default value (text may be null for none) and, when
// value_name is given, one named value.
HRESULT WriteKey(const OleString& path, const OLECHAR* text, const OLECHAR* value_name = nullptr,
                 const OLECHAR* value = nullptr) {
    UniqueRegKey key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, key.Put(), nullptr);
    auto set = [&](const OLECHAR* name, const OLECHAR* data) {
        auto bytes = static_cast<DWORD>((tq::OleLength(data) + 1) * sizeof(OLECHAR));
        return RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                              bytes);
    };
    if (status == ERROR_SUCCESS && text != nullptr) {
        status = set(nullptr, text);
    }
    if (status == ERROR_SUCCESS && value_name != nullptr) {
        status = set(value_name, value);
    }
    return RegistryFailure(status);
}

std::optional<OleString> ReadDefault(const OleString& path) {
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    OleString text(bytes / sizeof(OLECHAR) + 1, u'\0');
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(tq::OleLength(text.c_str()));
    return text;
}

std::vector<OleString> Subkeys(const OleString& path) {
    std::vector<OleString> names;
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        std::array<OLECHAR, 256> name{};
        auto length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name.data(), length);
    }
}

// The automation interfaces of a library: those marked dual or for automation.
struct InterfaceEntry {
    GUID Id;
    OleString Name;
};

HRESULT AutomationInterfaces(ITypeLib* library, std::vector<InterfaceEntry>& entries) {
    UINT count = library->GetTypeInfoCount();
    for (UINT index = 0; index < count; ++index) {
        ComPtr<ITypeInfo> info;
        HRESULT hr = library->GetTypeInfo(index, info.Put());
        if (FAILED(hr)) {
            return hr;
        }
        TYPEATTR* attributes = nullptr;
        hr = info->GetTypeAttr(&attributes);
        if (FAILED(hr)) {
            return hr;
        }
        const bool automation =
            (attributes->typekind == TKIND_DISPATCH || attributes->typekind == TKIND_INTERFACE) &&
            (attributes->wTypeFlags &
             (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE)) != 0;
        GUID id = attributes->guid;
        info->ReleaseTypeAttr(attributes);
        if (!automation) {
            continue;
        }
        UniqueBstr name;
        hr = info->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        entries.push_back({id, OleString(name.View())});
    }
    return S_OK;
}

}  // namespace

WINOLEAUTAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (ptlib == nullptr || szFullPath == nullptr) {
        return E_INVALIDARG;
    }
    try {
        TLIBATTR* attributes = nullptr;
        HRESULT hr = ptlib->GetLibAttr(&attributes);
        if (FAILED(hr)) {
            return hr;
        }
        const TLIBATTR library = *attributes;
        ptlib->ReleaseTLibAttr(attributes);

        UniqueBstr name;
        UniqueBstr help;
        hr = ptlib->GetDocumentation(-1, name.Put(), help.Put(), nullptr, nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        const OleString libid = tq::GuidText(library.guid);
        const OleString version = VersionText(library.wMajorVerNum, library.wMinorVerNum);
        const OleString version_key = u"TypeLib\\" + libid + u"\\" + version;
        const OleString title(SysStringLen(help.Get()) > 0 ? help.View() : name.View());
        hr = WriteKey(version_key, title.c_str());
        if (SUCCEEDED(hr)) {
            hr = WriteKey(version_key + u"\\" + Hex(library.lcid) + u"\\" + kSystemKey, szFullPath);
        }
        if (SUCCEEDED(hr)) {
            hr = WriteKey(version_key + u"\\FLAGS", Decimal(library.wLibFlags).c_str());
        }
        if (SUCCEEDED(hr) && szHelpDir != nullptr) {
            hr = WriteKey(version_key + u"\\HELPDIR", szHelpDir);
        }
        std::vector<InterfaceEntry> interfaces;
        if (SUCCEEDED(hr)) {
            hr = AutomationInterfaces(ptlib, interfaces);
        }
        for (const InterfaceEntry& entry : interfaces) {
            const OleString key = u"Interface\\" + tq::GuidText(entry.Id);
            if (SUCCEEDED(hr)) {
                hr = WriteKey(key, entry.Name.c_str());
            }
            if (SUCCEEDED(hr)) {
                hr = WriteKey(key + u"\\ProxyStubClsid", kUniversalMarshaller);
            }
            if (SUCCEEDED(hr)) {
                hr = WriteKey(key + u"\\ProxyStubClsid32", kUniversalMarshaller);
            }
            if (SUCCEEDED(hr)) {
                hr = WriteKey(key + u"\\TypeLib", libid.c_str(), u"Version", version.c_str());
            }
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

WINOLEAUTAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                               SYSKIND /*syskind*/) {
    try {
        const OleString libid = tq::GuidText(libID);
        const OleString library_key = u"TypeLib\\" + libid;
        const OleString version_key = library_key + u"\\" + VersionText(wVerMajor, wVerMinor);
        std::optional<OleString> path =
            ReadDefault(version_key + u"\\" + Hex(lcid) + u"\\" + kSystemKey);
        if (!path) {
            return TYPE_E_REGISTRYACCESS;
        }
        // The interfaces go with the library that registered them, when it can still be read.
        ComPtr<ITypeLib> library;
        if (SUCCEEDED(LoadTypeLibEx(path->c_str(), REGKIND_NONE, library.Put()))) {
            std::vector<InterfaceEntry> interfaces;
            if (SUCCEEDED(AutomationInterfaces(library.Get(), interfaces))) {
                for (const InterfaceEntry& entry : interfaces) {
                    const OleString key = u"Interface\\" + tq::GuidText(entry.Id);
                    // Only an interface this library registered: another may own it now.
                    if (ReadDefault(key + u"\\TypeLib") == libid) {
                        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
                    }
                }
            }
        }
        LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, version_key.c_str());
        if (status != ERROR_SUCCESS) {
            return TYPE_E_REGISTRYACCESS;
        }
        if (Subkeys(library_key).empty()) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, library_key.c_str());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

namespace {

// "major.minor" in hexadecimal; false for anything else.
bool ParseVersion(const OleString& text, unsigned long& major, unsigned long& minor) {
    std::string narrow = tq::Utf16ToUtf8(text);
    char dot = 0;
    char rest = 0;
    return std::sscanf(narrow.c_str(), "%lx%c%lx%c", &major, &dot, &minor, &rest) == 3 &&
           dot == '.';
}

}  // namespace

// The registered version with the same major number and the highest minor number at least the
// one asked for; its file for the locale, its primary language, or neutral, in that order.
WINOLEAUTAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                            ITypeLib** pptlib) {
    if (pptlib == nullptr) {
        return E_INVALIDARG;
    }
    *pptlib = nullptr;
    try {
        const OleString library_key = u"TypeLib\\" + tq::GuidText(rguid);
        std::optional<OleString> best;
        unsigned long best_minor = 0;
        for (const OleString& name : Subkeys(library_key)) {
            unsigned long major = 0;
            unsigned long minor = 0;
            if (ParseVersion(name, major, minor) && major == wVerMajor && minor >= wVerMinor &&
                (!best || minor > best_minor)) {
                best = name;
                best_minor = minor;
            }
        }
        if (!best) {
            return TYPE_E_LIBNOTREGISTERED;
        }
        const OleString version_key = library_key + u"\\" + *best + u"\\";
        for (unsigned long locale :
             {static_cast<unsigned long>(lcid), static_cast<unsigned long>(lcid & 0x3FF), 0UL}) {
            if (std::optional<OleString> path =
                    ReadDefault(version_key + Hex(locale) + u"\\" + kSystemKey)) {
                return LoadTypeLibEx(path->c_str(), REGKIND_NONE, pptlib);
            }
        }
        return TYPE_E_LIBNOTREGISTERED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
