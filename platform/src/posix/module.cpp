// Loadable modules for POSIX hosts: LoadLibraryW and its family over the dynamic loader, with
// modules known by their load addresses and a table from those back to the loader's handles.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tqplatform/automation.h"
#include "tqplatform/modules.h"
#include "tqplatform/oletext.h"

namespace {

namespace fs = std::filesystem;

// One entry per module that LoadLibraryW loaded: the loader's handle, and how many loads
// are still to be freed. Each load holds one reference of the loader's own, so the module
// stays as long as either side needs it.
struct Loaded {
    void* Library = nullptr;
    ULONG Count = 0;
};

class ModuleTable {
  public:
    std::mutex Mutex;
    std::unordered_map<HMODULE, Loaded> Modules;
    // Modules whose DllMain refused to attach, until their LoadLibraryW has seen it.
    std::set<HMODULE> Refused;
};

// Never destroyed: modules are still freed while the process exits.
ModuleTable& Table() {
    static auto* table = new ModuleTable();
    return *table;
}

thread_local std::string t_load_error;

// The start of the image that holds the address.
HMODULE BaseOf(const void* address) noexcept {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

// Any object the loader has opened has a dynamic section inside its image.
HMODULE BaseOfLibrary(void* library) noexcept {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return nullptr;
    }
    return BaseOf(map->l_ld);
}

std::optional<fs::path> ExecutablePath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

// The executable is never unloaded, so its handle is found once.
HMODULE ExecutableBase() noexcept {
    static const HMODULE base = [] {
        void* self = dlopen(nullptr, RTLD_LAZY);
        if (self == nullptr) {
            return HMODULE{nullptr};
        }
        HMODULE found = BaseOfLibrary(self);
        dlclose(self);
        return found;
    }();
    return base;
}

// The full path of a loaded module, or nothing when the handle is not a module's.
std::optional<fs::path> PathOf(HMODULE module) {
    if (module == nullptr || module == ExecutableBase()) {
        return ExecutablePath();
    }
    Dl_info info{};
    if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr) {
        return std::nullopt;
    }
    std::error_code error;
    fs::path path = fs::absolute(info.dli_fname, error);
    if (error) {
        return std::nullopt;
    }
    return path.lexically_normal();
}

// Windows appends ".dll" to a file name without an extension and takes a trailing dot for
// "no extension"; here the extension is ".so".
std::string WithExtension(std::string name) {
    std::size_t slash = name.find_last_of('/');
    std::size_t file_start = slash == std::string::npos ? 0 : slash + 1;
    if (!name.empty() && name.back() == '.' && name.size() > file_start + 1) {
        name.pop_back();
    } else if (name.find('.', file_start) == std::string::npos) {
        name += ".so";
    }
    return name;
}

// Where the name is looked for, in order: a path as it is (made absolute, so that the
// module's path stays right whatever the current folder becomes); a bare name beside the
// executable when it is there, then wherever the loader looks.
std::vector<std::string> Candidates(const std::string& name) {
    std::string file = WithExtension(name);
    if (file.find('/') != std::string::npos) {
        std::error_code error;
        fs::path absolute = fs::absolute(file, error);
        return {error ? file : absolute.lexically_normal().string()};
    }
    std::vector<std::string> candidates;
    if (std::optional<fs::path> executable = ExecutablePath()) {
        fs::path beside = executable->parent_path() / file;
        std::error_code error;
        if (fs::is_regular_file(beside, error)) {
            candidates.push_back(beside.string());
        }
    }
    candidates.push_back(file);
    return candidates;
}

HMODULE Fail(DWORD error) noexcept {
    SetLastError(error);
    return nullptr;
}

// One more load of a module that the loader has already opened.
HMODULE Register(void* library) {
    HMODULE base = BaseOfLibrary(library);
    if (base == nullptr) {
        dlclose(library);
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    ModuleTable& table = Table();
    std::unique_lock<std::mutex> hold(table.Mutex);
    if (table.Refused.erase(base) != 0) {
        hold.unlock();
        // Unloading runs its detach hook, as Windows follows a refused attach with a detach.
        dlclose(library);
        return Fail(ERROR_DLL_INIT_FAILED);
    }
    Loaded& loaded = table.Modules[base];
    loaded.Library = library;
    ++loaded.Count;
    return base;
}

template <class Body>
auto Guarded(Body body, decltype(body()) on_failure) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        // Every exception below is a failed allocation.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return on_failure;
    }
}

}  // namespace

