// The registry of a machine with many classes registered, 20,000 keys in its file: a host's
// read of one key (the file unchanged since the process last read it), the first read in a
// process (the file read and parsed), and the component's registration into it; beside what
// the file system alone takes for the same: a look at the file, a read of it and one
// replacement of it, which each change of the registry is.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <tqplatform/automation.h>
#include <tqplatform/modules.h>
#include <tqplatform/oletext.h>
#include <tqplatform/regkey.h>

#include "bench_cases.h"
#include "sets.h"

#ifndef TQ_COMPONENT_FILE_NAME
#error "the build names the component's file in TQ_COMPONENT_FILE_NAME"
#endif

namespace tq::bench {

namespace {

constexpr int kKeys = 20000;

std::string ClassId(int index) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-7A3C-4E51-9B2D-%012X}", static_cast<unsigned>(index),
                  static_cast<unsigned>(index));
    return text;
}

std::string ClassName(int index) {
    return "Class " + std::to_string(index);
}

// The registry's own text form: CLSID and below it a class key with its name for each of the
// other keys.
std::string RegistryText(int keys) {
    std::string text = "TQREGISTRY 1\nkey \"CLSID\"\n";
    for (int index = 0; index + 1 < keys; ++index) {
        text += R"(key "CLSID" ")" + ClassId(index) + "\"\n" + R"(value "" sz ")" +
                ClassName(index) + "\"\n";
    }
    text += "end\n";
    return text;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.good()) {
        Fail("cannot write " + path.string());
    }
}

struct RegistryFiles {
    std::filesystem::path Folder;
    std::filesystem::path Reading;       // read again and again
    std::filesystem::path ReadingAgain;  // the same text, taken turns with the first
    std::filesystem::path Registering;
    std::string Text;
};

