// A whole load over a generated folder: the input is a load file and one to three revision
// mapping files (m1.txt, m2.txt, m3.txt), separated by lines of "@@@". After the load, a few
// queries run against whatever it left, with a host whose answers come from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tqplatform/bstr.h>
#include <tqplatform/safearray.h>

#include "fuzz_host.h"
#include "fuzz_support.h"
#include "main/main.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

namespace {

void Query(ITQMigrationSvcs* service) {
    const UniqueBstr pump(OLESTR("Pump"));
    const UniqueBstr size(OLESTR("Size"));
    const UniqueBstr colour(OLESTR("Colour"));
    const UniqueBstr red(OLESTR("Red"));
    const UniqueBstr colours(OLESTR("Colours"));
    UniqueBstr result;
    service->MapClass(pump.Get(), result.Put());
    service->MapRoute(pump.Get(), size.Get(), result.Put());
    service->MapRouteOption(pump.Get(), colour.Get(), red.Get(), result.Put());
    service->MapEnumeration(colours.Get(), result.Put());
    service->MapEnumerationOption(colours.Get(), red.Get(), result.Put());
    SAFEARRAY* scripts = nullptr;
    if (SUCCEEDED(service->get_ScriptNames(pump.Get(), &scripts)) && scripts != nullptr) {
        SafeArrayDestroy(scripts);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path load_file =
        tq::fuzz::WriteLoadAndMappingFiles(tq::fuzz::AsText(data, size));

    ComPtr<ITQMigrationSvcs> service;
    if (FAILED(CreateMigrationService(IID_ITQMigrationSvcs, service.PutVoid()))) {
        __builtin_trap();
    }
    FuzzedDataProvider answers(data, size);
    ComPtr<tq::fuzz::FuzzHost> host;
    host.Attach(new tq::fuzz::FuzzHost(answers));
    if (FAILED(service->Initialise(host.Get()))) {
        __builtin_trap();
    }
    const UniqueBstr load_path{OleStringView(tq::PathToOle(load_file))};
    service->LoadRevisionMappingFiles(load_path.Get());
    Query(service.Get());
    tq::fuzz::ClearThreadError();
    return 0;
}
