// The component's own file, loaded the way the platform loads an in-process server: found
// beside the test program, entered through its exports only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <tqplatform/automation.h>
#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>

#ifndef TQ_COMPONENT_FILE_NAME
#error "the build names the component's file in TQ_COMPONENT_FILE_NAME"
#endif

namespace tq::test {

// The folder of the running program, with a separator at the end.
inline OleString ProgramFolder() {
    OleString path(4096, OLECHAR{});
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    std::size_t separator = path.find_last_of(OLESTR("\\/"));
    return separator == OleString::npos ? OleString() : path.substr(0, separator + 1);
}

inline OleString ComponentPath() {
    return ProgramFolder() + tq::Utf8ToUtf16(TQ_COMPONENT_FILE_NAME);
}

class ComponentLibrary {
  public:
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using PlainFunction = HRESULT(STDAPICALLTYPE*)();

    ComponentLibrary() : module_(LoadLibraryW(ComponentPath().c_str())) {
        EXPECT_NE(module_, nullptr) << "cannot load " << tq::Utf16ToUtf8(ComponentPath());
    }
    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;
    ~ComponentLibrary() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    bool Loaded() const { return module_ != nullptr; }
    HMODULE Handle() const { return module_; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
        return Entry<GetClassObjectFunction>("DllGetClassObject")(clsid, iid, object);
    }
    HRESULT CanUnloadNow() const { return Entry<PlainFunction>("DllCanUnloadNow")(); }
    HRESULT RegisterServer() const { return Entry<PlainFunction>("DllRegisterServer")(); }
    HRESULT UnregisterServer() const { return Entry<PlainFunction>("DllUnregisterServer")(); }

    bool Exports(const char* name) const { return GetProcAddress(module_, name) != nullptr; }

    template <class Function>
    Function Entry(const char* name) const {
        FARPROC entry = GetProcAddress(module_, name);
        if (entry == nullptr) {
            ADD_FAILURE() << "the component does not export " << name;
            std::abort();
        }
        // Through the one function type that converts to any other without a warning.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
    }

  private:
    HMODULE module_;
};

}  // namespace tq::test