// Made once. The platform's registry knows a file by its identity alone once it has not
// changed for two seconds, and compares its text as well until then; reads are timed on files
// that have settled, as a machine's registry has between registrations.
const RegistryFiles& Registries() {
    static const RegistryFiles files = [] {
        RegistryFiles made;
        made.Folder = SetsFolder() / "registry";
        std::filesystem::create_directories(made.Folder);
        made.Reading = made.Folder / "reading";
        made.ReadingAgain = made.Folder / "reading-again";
        made.Registering = made.Folder / "registering";
        made.Text = RegistryText(kKeys);
        for (const std::filesystem::path& path :
             {made.Reading, made.ReadingAgain, made.Registering}) {
            WriteFile(path, made.Text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return made;
    }();
    return files;
}

void UseRegistry(const std::filesystem::path& path) {
    setenv("TQ_REGISTRY_FILE", path.c_str(), 1);
}

// The name of the last class, read as a host reads a registered class's entries: open, query,
// close.
LONG ReadLastClass(const OleString& key_path, OLECHAR (&name)[64]) {
    UniqueRegKey key;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, key.Put());
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD size = sizeof name;
    return RegQueryValueExW(key.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(name),
                            &size);
}

OleString LastClassKey() {
    return tq::Utf8ToUtf16("CLSID\\" + ClassId(kKeys - 2));
}

void CheckLastClass(const OleString& key_path) {
    OLECHAR name[64] = {};
    if (ReadLastClass(key_path, name) != ERROR_SUCCESS ||
        tq::Utf16ToUtf8(name) != ClassName(kKeys - 2)) {
        Fail("the registry does not hold the class it was written with");
    }
}

void RegistryOpen(benchmark::State& state) {
    const RegistryFiles& files = Registries();
    UseRegistry(files.Reading);
    const OleString key_path = LastClassKey();
    CheckLastClass(key_path);
    for (auto _ : state) {
        OLECHAR name[64];
        if (ReadLastClass(key_path, name) != ERROR_SUCCESS) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(name);
    }
}

// Each read is of a file other than the one read last, so each reads and parses the file, as
// the first call of a process does.
void RegistryFirstRead(benchmark::State& state) {
    const RegistryFiles& files = Registries();
    const OleString key_path = LastClassKey();
    bool again = false;
    for (auto _ : state) {
        UseRegistry(again ? files.ReadingAgain : files.Reading);
        again = !again;
        OLECHAR name[64];
        if (ReadLastClass(key_path, name) != ERROR_SUCCESS) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(name);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(files.Text.size()));
}

// The component's file, loaded from beside this program as tqregsvr loads it.
class Component {
  public:
    Component() {
        OleString path = tq::ModuleFileName(nullptr);
        path.resize(path.find_last_of(OLESTR('/')) + 1);
        path += tq::Utf8ToUtf16(TQ_COMPONENT_FILE_NAME);
        module_ = LoadLibraryW(path.c_str());
        if (module_ == nullptr) {
            Fail("cannot load " + tq::Utf16ToUtf8(path) + ": " + tq::LastModuleLoadError());
        }
    }
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    ~Component() { FreeLibrary(module_); }

    HRESULT Register() const { return Call("DllRegisterServer"); }
    HRESULT Unregister() const { return Call("DllUnregisterServer"); }

  private:
    HRESULT Call(const char* entry_name) const {
        using Entry = HRESULT(STDAPICALLTYPE*)();
        auto entry = tq::ProcedureAs<Entry>(GetProcAddress(module_, entry_name));
        if (entry == nullptr) {
            Fail(std::string("the component has no ") + entry_name);
        }
        return entry();
    }

    HMODULE module_;
};

bool IsRegistered() {
    CLSID found{};
    return CLSIDFromProgID(OLESTR("TQMigrationSvcs.TQMigrationSvcs"), &found) == S_OK;
}

// DllRegisterServer into the registry of 20,000 other keys; the unregistration that makes
// room for the next one is not timed.
void RegistryRegister(benchmark::State& state) {
    const RegistryFiles& files = Registries();
    UseRegistry(files.Registering);
    const Component component;
    if (component.Register() != S_OK || !IsRegistered() || component.Unregister() != S_OK ||
        IsRegistered()) {
        Fail("the component does not register and unregister");
    }
    CheckLastClass(LastClassKey());
    for (auto _ : state) {
        if (component.Register() != S_OK) {
            state.SkipWithError("registration failed");
            break;
        }
        state.PauseTiming();
        const HRESULT unregistered = component.Unregister();
        state.ResumeTiming();
        if (unregistered != S_OK) {
            state.SkipWithError("unregistration failed");
            break;
        }
    }
}

// The floors: a look at the file, which every call takes to see other processes' changes; a
// read of it; and one replacement of it as each change writes it: a new file, synchronised and
// renamed over the old one, and its folder synchronised.
void RegistryStat(benchmark::State& state) {
    const RegistryFiles& files = Registries();
    for (auto _ : state) {
        struct stat status {};
        if (::stat(files.Reading.c_str(), &status) != 0) {
            state.SkipWithError("stat failed");
            break;
        }
        benchmark::DoNotOptimize(status.st_ino);
    }
}

void RegistryReadPlain(benchmark::State& state) {
    const RegistryFiles& files = Registries();
    for (auto _ : state) {
        std::ifstream file(files.Reading, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(files.Text.size()));
}

void RegistryReplacePlain(benchmark::State& state) {
    const RegistryFiles& files = Registries();
    const std::filesystem::path target = files.Folder / "replaced";
    const std::filesystem::path temporary = files.Folder / "replaced.new";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool written = fd >= 0 &&
                             ::write(fd, files.Text.data(), files.Text.size()) ==
                                 static_cast<ssize_t>(files.Text.size()) &&
                             ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
            state.SkipWithError("replace failed");
            break;
        }
        // The rename reaches the disk with the folder, which the registry synchronises too.
        const int folder = ::open(files.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
}

}  // namespace

void RegisterRegistryCases() {
    const std::string size = "/keys:" + std::to_string(kKeys);
    benchmark::RegisterBenchmark(("RegistryOpen" + size).c_str(), RegistryOpen)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RegistryStat" + size).c_str(), RegistryStat)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RegistryFirstRead" + size).c_str(), RegistryFirstRead)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RegistryReadPlain" + size).c_str(), RegistryReadPlain)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RegistryRegister" + size).c_str(), RegistryRegister)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RegistryReplacePlain" + size).c_str(), RegistryReplacePlain)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace tq::bench
