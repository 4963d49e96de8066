// tqmigrate's class model at 100,000 classes: reading it from its JSON text, beside a pass of
// the JSON reader that builds nothing, which is the floor; and the host's answers from it. Each
// beside the plain scans that it replaced (the tests' reference), to show what they cost.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/safearray.h>

#include "bench_cases.h"
#include "model_host.h"
#include "reference_class_model.h"
#include "sets.h"

namespace tq::bench {

namespace {

using tq::test::reference::ReferenceClassModel;
using tq::test::reference::ReferenceModelHost;

// The last index, 99999, is the class that the host cases ask about, and the count goes into the
// text, the case names and the classes counter, so a change here moves them together.
constexpr int kModelClasses = 100000;

std::string ModelClassName(int index) {
    return "Class" + std::to_string(index);
}

// Each class below two earlier ones, at half and a third of its index, so that the hierarchy
// is a few dozen classes deep with diamonds everywhere; two attributes of its own each, and
// one at the root that every class inherits.
const std::string& ModelText() {
    // Built on the first call and kept for the process. TimeRead and the two hosts take it before
    // their timed loops, so its construction is not measured.
    static const std::string text = [] {
        std::string json = R"({"classes": {)";
        for (int index = 0; index < kModelClasses; ++index) {
            json += index == 0 ? "" : ", ";
            json += "\"" + ModelClassName(index) + "\": {";
            // The root, index 0, has no superclasses. Taking one from the index before dividing
            // keeps both superclasses below the class, so the hierarchy has no cycle. Class99999
            // gets Class49999 and Class33332; Class1 and Class2 name Class0 twice. Following the
            // first superclass from Class99999 reaches Class0 in 16 steps.
            if (index > 0) {
                json += R"("superclasses": [")" + ModelClassName((index - 1) / 2) + R"(", ")" +
                        ModelClassName((index - 1) / 3) + R"("], )";
            }
            // The index in the attribute's name makes it unique to its class, while Size is
            // repeated in each. Class7 gets Items7 of type Class1, and Items0 has its own class as
            // its type.
            json += R"("attributes": {"Size": "Length", "Items)" + std::to_string(index) +
                    R"(": ")" + ModelClassName(index / 7) + "\"";
            // Origin stands in the root alone, so a lookup from another class finds it only by way
            // of the ancestors. The two braces close the attributes and the class.
            json += index == 0 ? R"(, "Origin": "Point"}})" : "}}";
        }
        return json + "}}";
    }();
    return text;
}

// The text is fetched before the loop. What read returns is destroyed within the iteration, and a
// model that it builds and drops inside the call is timed with its destruction too.
template <class Read>
void TimeRead(benchmark::State& state, Read read) {
    const std::string& text = ModelText();
    for (auto _ : state) {
        auto model = read(text);
        benchmark::DoNotOptimize(model);
    }
    // The readers share one text, so their bytes per second compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["classes"] = kModelClasses;
}

void JsonAccept(benchmark::State& state) {
    TimeRead(state, [](const std::string& text) { return nlohmann::json::accept(text); });
}

void ModelReadIndexed(benchmark::State& state) {
    // AllClasses is asked for its size so that the model has to be usable, not just constructed;
    // the number is what TimeRead keeps alive.
    TimeRead(state, [](const std::string& text) {
        return ClassModel::FromJsonText(std::string_view(text)).AllClasses().size();
    });
}

void ModelReadDocument(benchmark::State& state) {
    // The whole text becomes a JSON document first and the model is made from that, so the gap to
    // ModelReadIndexed is the price of this route.
    TimeRead(state, [](const std::string& text) {
        return ClassModel::FromJson(nlohmann::ordered_json::parse(text)).AllClasses().size();
    });
}

void ModelReadReference(benchmark::State& state) {
    // Parses the document just as ModelReadDocument does, which leaves the class model as the
    // difference between the two.
    TimeRead(state, [](const std::string& text) {
        return ReferenceClassModel::FromJson(nlohmann::ordered_json::parse(text))
            .AllClasses()
            .size();
    });
}

// The host of each kind over the model, made once.
ITQMigrationCB& IndexedHost() {
    // The static pointer holds its reference until the process ends, so the interface returned
    // here stays valid for the cases that share it.
    static const ComPtr<ModelHost> host =
        tq::MakeObject<ModelHost>(ClassModel::FromJsonText(std::string_view(ModelText())));
    return *host.Get();
}

