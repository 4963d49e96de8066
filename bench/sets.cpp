// Sets are made on first use rather than all at the start, so that running a filtered subset
// of the cases generates only what those cases need.
#include "sets.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include <tqplatform/error_text.h>
#include <tqplatform/oletext.h>
#include <tqplatform/safearray.h>

#include "main/main.h"

namespace tq::bench {

namespace {

std::map<std::pair<int, int>, std::unique_ptr<LoadedSet>>& Cache() {
    static std::map<std::pair<int, int>, std::unique_ptr<LoadedSet>> cache;
    return cache;
}

void Expect(const std::string& what, const std::string& answer, const std::string& expected) {
    if (answer != expected) {
        Fail(what + " answered \"" + answer + "\", expected \"" + expected + "\"");
    }
}

void ExpectHr(const std::string& what, HRESULT hr) {
    if (hr != S_OK) {
        Fail(what + " failed with " + tq::HexCode(hr, tq::HexLetters::Upper, tq::HexDigits::Eight));
    }
}

std::string FirstScript(ITQMigrationSvcs& service, const std::string& class_name) {
    UniqueSafeArray names;
    ExpectHr("get_ScriptNames(" + class_name + ")",
             service.get_ScriptNames(Bstr(class_name).Get(), names.Put()));
    LONG lower = 0;
    LONG upper = -1;
    if (!names || FAILED(SafeArrayGetLBound(names.Get(), 1, &lower)) ||
        FAILED(SafeArrayGetUBound(names.Get(), 1, &upper)) || upper < lower) {
        return {};
    }
    VARIANT first{};
    VariantInit(&first);
    if (FAILED(SafeArrayGetElement(names.Get(), &lower, &first))) {
        Fail("get_ScriptNames(" + class_name + ") gave an unreadable array");
    }
    std::string text = V_VT(&first) == VT_BSTR ? Utf8(V_BSTR(&first)) : std::string();
    VariantClear(&first);
    return text;
}

// Every answer that a benchmark case relies on, asked once through the interface.
void CheckAnswers(const LoadedSet& loaded) {
    const GeneratedSet& set = loaded.Set;
    ITQMigrationSvcs& service = *loaded.Service.Get();
    auto ask = [](const std::string& what, auto call) {
        UniqueBstr answer;
        ExpectHr(what, call(answer.Put()));
        return Utf8(answer.Get());
    };
    for (const QueryName* name :
         {&set.ClassInFirst, &set.ClassInLast, &set.ClassUnmapped, &set.ChainedClass}) {
        Expect("MapClass(" + name->Name + ")",
               ask("MapClass",
                   [&](BSTR* out) { return service.MapClass(Bstr(name->Name).Get(), out); }),
               name->Expected);
    }
    for (const QueryName* name : {&set.EnumInFirst, &set.EnumInLast, &set.EnumUnmapped}) {
        Expect("MapEnumeration(" + name->Name + ")",
               ask("MapEnumeration",
                   [&](BSTR* out) { return service.MapEnumeration(Bstr(name->Name).Get(), out); }),
               name->Expected);
    }
    const std::pair<const QueryName*, const QueryName*> options[] = {
        {&set.EnumInFirst, &set.OptionInFirst},
        {&set.EnumInLast, &set.OptionInLast},
        {&set.EnumInLast, &set.OptionUnmapped}};
    for (const auto& pair : options) {
        // Plain names: the clang of clang-tidy here cannot capture a structured binding.
        const QueryName* enumeration = pair.first;
        const QueryName* option = pair.second;
        Expect("MapEnumerationOption(" + enumeration->Name + ", " + option->Name + ")",
               ask("MapEnumerationOption",
                   [&](BSTR* out) {
                       return service.MapEnumerationOption(Bstr(enumeration->Name).Get(),
                                                           Bstr(option->Name).Get(), out);
                   }),
               option->Expected);
    }
    for (const QueryName* name :
         {&set.ScriptClassInFirst, &set.ScriptClassInLast, &set.ScriptClassUnmapped}) {
        Expect("get_ScriptNames(" + name->Name + ")", FirstScript(service, name->Name),
               name->Expected);
    }
    for (const RouteCase& route : RouteCases()) {
        Expect("MapRoute(" + set.RouteClass + ", " + route.Route + ")",
               ask("MapRoute",
                   [&](BSTR* out) {
                       return service.MapRoute(Bstr(set.RouteClass).Get(), Bstr(route.Route).Get(),
                                               out);
                   }),
               route.ExpectedRoute);
        Expect("MapRouteOption(" + set.RouteClass + ", " + route.Route + ", " + route.Option + ")",
               ask("MapRouteOption",
                   [&](BSTR* out) {
                       return service.MapRouteOption(Bstr(set.RouteClass).Get(),
                                                     Bstr(route.Route).Get(),
                                                     Bstr(route.Option).Get(), out);
                   }),
               route.ExpectedOption);
    }
}

// The store must hold exactly the records the generator wrote, the duplicates set aside.
void CheckStore(const LoadedSet& loaded) {
    const GeneratedSet& set = loaded.Set;
    const CRevisionStore& store =
        MainInternals::Revisions(static_cast<const Main&>(*loaded.Service.Get()));
    std::size_t classes = 0;
    std::size_t duplicates = 0;
    std::size_t enums = 0;
    for (const CRevisionMapping& revision : store) {
        classes += revision.ClassMappings.size();
        duplicates += revision.DuplicateClassMappings.size();
        enums += revision.EnumMappings.size();
    }
    const auto revisions = static_cast<std::size_t>(set.Shape.Revisions);
    if (store.size() != revisions || classes != set.ClassMappings || enums != set.EnumMappings ||
        duplicates != revisions * static_cast<std::size_t>(set.Shape.DuplicatesPerRevision)) {
        Fail("the store of " + set.LoadFile.string() + " holds " + std::to_string(store.size()) +
             " revisions, " + std::to_string(classes) + " classes, " + std::to_string(enums) +
             " enumerations and " + std::to_string(duplicates) + " duplicates");
    }
}

}  // namespace

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "tq_bench: %s\n", what.c_str());
    std::exit(1);
}

