// The registry functions of the classes root over the registry file, and the table of open
// key handles.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tqplatform/automation.h"
#include "tqplatform/oletext.h"
#include "tqplatform/regkey.h"

#include "registry_store.h"

namespace {

using tq::registry::Find;
using tq::registry::Key;
using tq::registry::KeyPath;
using tq::registry::Snapshot;
using tq::registry::Value;

// The longest name of one key level that Windows accepts.
constexpr std::size_t kLongestKeyName = 255;

struct OpenKey {
    KeyPath Path;
    REGSAM Access = 0;
};

// Handles are numbers, as on Windows: a stale or made-up one is found missing rather than
// followed.
class HandleTable {
  public:
    HKEY Add(OpenKey key) {
        std::lock_guard<std::mutex> hold(mutex_);
        next_ += 4;
        keys_.emplace(next_, std::move(key));
        return reinterpret_cast<HKEY>(next_);  // NOLINT(performance-no-int-to-ptr): a number
    }
    bool Remove(HKEY handle) {
        std::lock_guard<std::mutex> hold(mutex_);
        return keys_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
    }
    std::optional<OpenKey> Lookup(HKEY handle) const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = keys_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == keys_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uintptr_t, OpenKey> keys_;
    std::uintptr_t next_ = 0x1000;
};

// Never destroyed: a module's DllMain may close its keys while the process exits, after this
// library's own static objects are gone.
HandleTable& Handles() {
    static auto* table = new HandleTable();
    return *table;
}

// Every exception below is a failed allocation.
template <class Body>
LONG Guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG Resolve(HKEY handle, OpenKey& key) {
    if (handle == HKEY_CLASSES_ROOT) {
        key = OpenKey{{}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    std::optional<OpenKey> found = Handles().Lookup(handle);
    if (!found) {
        return ERROR_INVALID_HANDLE;
    }
    key = std::move(*found);
    return ERROR_SUCCESS;
}

// The generic rights stand for the key rights they mean.
REGSAM Rights(REGSAM desired) noexcept {
    REGSAM rights = desired & ~static_cast<REGSAM>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE |
                                                   GENERIC_ALL | MAXIMUM_ALLOWED);
    if ((desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) != 0) {
        rights |= KEY_ALL_ACCESS;
    }
    if ((desired & GENERIC_READ) != 0) {
        rights |= KEY_READ;
    }
    if ((desired & GENERIC_WRITE) != 0) {
        rights |= KEY_WRITE;
    }
    if ((desired & GENERIC_EXECUTE) != 0) {
        rights |= KEY_EXECUTE;
    }
    return rights;
}

bool Allows(const OpenKey& key, REGSAM needed) noexcept {
    return (key.Access & needed) == needed;
}

// "\\" separates levels; a path may not start with one, and empty levels (a trailing "\\" or
// two in a row) are passed over, as Windows does.
LONG Split(LPCWSTR subkey, KeyPath& levels) {
    levels.clear();
    if (subkey == nullptr) {
        return ERROR_SUCCESS;
    }
    OleStringView rest(subkey);
    if (!rest.empty() && rest.front() == OLESTR('\\')) {
        return ERROR_BAD_PATHNAME;
    }
    while (!rest.empty()) {
        std::size_t end = rest.find(OLESTR('\\'));
        OleStringView name = rest.substr(0, end);
        rest = end == OleStringView::npos ? OleStringView() : rest.substr(end + 1);
        if (name.size() > kLongestKeyName) {
            return ERROR_INVALID_PARAMETER;
        }
        if (!name.empty()) {
            levels.emplace_back(name);
        }
    }
    return ERROR_SUCCESS;
}

KeyPath Joined(const KeyPath& base, const KeyPath& below) {
    KeyPath path = base;
    path.insert(path.end(), below.begin(), below.end());
    return path;
}

// The open key a handle names and the levels of a subkey path below it.
LONG ResolveBelow(HKEY handle, LPCWSTR subkey, OpenKey& base, KeyPath& below) {
    if (LONG resolved = Resolve(handle, base); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    return Split(subkey, below);
}

OleStringView ValueName(LPCWSTR name) noexcept {
    return name == nullptr ? OleStringView() : OleStringView(name);
}

// The key that an open key names in a fresh read of the registry.
LONG ReadKey(const OpenKey& open, Snapshot& snapshot, const Key*& key) {
    if (LONG read = tq::registry::Read(snapshot); read != ERROR_SUCCESS) {
        return read;
    }
    key = Find(*snapshot.Root, open.Path);
    return key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// The key a handle names, as the registry holds it now, for a caller that needs the access.
LONG ReadOpenKey(HKEY handle, REGSAM needed, Snapshot& snapshot, const Key*& key) {
    OpenKey open;
    if (LONG resolved = Resolve(handle, open); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if (!Allows(open, needed)) {
        return ERROR_ACCESS_DENIED;
    }
    return ReadKey(open, snapshot, key);
}

// A name and its terminating 0 into a buffer of *count units; *count becomes its length.
LONG CopyName(OleStringView name, LPWSTR buffer, LPDWORD count) noexcept {
    if (name.size() + 1 > *count) {
        return ERROR_MORE_DATA;
    }
    std::char_traits<OLECHAR>::copy(buffer, name.data(), name.size());
    buffer[name.size()] = 0;
    *count = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// A value's type and data; a buffer too small gives ERROR_MORE_DATA and the size needed.
LONG CopyData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD size) noexcept {
    if (type != nullptr) {
        *type = value.Type;
    }
    auto needed = static_cast<DWORD>(value.Data.size());
    if (data != nullptr) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed != 0) {
            std::memcpy(data, value.Data.data(), needed);
        }
    }
    if (size != nullptr) {
        *size = needed;
    }
    return ERROR_SUCCESS;
}

// Keys have no class here; where a caller asks for it, it is "".
LONG EmptyClass(LPWSTR buffer, LPDWORD count) noexcept {
    if (buffer == nullptr || count == nullptr) {
        if (count != nullptr) {
            *count = 0;
        }
        return ERROR_SUCCESS;
    }
    return CopyName(OleStringView(), buffer, count);
}

}  // namespace

// The signatures are the platform's, reserved and unused pointers included.
// NOLINTBEGIN(readability-non-const-parameter)
extern "C" {

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
    static_cast<void>(lpClass);
    static_cast<void>(lpSecurityAttributes);
    return Guarded([&]() -> LONG {
        if (Reserved != 0 || phkResult == nullptr || (dwOptions & REG_OPTION_CREATE_LINK) != 0) {
            return ERROR_INVALID_PARAMETER;
        }
        OpenKey base;
        KeyPath below;
        if (LONG resolved = ResolveBelow(hKey, lpSubKey, base, below); resolved != ERROR_SUCCESS) {
            return resolved;
        }
        OpenKey opened{Joined(base.Path, below), Rights(samDesired)};
        // An existing key is opened without taking the lock, so that a registry which this
        // user cannot change can still be read through this call.
        bool exists = false;
        {
            // Let go before the change, which then needs no copy of the keys.
            Snapshot snapshot;
            if (LONG read = tq::registry::Read(snapshot); read != ERROR_SUCCESS) {
                return read;
            }
            if (Find(*snapshot.Root, base.Path) == nullptr) {
                return ERROR_KEY_DELETED;
            }
            exists = Find(*snapshot.Root, opened.Path) != nullptr;
        }
        DWORD disposition = REG_OPENED_EXISTING_KEY;
        if (!exists) {
            LONG created = tq::registry::Modify([&](Key& root, bool& changed) -> LONG {
                Key* key = Find(root, base.Path);
                if (key == nullptr) {
                    return ERROR_KEY_DELETED;
                }
                for (const OleString& name : below) {
                    Key* next = key->FindSubkey(name);
                    if (next == nullptr) {
                        next = &key->AddSubkey(name);
                        changed = true;
                    }
                    key = next;
                }
                // Another process may have created it since the first look.
                if (changed) {
                    disposition = REG_CREATED_NEW_KEY;
                }
                return ERROR_SUCCESS;
            });
            if (created != ERROR_SUCCESS) {
                return created;
            }
        }
        *phkResult = Handles().Add(std::move(opened));
        if (lpdwDisposition != nullptr) {
            *lpdwDisposition = disposition;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
    // REG_OPTION_OPEN_LINK opens a link itself; there are no links, so it opens the key.
    static_cast<void>(ulOptions);
    return Guarded([&]() -> LONG {
        if (phkResult == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        *phkResult = nullptr;
        OpenKey base;
        KeyPath below;
        if (LONG resolved = ResolveBelow(hKey, lpSubKey, base, below); resolved != ERROR_SUCCESS) {
            return resolved;
        }
        Snapshot snapshot;
        const Key* key = nullptr;
        if (LONG read = ReadKey(base, snapshot, key); read != ERROR_SUCCESS) {
            return read;
        }
        OpenKey opened{Joined(base.Path, below), Rights(samDesired)};
        if (Find(*snapshot.Root, opened.Path) == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        *phkResult = Handles().Add(std::move(opened));
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    return Guarded([&]() -> LONG {
        if (hKey == HKEY_CLASSES_ROOT) {
            return ERROR_SUCCESS;
        }
        return Handles().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData) {
    static_cast<void>(Reserved);
    return Guarded([&]() -> LONG {
        OpenKey open;
        if (LONG resolved = Resolve(hKey, open); resolved != ERROR_SUCCESS) {
            return resolved;
        }
        if (!Allows(open, KEY_SET_VALUE)) {
            return ERROR_ACCESS_DENIED;
        }
        if (lpData == nullptr && cbData != 0) {
            return ERROR_NOACCESS;
        }
        Value value;
        value.Name = OleString(ValueName(lpValueName));
        value.Type = dwType;
        value.Data.assign(lpData, lpData + (lpData == nullptr ? 0 : cbData));
        return tq::registry::Modify([&](Key& root, bool& changed) -> LONG {
            Key* key = Find(root, open.Path);
            if (key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            if (Value* existing = key->FindValue(value.Name); existing != nullptr) {
                // The name keeps the case it was first given.
                changed = existing->Type != value.Type || existing->Data != value.Data;
                existing->Type = value.Type;
                existing->Data = std::move(value.Data);
            } else {
                key->Values.push_back(std::move(value));
                changed = true;
            }
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
            return ERROR_INVALID_PARAMETER;
        }
        Snapshot snapshot;
        const Key* key = nullptr;
        if (LONG read = ReadOpenKey(hKey, KEY_QUERY_VALUE, snapshot, key); read != ERROR_SUCCESS) {
            return read;
        }
        const Value* value = key->FindValue(ValueName(lpValueName));
        if (value == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        return CopyData(*value, lpType, lpData, lpcbData);
    });
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return Guarded([&]() -> LONG {
        OpenKey open;
        if (LONG resolved = Resolve(hKey, open); resolved != ERROR_SUCCESS) {
            return resolved;
        }
        if (!Allows(open, KEY_SET_VALUE)) {
            return ERROR_ACCESS_DENIED;
        }
        return tq::registry::Modify([&](Key& root, bool& changed) -> LONG {
            Key* key = Find(root, open.Path);
            if (key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            changed = key->RemoveValue(ValueName(lpValueName));
            return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return Guarded([&]() -> LONG {
        if (lpSubKey == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        OpenKey base;
        KeyPath below;
        if (LONG resolved = ResolveBelow(hKey, lpSubKey, base, below); resolved != ERROR_SUCCESS) {
            return resolved;
        }
        KeyPath parent_path = Joined(base.Path, below);
        if (parent_path.empty()) {
            return ERROR_ACCESS_DENIED;  // the root itself
        }
        OleString name = std::move(parent_path.back());
        parent_path.pop_back();
        return tq::registry::Modify([&](Key& root, bool& changed) -> LONG {
            if (Find(root, base.Path) == nullptr) {
                return ERROR_KEY_DELETED;
            }
            Key* parent = Find(root, parent_path);
            const Key* doomed = parent == nullptr ? nullptr : parent->FindSubkey(name);
            if (doomed == nullptr) {
                return ERROR_FILE_NOT_FOUND;
            }
            if (!doomed->Subkeys.empty()) {
                return ERROR_ACCESS_DENIED;
            }
            changed = parent->RemoveSubkey(name);
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    return Guarded([&]() -> LONG {
        OpenKey base;
        KeyPath below;
        if (LONG resolved = ResolveBelow(hKey, lpSubKey, base, below); resolved != ERROR_SUCCESS) {
            return resolved;
        }
        if (!Allows(base, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE)) {
            return ERROR_ACCESS_DENIED;
        }
        // Below the key: the parent of the doomed subkey and the subkey's name.
        KeyPath parent_path = below;
        OleString name;
        if (!parent_path.empty()) {
            name = std::move(parent_path.back());
            parent_path.pop_back();
        }
        return tq::registry::Modify([&](Key& root, bool& changed) -> LONG {
            Key* key = Find(root, base.Path);
            if (key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            if (below.empty()) {
                if (!key->Values.empty() && !Allows(base, KEY_SET_VALUE)) {
                    return ERROR_ACCESS_DENIED;
                }
                changed = !key->Values.empty() || !key->Subkeys.empty();
                key->Values.clear();
                key->Subkeys.clear();
                return ERROR_SUCCESS;
            }
            Key* parent = Find(*key, parent_path);
            if (parent == nullptr || !parent->RemoveSubkey(name)) {
                return ERROR_FILE_NOT_FOUND;
            }
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        Snapshot snapshot;
        const Key* key = nullptr;
        if (LONG read = ReadOpenKey(hKey, KEY_ENUMERATE_SUB_KEYS, snapshot, key);
            read != ERROR_SUCCESS) {
            return read;
        }
        if (dwIndex >= key->Subkeys.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        if (LONG copied = CopyName(key->Subkeys[dwIndex].Name, lpName, lpcchName);
            copied != ERROR_SUCCESS) {
            return copied;
        }
        if (LONG copied = EmptyClass(lpClass, lpcchClass); copied != ERROR_SUCCESS) {
            return copied;
        }
        if (lpftLastWriteTime != nullptr) {
            *lpftLastWriteTime = snapshot.Written;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
            (lpData != nullptr && lpcbData == nullptr)) {
            return ERROR_INVALID_PARAMETER;
        }
        Snapshot snapshot;
        const Key* key = nullptr;
        if (LONG read = ReadOpenKey(hKey, KEY_QUERY_VALUE, snapshot, key); read != ERROR_SUCCESS) {
            return read;
        }
        if (dwIndex >= key->Values.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const Value& value = key->Values[dwIndex];
        if (LONG copied = CopyName(value.Name, lpValueName, lpcchValueName);
            copied != ERROR_SUCCESS) {
            return copied;
        }
        return CopyData(value, lpType, lpData, lpcbData);
    });
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        if (lpReserved != nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        Snapshot snapshot;
        const Key* key = nullptr;
        if (LONG read = ReadOpenKey(hKey, KEY_QUERY_VALUE, snapshot, key); read != ERROR_SUCCESS) {
            return read;
        }
        if (LONG copied = EmptyClass(lpClass, lpcchClass); copied != ERROR_SUCCESS) {
            return copied;
        }
        std::size_t longest_subkey = 0;
        for (const Key& subkey : key->Subkeys) {
            longest_subkey = std::max(longest_subkey, subkey.Name.size());
        }
        std::size_t longest_name = 0;
        std::size_t largest_data = 0;
        for (const Value& value : key->Values) {
            longest_name = std::max(longest_name, value.Name.size());
            largest_data = std::max(largest_data, value.Data.size());
        }
        auto put = [](LPDWORD target, std::size_t count) {
            if (target != nullptr) {
                *target = static_cast<DWORD>(count);
            }
        };
        put(lpcSubKeys, key->Subkeys.size());
        put(lpcbMaxSubKeyLen, longest_subkey);
        put(lpcbMaxClassLen, 0);
        put(lpcValues, key->Values.size());
        put(lpcbMaxValueNameLen, longest_name);
        put(lpcbMaxValueLen, largest_data);
        put(lpcbSecurityDescriptor, 0);
        if (lpftLastWriteTime != nullptr) {
            *lpftLastWriteTime = snapshot.Written;
        }
        return ERROR_SUCCESS;
    });
}

}  // extern "C"
// NOLINTEND(readability-non-const-parameter)

namespace tq {

LONG BeginRegistryChanges() noexcept {
    return Guarded([]() -> LONG { return tq::registry::BeginHold(); });
}

void EndRegistryChanges() noexcept {
    tq::registry::EndHold();
}

}  // namespace tq
