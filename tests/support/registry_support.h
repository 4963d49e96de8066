// Reading and writing the classes root in tests, and a scratch key that is removed again.
#pragma once

#include <optional>
#include <random>
#include <string>

#include <tqplatform/automation.h>
#include <tqplatform/oletext.h>

namespace tq::test {

// The default value (value_name null) or a named value of a key, as UTF-8; nothing when the
// key or the value is missing or is not text.
inline std::optional<std::string> RegistryText(const OleString& key_path,
                                               const OLECHAR* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<std::string> text;
    if (RegQueryValueExW(key, value_name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        OleString buffer(bytes / sizeof(OLECHAR) + 1, OLECHAR{});
        if (RegQueryValueExW(key, value_name, nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &bytes) == ERROR_SUCCESS) {
            buffer.resize(tq::OleLength(buffer.c_str()));
            text = tq::Utf16ToUtf8(buffer);
        }
    }
    RegCloseKey(key);
    return text;
}

inline std::optional<DWORD> RegistryNumber(const OleString& key_path, const OLECHAR* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD number = 0;
    DWORD bytes = sizeof(number);
    LONG status =
        RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) {
        return std::nullopt;
    }
    return number;
}

inline bool RegistryKeyExists(const OleString& key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

inline bool SetRegistryText(const OleString& key_path, const OLECHAR* value_name,
                            const OLECHAR* text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    auto bytes = static_cast<DWORD>((tq::OleLength(text) + 1) * sizeof(OLECHAR));
    LONG status =
        RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// A key of its own under the classes root, named so that concurrent test processes never
// meet, and deleted with everything below it when the test ends.
class ScratchKey {
  public:
    ScratchKey() {
        std::random_device random;
        name_ = tq::Utf8ToUtf16("TQTest." + std::to_string(random()) + "." +
                                std::to_string(random()));
        EXPECT_TRUE(SetRegistryText(name_, nullptr, OLESTR("scratch")));
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    ~ScratchKey() { RegDeleteTreeW(HKEY_CLASSES_ROOT, name_.c_str()); }

    const OleString& Name() const { return name_; }

    void SetText(OleStringView subkey, const OLECHAR* value_name, const OLECHAR* text) const {
        EXPECT_TRUE(SetRegistryText(PathOf(subkey), value_name, text));
    }
    std::optional<std::string> Text(OleStringView subkey, const OLECHAR* value_name) const {
        return RegistryText(PathOf(subkey), value_name);
    }
    std::optional<DWORD> Number(OleStringView subkey, const OLECHAR* value_name) const {
        return RegistryNumber(PathOf(subkey), value_name);
    }
    bool Exists(OleStringView subkey) const { return RegistryKeyExists(PathOf(subkey)); }

  private:
    OleString PathOf(OleStringView subkey) const {
        return subkey.empty() ? name_ : name_ + OLESTR("\\") + OleString(subkey);
    }

    OleString name_;
};

}  // namespace tq::test
