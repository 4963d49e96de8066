// What the test servers write under the classes root when they register and remove when they
// unregister. Free of the test framework: the servers are modules, not test programs.
#pragma once

#include <tqplatform/automation.h>
#include <tqplatform/oletext.h>
#include <tqplatform/regkey.h>

namespace tq::test {

inline bool SetServerText(HKEY key, const OLECHAR* name, const OleString& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR))) == ERROR_SUCCESS;
}

// A key below HKEY_CLASSES_ROOT with its default value and, if given, one named value.
inline bool RegisterKey(const OleString& path, const OleString& text, const OLECHAR* name = nullptr,
                        const OleString& named_text = OleString()) {
    UniqueRegKey key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Put(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return SetServerText(key.Get(), nullptr, text) &&
           (name == nullptr || SetServerText(key.Get(), name, named_text));
}

// A key below HKEY_CLASSES_ROOT with everything under it; one that is not there is removed.
inline bool RemoveTree(const OleString& path) {
    LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace tq::test
