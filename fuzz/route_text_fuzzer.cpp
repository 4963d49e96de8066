// The route text operations over any text: splitting, normalising, rebuilding from a step,
// and rewriting with a pattern and its maps-to. The input is three texts separated by NUL
// bytes: the route, the pattern and the maps-to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classmapping/route_text.h"
#include "fuzz_support.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

namespace {

// The next text up to a NUL byte (or the end); the rest stays in `bytes`.
std::string_view TakeText(std::string_view& bytes) {
    const std::size_t end = bytes.find('\0');
    const std::string_view text = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = tq::fuzz::AsText(data, size);
    const CNameString route{OleStringView(tq::Utf8ToUtf16(TakeText(bytes)))};
    const CNameString pattern{OleStringView(tq::Utf8ToUtf16(TakeText(bytes)))};
    const CNameString maps_to{OleStringView(tq::Utf8ToUtf16(TakeText(bytes)))};

    // A malformed route ("a(1#.b") leaves fewer indices than names; every reader of the parts
    // bounds its index lookups for that, so the counts are not compared here.
    const RouteParts parts = SplitRoute(route);
    for (std::size_t step = 0; step <= parts.Names.size(); ++step) {
        (void)RouteTextFrom(parts, step);
    }
    for (const CNameString& index : parts.Indices) {
        (void)IsNumericIndex(index);
    }
    const OleString normalized = NormalizeRoute(route.View());
    // Normalising what is already normal changes nothing.
    if (NormalizeRoute(normalized) != normalized) {
        __builtin_trap();
    }
    for (RouteTail tail : {RouteTail::Route, RouteTail::MapsTo, RouteTail::None}) {
        (void)RewriteRoute(pattern, maps_to, parts, tail);
    }
    return 0;
}
