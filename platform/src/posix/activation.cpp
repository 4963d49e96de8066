// COM activation for POSIX hosts: the library's per-thread count, ProgIDs, and in-process
// servers found in the classes root, loaded once and freed when they say they are unused.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tqplatform/automation.h"
#include "tqplatform/comptr.h"
#include "tqplatform/modules.h"
#include "tqplatform/oletext.h"
#include "tqplatform/regkey.h"

namespace {

// The concurrency model only decides which later CoInitializeEx calls agree with the first.
struct Apartment {
    ULONG Count = 0;
    bool Multithreaded = false;
};
thread_local Apartment t_apartment;

class ServerTable {
  public:
    std::mutex Mutex;
    // Each loaded server holds one LoadLibraryW count of its own here.
    std::set<HMODULE> Loaded;
    // Threads that have the library initialised.
    ULONG Threads = 0;
};

// Never destroyed: servers are freed from CoUninitialize calls that may come while the
// process exits.
ServerTable& Servers() {
    static auto* table = new ServerTable();
    return *table;
}

// Asks every loaded server whether it can go, and frees those that say S_OK. The servers'
// DllCanUnloadNow runs under the table's lock, so that no other thread frees one meanwhile;
// FreeLibrary runs outside it, since unloading calls the server's DllMain.
void FreeUnusedServers() {
    std::vector<HMODULE> unused;
    {
        ServerTable& table = Servers();
        std::lock_guard<std::mutex> hold(table.Mutex);
        for (auto server = table.Loaded.begin(); server != table.Loaded.end();) {
            auto can_unload =
                tq::ProcedureAs<LPFNCANUNLOADNOW>(GetProcAddress(*server, "DllCanUnloadNow"));
            if (can_unload != nullptr && can_unload() == S_OK) {
                unused.push_back(*server);
                server = table.Loaded.erase(server);
            } else {
                ++server;
            }
        }
    }
    for (HMODULE server : unused) {
        FreeLibrary(server);
    }
}

// Whether a registry result says that there is nothing by that name, as opposed to a
// registry that cannot be read.
bool MeansAbsent(LONG result) noexcept {
    return result == ERROR_FILE_NOT_FOUND || result == ERROR_BAD_PATHNAME ||
           result == ERROR_INVALID_PARAMETER;
}

// The default value of HKEY_CLASSES_ROOT\path, as text up to its first 0. A value that is not
// text counts as no value.
LONG ReadDefaultText(const OleString& path, OleString& text) {
    UniqueRegKey key;
    if (LONG opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, key.Put());
        opened != ERROR_SUCCESS) {
        return opened;
    }
    DWORD size = 0;
    DWORD type = REG_NONE;
    LONG queried = RegQueryValueExW(key.Get(), nullptr, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data;
    // Another process may change the value between asking its size and reading it.
    while (queried == ERROR_SUCCESS || queried == ERROR_MORE_DATA) {
        data.resize(size);
        queried = RegQueryValueExW(key.Get(), nullptr, nullptr, &type, data.data(), &size);
        if (queried == ERROR_SUCCESS) {
            break;
        }
    }
    if (queried != ERROR_SUCCESS) {
        return queried;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return ERROR_FILE_NOT_FOUND;
    }
    text.clear();
    for (std::size_t index = 0; index + 1 < size; index += 2) {
        auto unit = static_cast<OLECHAR>(data[index] | (data[index + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return ERROR_SUCCESS;
}

// Loads a server for one call: the table keeps the server loaded, and the caller holds one
// more count for the time of its call, so that a concurrent CoFreeUnusedLibraries cannot
// unload it under the caller.
HMODULE LoadServerForCall(const OleString& path) {
    HMODULE server = LoadLibraryW(path.c_str());
    if (server == nullptr) {
        return nullptr;
    }
    bool first = false;
    {
        ServerTable& table = Servers();
        std::lock_guard<std::mutex> hold(table.Mutex);
        first = table.Loaded.insert(server).second;
    }
    // The table took this count; the call takes another.
    if (first && LoadLibraryW(path.c_str()) == nullptr) {
        return nullptr;
    }
    return server;
}

void ForgetServer(HMODULE server) {
    bool was_kept = false;
    {
        ServerTable& table = Servers();
        std::lock_guard<std::mutex> hold(table.Mutex);
        was_kept = table.Loaded.erase(server) != 0;
    }
    if (was_kept) {
        FreeLibrary(server);
    }
}

}  // namespace

STDAPI CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    // Windows ignores pvReserved too.
    static_cast<void>(pvReserved);
    bool multithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
    Apartment& apartment = t_apartment;
    if (apartment.Count > 0) {
        if (apartment.Multithreaded != multithreaded) {
            return RPC_E_CHANGED_MODE;
        }
        ++apartment.Count;
        return S_FALSE;
    }
    apartment.Count = 1;
    apartment.Multithreaded = multithreaded;
    ServerTable& table = Servers();
    std::lock_guard<std::mutex> hold(table.Mutex);
    ++table.Threads;
    return S_OK;
}

STDAPI_(void) CoUninitialize() {
    Apartment& apartment = t_apartment;
    if (apartment.Count == 0 || --apartment.Count > 0) {
        return;
    }
    bool last = false;
    {
        ServerTable& table = Servers();
        std::lock_guard<std::mutex> hold(table.Mutex);
        last = --table.Threads == 0;
    }
    if (last) {
        FreeUnusedServers();
    }
}

STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (lpszProgID == nullptr || lpclsid == nullptr) {
        return E_INVALIDARG;
    }
    try {
        OleString prog_id(lpszProgID);
        OleString text;
        LONG read = ReadDefaultText(prog_id + OLESTR("\\CLSID"), text);
        if (MeansAbsent(read)) {
            // A version-independent ProgID names its current version; that one is followed,
            // but no further.
            OleString current;
            read = ReadDefaultText(prog_id + OLESTR("\\CurVer"), current);
            if (read == ERROR_SUCCESS) {
                read = ReadDefaultText(current + OLESTR("\\CLSID"), text);
            }
        }
        if (MeansAbsent(read)) {
            return CO_E_CLASSSTRING;
        }
        if (read != ERROR_SUCCESS) {
            return REGDB_E_READREGDB;
        }
        CLSID clsid = GUID_NULL;
        if (text.empty() || FAILED(CLSIDFromString(text.c_str(), &clsid))) {
            return CO_E_CLASSSTRING;
        }
        *lpclsid = clsid;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (lplpszProgID == nullptr) {
        return E_INVALIDARG;
    }
    *lplpszProgID = nullptr;
    try {
        OleString text;
        LONG read =
            ReadDefaultText(OLESTR("CLSID\\") + tq::GuidText(clsid) + OLESTR("\\ProgID"), text);
        if (MeansAbsent(read)) {
            return REGDB_E_CLASSNOTREG;
        }
        if (read != ERROR_SUCCESS) {
            return REGDB_E_READREGDB;
        }
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::char_traits<OLECHAR>::copy(copy, text.c_str(), text.size() + 1);
        *lplpszProgID = copy;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                        LPVOID* ppv) {
    static_cast<void>(pvReserved);
    if (ppv == nullptr) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (t_apartment.Count == 0) {
        return CO_E_NOTINITIALIZED;
    }
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    try {
        OleString path;
        LONG read = ReadDefaultText(
            OLESTR("CLSID\\") + tq::GuidText(rclsid) + OLESTR("\\InprocServer32"), path);
        if (MeansAbsent(read) || (read == ERROR_SUCCESS && path.empty())) {
            return REGDB_E_CLASSNOTREG;
        }
        if (read != ERROR_SUCCESS) {
            return REGDB_E_READREGDB;
        }
        HMODULE server = LoadServerForCall(path);
        if (server == nullptr) {
            DWORD error = GetLastError();
            return error == ERROR_SUCCESS ? CO_E_DLLNOTFOUND : HRESULT_FROM_WIN32(error);
        }
        auto get_class_object =
            tq::ProcedureAs<LPFNGETCLASSOBJECT>(GetProcAddress(server, "DllGetClassObject"));
        HRESULT hr =
            get_class_object == nullptr ? CO_E_ERRORINDLL : get_class_object(rclsid, riid, ppv);
        FreeLibrary(server);
        if (get_class_object == nullptr) {
            // A library that is no server is not kept.
            ForgetServer(server);
        }
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                        LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

STDAPI_(void) CoFreeUnusedLibraries() {
    // The servers belong to the threads that use the library; a thread outside it has none.
    if (t_apartment.Count > 0) {
        FreeUnusedServers();
    }
}
