// MapRoute and MapRouteOption with any class name, route and option against the example
// plant model, loaded once, and a host whose answers also come from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <tqplatform/bstr.h>

#include "fuzz_host.h"
#include "fuzz_support.h"
#include "main/main.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

namespace {

// The service with the plant model loaded, from a copy of the example folder, since a load
// writes its revision log beside the load file.
ITQMigrationSvcs* LoadedService() {
    static ITQMigrationSvcs* service = [] {
        const std::filesystem::path folder = tq::fuzz::ScratchFolder() / "plant";
        std::filesystem::create_directories(folder);
        std::filesystem::copy(TQ_PLANT_EXAMPLE_DIR, folder,
                              std::filesystem::copy_options::overwrite_existing |
                                  std::filesystem::copy_options::recursive);
        ITQMigrationSvcs* made = nullptr;
        if (FAILED(CreateMigrationService(IID_ITQMigrationSvcs, reinterpret_cast<void**>(&made)))) {
            __builtin_trap();
        }
        UniqueBstr load_file{OleStringView(tq::PathToOle(folder / "load.txt"))};
        if (FAILED(made->LoadRevisionMappingFiles(load_file.Get()))) {
            __builtin_trap();  // the example model must load
        }
        return made;  // kept for the life of the process
    }();
    return service;
}

OleString TakeText(FuzzedDataProvider& input) {
    static constexpr const char* kKnownClasses[] = {"Pump", "Motor", "Equipment", "Valve"};
    if (input.ConsumeBool()) {
        return tq::Utf8ToUtf16(input.PickValueInArray(kKnownClasses));
    }
    return tq::Utf8ToUtf16(input.ConsumeRandomLengthString(64));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ITQMigrationSvcs* service = LoadedService();
    FuzzedDataProvider input(data, size);
    ComPtr<tq::fuzz::FuzzHost> host;
    host.Attach(new tq::fuzz::FuzzHost(input));
    if (FAILED(service->Initialise(host.Get()))) {
        __builtin_trap();
    }
    const UniqueBstr class_name{OleStringView(TakeText(input))};
    const UniqueBstr route{OleStringView(tq::Utf8ToUtf16(input.ConsumeRandomLengthString(128)))};
    UniqueBstr result;
    if (input.ConsumeBool()) {
        const UniqueBstr option{OleStringView(TakeText(input))};
        service->MapRouteOption(class_name.Get(), route.Get(), option.Get(), result.Put());
    } else {
        service->MapRoute(class_name.Get(), route.Get(), result.Put());
    }
    host->Forget();
    tq::fuzz::ClearThreadError();
    return 0;
}