namespace tq {

std::string LastModuleLoadError() {
    return t_load_error;
}

void detail::ReportRefusedAttach(HINSTANCE instance) noexcept {
    try {
        ModuleTable& table = Table();
        std::lock_guard<std::mutex> hold(table.Mutex);
        table.Refused.insert(instance);
    } catch (...) {
        // Without memory the module loads as if it had attached; nothing better is possible.
    }
}

}  // namespace tq

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    return Guarded(
        [&]() -> HMODULE {
            t_load_error.clear();
            if (lpLibFileName == nullptr || *lpLibFileName == 0 || hFile != nullptr) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            constexpr DWORD kMappedOnly = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE |
                                          LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                          LOAD_LIBRARY_AS_IMAGE_RESOURCE;
            if ((dwFlags & kMappedOnly) != 0) {
                return Fail(ERROR_NOT_SUPPORTED);
            }
            // The loader runs the module's load hooks, DllMain among them, inside dlopen, so
            // no lock of ours may be held here: DllMain may call back into this layer.
            for (const std::string& candidate : Candidates(tq::Utf16ToUtf8(lpLibFileName))) {
                if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                    return Register(library);
                }
                const char* reason = dlerror();
                t_load_error = reason == nullptr ? std::string() : std::string(reason);
            }
            return Fail(ERROR_MOD_NOT_FOUND);
        },
        nullptr);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    ModuleTable& table = Table();
    void* library = nullptr;
    {
        std::lock_guard<std::mutex> hold(table.Mutex);
        auto found = table.Modules.find(hLibModule);
        if (found == table.Modules.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        library = found->second.Library;
        if (--found->second.Count == 0) {
            table.Modules.erase(found);
        }
    }
    // Outside the lock: unloading runs the module's DllMain, which may call this layer.
    dlclose(library);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    return Guarded(
        [&]() -> FARPROC {
            // Values below 0x10000 are ordinals, which ELF modules do not have.
            if (reinterpret_cast<std::uintptr_t>(lpProcName) <= 0xFFFF) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
            HMODULE module = hModule == nullptr ? ExecutableBase() : hModule;
            void* symbol = nullptr;
            ModuleTable& table = Table();
            std::unique_lock<std::mutex> hold(table.Mutex);
            if (auto found = table.Modules.find(module); found != table.Modules.end()) {
                symbol = dlsym(found->second.Library, lpProcName);
            } else {
                hold.unlock();
                // A module loaded some other way (the executable, a dependency): a handle of
                // the loader's own for the time of the look-up.
                void* library = nullptr;
                if (module == ExecutableBase()) {
                    library = dlopen(nullptr, RTLD_LAZY);
                } else if (std::optional<fs::path> path = PathOf(module)) {
                    library = dlopen(path->c_str(), RTLD_LAZY | RTLD_NOLOAD);
                }
                if (library == nullptr) {
                    SetLastError(ERROR_MOD_NOT_FOUND);
                    return nullptr;
                }
                symbol = dlsym(library, lpProcName);
                dlclose(library);
            }
            // The loader also finds what the module's dependencies export; Windows only what
            // the module itself does.
            if (symbol == nullptr || BaseOf(symbol) != module) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
            return reinterpret_cast<FARPROC>(symbol);
        },
        nullptr);
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    return Guarded(
        [&]() -> DWORD {
            std::optional<fs::path> path = PathOf(hModule);
            if (!path) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            OleString text = tq::Utf8ToUtf16(path->string());
            if (nSize == 0 || lpFilename == nullptr) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            if (text.size() < nSize) {
                std::char_traits<OLECHAR>::copy(lpFilename, text.data(), text.size());
                lpFilename[text.size()] = 0;
                return static_cast<DWORD>(text.size());
            }
            std::char_traits<OLECHAR>::copy(lpFilename, text.data(), nSize - 1);
            lpFilename[nSize - 1] = 0;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return nSize;
        },
        0);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    return Guarded(
        [&]() -> HMODULE {
            if (lpModuleName == nullptr) {
                return ExecutableBase();
            }
            std::string name = WithExtension(tq::Utf16ToUtf8(lpModuleName));
            bool by_path = name.find('/') != std::string::npos;
            if (by_path) {
                std::error_code error;
                name = fs::absolute(name, error).lexically_normal().string();
            }
            struct Search {
                const std::string* Name;
                bool ByPath;
                const void* Found;
            } search{&name, by_path, nullptr};
            dl_iterate_phdr(
                [](dl_phdr_info* info, std::size_t, void* data) -> int {
                    auto* wanted = static_cast<Search*>(data);
                    // The executable has no name here; a hit on it is found below instead.
                    if (info->dlpi_name == nullptr || *info->dlpi_name == 0) {
                        return 0;
                    }
                    fs::path path(info->dlpi_name);
                    bool matches = wanted->ByPath ? path.lexically_normal() == *wanted->Name
                                                  : path.filename() == *wanted->Name;
                    if (!matches) {
                        return 0;
                    }
                    for (int index = 0; index < info->dlpi_phnum; ++index) {
                        if (info->dlpi_phdr[index].p_type == PT_LOAD) {
                            // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader's own
                            wanted->Found = reinterpret_cast<const void*>(
                                info->dlpi_addr + info->dlpi_phdr[index].p_vaddr);
                            return 1;
                        }
                    }
                    return 0;
                },
                &search);
            if (search.Found != nullptr) {
                return BaseOf(search.Found);
            }
            if (std::optional<fs::path> executable = ExecutablePath()) {
                if (by_path ? *executable == name : executable->filename() == name) {
                    return ExecutableBase();
                }
            }
            return Fail(ERROR_MOD_NOT_FOUND);
        },
        nullptr);
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    return Guarded(
        [&]() -> BOOL {
            constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                     GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
            constexpr DWORD kCountFlags =
                GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
            if (phModule == nullptr || (dwFlags & ~kKnown) != 0 ||
                (dwFlags & kCountFlags) == kCountFlags) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            *phModule = nullptr;
            HMODULE module = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0
                                 ? BaseOf(lpModuleName)
                                 : GetModuleHandleW(lpModuleName);
            if (module == nullptr) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return FALSE;
            }
            // The executable stays for the life of the process whatever its count says.
            if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0 &&
                module != ExecutableBase()) {
                std::optional<fs::path> path = PathOf(module);
                int mode = RTLD_NOW | RTLD_NOLOAD;
                if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0) {
                    mode |= RTLD_NODELETE;
                }
                void* library = path ? dlopen(path->c_str(), mode) : nullptr;
                if (library == nullptr) {
                    SetLastError(ERROR_MOD_NOT_FOUND);
                    return FALSE;
                }
                if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0) {
                    dlclose(library);  // it can no longer be unloaded; no count to keep
                } else if (Register(library) == nullptr) {
                    return FALSE;
                }
            }
            *phModule = module;
            return TRUE;
        },
        FALSE);
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
    static_cast<void>(hLibModule);
    return TRUE;
}

}  // extern "C"