ComPtr<ITQMigrationSvcs> NewService() {
    ComPtr<ITQMigrationSvcs> service;
    ExpectHr("CreateMigrationService",
             CreateMigrationService(IID_ITQMigrationSvcs, service.PutVoid()));
    return service;
}

UniqueBstr Bstr(const std::string& text) {
    return UniqueBstr(OleStringView(tq::Utf8ToUtf16(text)));
}

UniqueBstr PathBstr(const std::filesystem::path& path) {
    return Bstr(path.string());
}

std::string Utf8(BSTR text) {
    return text == nullptr ? std::string()
                           : tq::Utf16ToUtf8(OleStringView(text, SysStringLen(text)));
}

std::filesystem::path SetsFolder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tq_bench." + std::to_string(getpid()));
    return folder;
}

void RemoveSets() noexcept {
    Cache().clear();
    std::error_code ignored;
    std::filesystem::remove_all(SetsFolder(), ignored);
}

const LoadedSet& SetOf(int revisions, int classes_per_revision) {
    std::unique_ptr<LoadedSet>& slot = Cache()[{revisions, classes_per_revision}];
    if (slot) {
        return *slot;
    }
    auto loaded = std::make_unique<LoadedSet>();
    MappingSetShape shape;
    shape.Revisions = revisions;
    shape.ClassesPerRevision = classes_per_revision;
    loaded->Set = GenerateMappingSet(shape, SetsFolder() / ("r" + std::to_string(revisions) + "c" +
                                                            std::to_string(classes_per_revision)));
    loaded->Service = NewService();
    ComPtr<BenchHost> host = tq::MakeObject<BenchHost>(loaded->Set.Model);
    loaded->Host = host.Get();
    ExpectHr("Initialise", loaded->Service->Initialise(host.Get()));
    ExpectHr("LoadRevisionMappingFiles(" + loaded->Set.LoadFile.string() + ")",
             loaded->Service->LoadRevisionMappingFiles(PathBstr(loaded->Set.LoadFile).Get()));
    CheckStore(*loaded);
    CheckAnswers(*loaded);
    slot = std::move(loaded);
    return *slot;
}

}  // namespace tq::bench