ITQMigrationCB& ReferenceHost() {
    static const ComPtr<ReferenceModelHost> host = tq::MakeObject<ReferenceModelHost>(
        ReferenceClassModel::FromJson(nlohmann::ordered_json::parse(ModelText())));
    return *host.Get();
}

// The host comes as a function, not as an object, so that it is built when the case runs rather
// than at registration. The call stands before the loop, which keeps the building out of the
// timing.
void SuperClasses(benchmark::State& state, ITQMigrationCB& (*host)()) {
    ITQMigrationCB& answering = host();
    const UniqueBstr name = Bstr(ModelClassName(kModelClasses - 1));
    for (auto _ : state) {
        // Declared inside the loop, so the array is released in the same iteration and its release
        // is timed with the query.
        UniqueSafeArray names;
        if (answering.get_SuperClasses(name.Get(), names.Put()) != S_OK) {
            state.SkipWithError("get_SuperClasses failed");
            break;
        }
        benchmark::DoNotOptimize(names.Get());
    }
}

// found: an attribute of the class itself; inherited: the root's; missing: none, so that every
// ancestor is searched.
void ValidateAttribute(benchmark::State& state, ITQMigrationCB& (*host)(), const char* attribute,
                       bool expected) {
    ITQMigrationCB& answering = host();
    const UniqueBstr class_name = Bstr(ModelClassName(kModelClasses - 1));
    const UniqueBstr attribute_name = Bstr(attribute);
    for (auto _ : state) {
        // Both results start afresh in each iteration, so an answer left by the previous one
        // cannot pass for a new one.
        VARIANT_BOOL valid = VARIANT_FALSE;
        UniqueBstr value_class;
        // A missing attribute must still return S_OK, with valid false; a failure code ends the
        // case even where false is expected.
        if (answering.ValidateAttribute(class_name.Get(), attribute_name.Get(), nullptr, &valid,
                                        value_class.Put()) != S_OK ||
            (valid == VARIANT_TRUE) != expected) {
            state.SkipWithError("ValidateAttribute answered otherwise");
            break;
        }
        benchmark::DoNotOptimize(value_class.Get());
    }
}

}  // namespace

void RegisterModelCases() {
    const std::string size = "/classes:" + std::to_string(kModelClasses);
    // Must name an attribute of the class that ValidateAttribute asks about: Items99999 belongs to
    // Class99999 alone.
    const std::string found = "Items" + std::to_string(kModelClasses - 1);
    benchmark::RegisterBenchmark(("JsonAccept" + size).c_str(), JsonAccept)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("ModelRead/indexed" + size).c_str(), ModelReadIndexed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("ModelRead/document" + size).c_str(), ModelReadDocument)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("ModelRead/reference" + size).c_str(), ModelReadReference)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    struct Host {
        const char* Name;
        ITQMigrationCB& (*Make)();
    };
    for (const Host& host : {Host{"indexed", IndexedHost}, Host{"reference", ReferenceHost}}) {
        benchmark::RegisterBenchmark(("ModelSuperClasses/" + std::string(host.Name) + size).c_str(),
                                     SuperClasses, host.Make)
            ->UseRealTime();
        // The flag is the validity that the host must report, so an inherited attribute counts as
        // valid.
        const std::pair<std::string, bool> questions[] = {
            {"found", true}, {"inherited", true}, {"missing", false}};
        for (const auto& [kind, expected] : questions) {
            // ModelText writes no attribute called Nothing, which makes it the missing one.
            const std::string attribute = kind == "found"       ? found
                                          : kind == "inherited" ? std::string("Origin")
                                                                : std::string("Nothing");
            std::string name = "ModelValidateAttribute/" + kind;
            name.append("/").append(host.Name).append(size);
            // Captured by value, because the case runs after this loop has ended; the lambda's own
            // string keeps the pointer from c_str valid during the run. The name expected is a
            // structured binding, hence the capture with an initialiser.
            auto validate = [make = host.Make, attribute,
                             expected = expected](benchmark::State& state) {
                ValidateAttribute(state, make, attribute.c_str(), expected);
            };
            benchmark::RegisterBenchmark(name.c_str(), std::move(validate))->UseRealTime();
        }
    }
}

}  // namespace tq::bench
