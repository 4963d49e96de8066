// Tests of tqmigrate's class model and its host: what a model's text reads as (its classes in
// order, which of two like-named members answers, every error), and the answers of the indexed
// lookups against the plain scans they replace, on generated models.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

#include "model_host.h"
#include "reference_class_model.h"
#include "seeded_draws.h"
#include "test_support.h"

namespace {

using tq::test::reference::ReferenceClassModel;
using tq::test::reference::ReferenceModelHost;

// One line a class: name, superclasses, attributes with their value classes.
template <class Model>
std::string Show(const Model& model) {
    // A template because the plain model and the indexed one are separate types that both list
    // ModelClass entries through AllClasses(). Classes and attributes stay in the model's order,
    // so a difference in order shows up as a difference in text. Class A with superclasses T and U
    // and attribute y of value class 2 gives "A < T U > { y:2 }".
    std::string shown;
    for (const ModelClass& model_class : model.AllClasses()) {
        shown += model_class.Name + " <";
        for (const std::string& superclass : model_class.SuperClasses) {
            shown += " " + superclass;
        }
        shown += " > {";
        for (const auto& [attribute, value_class] : model_class.Attributes) {
            shown.append(" ").append(attribute).append(":").append(value_class);
        }
        shown += " }\n";
    }
    return shown;
}

// What a reading gives: the model as shown, or its error with the kind of the exception.
template <class Read>
std::string Outcome(Read read) {
    // The reading runs inside the try, so that its exceptions become text that can be compared
    // like a model. An exception of another type passes through and fails the test. The prefixes
    // "json " and "model: " matter: the generated test uses them to tell errors from models.
    try {
        return Show(read());
    } catch (const nlohmann::json::exception& error) {
        return "json " + std::to_string(error.id) + ": " + error.what();
    } catch (const std::invalid_argument& error) {
        return std::string("model: ") + error.what();
    }
}

// Gives the answer the others are held to. The text is parsed as a whole before the model is read
// from it, so an error of JSON anywhere wins over an error of the model.
std::string ReferenceOutcome(const std::string& text) {
    return Outcome(
        [&] { return ReferenceClassModel::FromJson(nlohmann::ordered_json::parse(text)); });
}

// Reads the model from the text with no document in between, so repeated keys and the order of
// errors have to come out right in the reader itself.
std::string TextOutcome(const std::string& text) {
    return Outcome([&] { return ClassModel::FromJsonText(std::string_view(text)); });
}

// The stream is made inside the callable, so each outcome reads from the start of the text and the
// stream lives until the reading ends.
std::string StreamOutcome(const std::string& text) {
    return Outcome([&] {
        std::istringstream stream(text);
        return ClassModel::FromJsonText(stream);
    });
}

// Here ordered_json has already settled repeated keys, keeping the first place and the last value,
// before FromJson sees them. The two readings from text must come to the same result.
std::string DocumentOutcome(const std::string& text) {
    return Outcome([&] { return ClassModel::FromJson(nlohmann::ordered_json::parse(text)); });
}

// One text and the single outcome that all four ways of reading must give.
struct ReadCase {
    const char* What;
    const char* Text;
    // What Outcome returns: the shown model, or the prefixed error with its exact message.
    const char* Outcome;
};

// Two rules decide most of the rows. The last value of a repeated key counts, at the key's first
// place: in {"a": 1, "b": null, "a": "ok"} the 1 is replaced, so the error names b. And a syntax
// error wins over a model error that stands before it: in {"classes": {"A": 1}, "b": } class A is
// wrong at column 19, yet the outcome is the parse error at column 28.
const ReadCase kReadCases[] = {
    {"classes in the document's order", R"({"classes": {"B": {}, "A": {"superclasses": ["B"]}}})",
     "B < > { }\nA < B > { }\n"},
    {"names differing in letter case are two classes",
     R"({"classes": {"A": {"attributes": {"x": "1"}}, "a": {"attributes": {"x": "2"}}}})",
     "A < > { x:1 }\na < > { x:2 }\n"},
    {"a class repeated exactly keeps its first place and its last value",
     R"({"classes": {"A": {"attributes": {"x": "1"}}, "B": {}, "A": {"attributes": {"x": "2"}}}})",
     "A < > { x:2 }\nB < > { }\n"},
    {"a repeated class is read afresh, its first value's errors forgotten",
     R"({"classes": {"A": 1, "B": {}, "A": {"zz": 1, "superclasses": [2]}, "A": {}}})",
     "A < > { }\nB < > { }\n"},
    {"an attribute repeated exactly keeps its first place and its last value",
     R"({"classes": {"A": {"attributes": {"x": "1", "X": "2", "x": "3"}}}})",
     "A < > { x:3 X:2 }\n"},
    {"superclasses and attributes given twice: the last of each",
     R"({"classes": {"A": {"superclasses": ["S"], "attributes": {"x": "1"},
                           "superclasses": ["T", "U"], "attributes": {"y": "2"}}}})",
     "A < T U > { y:2 }\n"},
    {"classes given twice: the last",
     R"({"classes": {"A": {}}, "other": [[{"classes": 1}]], "classes": {"B": {}}})", "B < > { }\n"},
    {"other members of the document and deep values are passed over",
     R"({"version": {"classes": {"X": 1}}, "classes": {"A": {"attributes": {"x": "v"}}}})",
     "A < > { x:v }\n"},
    {"an empty model", R"({"classes": {}})", ""},
    {"not an object", R"([{"classes": {}}])",
     "model: the document must be an object with an object \"classes\""},
    {"no classes", R"({"class": {}})",
     "model: the document must be an object with an object \"classes\""},
    {"classes not an object", R"({"classes": ["A"]})",
     "model: the document must be an object with an object \"classes\""},
    {"a class not an object", R"({"classes": {"A": {}, "B": "x"}})",
     "model: class \"B\" must be an object"},
    {"superclasses not an array", R"({"classes": {"A": {"superclasses": "S"}}})",
     "model: \"superclasses\" of class \"A\" must be an array"},
    {"superclasses not strings", R"({"classes": {"A": {"superclasses": ["S", ["T"]]}}})",
     "model: \"superclasses\" of class \"A\" must hold strings"},
    {"attributes not an object", R"({"classes": {"A": {"attributes": ["x"]}}})",
     "model: \"attributes\" of class \"A\" must be an object"},
    {"an attribute's value class not a string, the first by place",
     R"({"classes": {"A": {"attributes": {"a": 1, "b": null, "a": "ok"}}}})",
     "model: attribute \"b\" of class \"A\" must name its value class as a string"},
    {"an unknown member, the first by place, after the others' errors",
     R"({"classes": {"A": {"zz": 1, "yy": 2, "zz": 3, "attributes": {"a": "x"}}}})",
     "model: class \"A\" has an unknown member \"zz\""},
    {"superclasses' error before the attributes' whatever their order",
     R"({"classes": {"A": {"attributes": 1, "superclasses": 1}}})",
     "model: \"superclasses\" of class \"A\" must be an array"},
    {"the first class in order with an error",
     R"({"classes": {"A": {"attributes": {"x": 1}}, "B": 2}})",
     "model: attribute \"x\" of class \"A\" must name its value class as a string"},
    {"an error of JSON after an error of the model", R"({"classes": {"A": 1}, "b": })",
     "json 101: [json.exception.parse_error.101] parse error at line 1, column 28: syntax error "
     "while parsing value - unexpected '}'; expected '[', '{', or a literal"},
    {"text after the document", R"({"classes": {}} x)",
     "json 101: [json.exception.parse_error.101] parse error at line 1, column 17: syntax error "
     "while parsing value - invalid literal; last read: '\"classes\": {}} x'; expected end of "
     "input"},
    {"no text", "",
     "json 101: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
     "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    {"a number too large", R"({"classes": {}, "n": 1e999})",
     "json 406: [json.exception.out_of_range.406] number overflow parsing '1e999'"},
};

// GoogleTest finds this through the namespace of ReadCase and prints the row's description for a
// failing case; without it, it would print the bytes of the struct.
void PrintTo(const ReadCase& read, std::ostream* out) {
    *out << read.What;
}

class ModelReadTest : public ::testing::TestWithParam<ReadCase> {};

// Comparing each reading with the table, and not only with the others, also catches an error that
// all four share.
TEST_P(ModelReadTest, EveryReadingGivesTheModelOrItsError) {
    const ReadCase& read = GetParam();
    EXPECT_EQ(read.Outcome, TextOutcome(read.Text)) << "from the text";
    EXPECT_EQ(read.Outcome, StreamOutcome(read.Text)) << "from a stream";
    EXPECT_EQ(read.Outcome, DocumentOutcome(read.Text)) << "from the document";
    EXPECT_EQ(read.Outcome, ReferenceOutcome(read.Text)) << "by the plain reading";
}

// Each row becomes a test of its own, numbered by its place, so a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(Cases, ModelReadTest, ::testing::ValuesIn(kReadCases));

// The lookups' own rules on one model: letter case ignored in ASCII only, the first of two
// like-named classes or attributes, superclasses depth-first with each class once.
struct LookupCase {
    const char* Class;
    const char* Attribute;
    const char* Answer;  // the value class, or nullptr when not found
};

constexpr const char* kLookupModel = R"({"classes": {
    "Part": {"superclasses": ["Left", "Right"], "attributes": {"Size": "Length"}},
    "PART": {"attributes": {"Hidden": "X"}},
    "Left": {"superclasses": ["Base"], "attributes": {"Width": "FromLeft"}},
    "Right": {"superclasses": ["Base", "Part"], "attributes": {"Width": "FromRight",
                                                              "Depth": "FromRight"}},
    "Base": {"superclasses": ["Missing", "Right"], "attributes": {"Depth": "FromBase",
                                                                 "depth": "Second"}},
    "\u00dcnit": {"attributes": {"\u00c4x": "Upper"}}}})";

// A class's own attributes come before its superclasses': Right answers Depth itself although Base
// has it too. For Part.depth the search tries Part, then Left, then Left's superclass Base, where
// Depth stands before depth and gives FromBase. For Base.Width it passes over Missing, which the
// model lacks, and finds Width on Right.
const LookupCase kLookupCases[] = {
    {"part", "SIZE", "Length"},
    {"Part", "Hidden", nullptr},  // PART is never reached: Part answers for the name
    {"Part", "Width", "FromLeft"},
    {"Part", "depth", "FromBase"},  // Left's Base, with its ancestors, comes before Right
    {"Right", "Depth", "FromRight"},
    {"Right", "size", "Length"},  // through the cycle back to Part
    {"Base", "Width", "FromRight"},
    {"Base", "Nothing", nullptr},
    {"Missing", "Size", nullptr},
    {"\u00dcnit", "\u00e4x", nullptr},  // only ASCII letters fold
    {"\u00fcnit", "\u00c4x", nullptr},
    {"\u00dcNIT", "\u00c4x", "Upper"},
};

void PrintTo(const LookupCase& lookup, std::ostream* out) {
    *out << lookup.Class << "." << lookup.Attribute;
}

class ModelLookupTest : public ::testing::TestWithParam<LookupCase> {};

// Checks both the returned flag and the output string, since a lookup could get one right and the
// other wrong.
TEST_P(ModelLookupTest, AnswersAsTheModelSays) {
    const LookupCase& lookup = GetParam();
    const ClassModel model = ClassModel::FromJsonText(std::string_view(kLookupModel));
    // A marker that no class of the model uses as a value class: if it is still there after a
    // failed lookup, the output was left alone, which is part of what is tested.
    std::string value_class = "unchanged";
    const bool found = model.FindAttribute(lookup.Class, lookup.Attribute, value_class);
    EXPECT_EQ(lookup.Answer != nullptr, found);
    EXPECT_EQ(lookup.Answer != nullptr ? lookup.Answer : "unchanged", value_class);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelLookupTest, ::testing::ValuesIn(kLookupCases));

// Generated models: a few names, each in several letter cases, so that names collide; classes
// and attributes repeated exactly; superclasses that are missing, form cycles and diamonds;
// attributes declared at several levels; now and then a value of the wrong kind, an unknown
// member or a text cut short.
const char* const kClassNames[] = {"Part", "Base", "Item", "Node", "Slot", "\u00dcnit"};
// Fewer names than an entry may have attributes in its letter cases would be enough to collide;
// five names with up to four attributes an entry make clashes frequent but not certain.
const char* const kAttributeNames[] = {"Size", "Items", "Label", "Width", "\u00c4x"};

std::string InSomeCase(tq::test::Draws& draws, std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z' && draws.Percent(30)) {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z' && draws.Percent(30)) {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

// Escapes nothing, so it may be given only names without quotes, backslashes or control
// characters, as the name tables here are.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Writes the JSON as text and not through a JSON library, because a document object could not hold
// the repeated keys and broken syntax that the readers are tested on. All texts of one writer come
// from one run of draws, so adding or removing a draw changes the texts after it.
class ModelWriter {
  public:
    ModelWriter(std::uint64_t seed, bool with_faults) : Draws(seed), WithFaults(with_faults) {}

    std::string Text() {
        std::string text = "{";
        // A "classes" inside another member must not be taken for the document's own.
        if (Draws.Percent(20)) {
            text += R"("version": {"classes": [1, {"a": [[]]}]}, )";
        }
        // With a second "classes" following, this first one must leave no trace: class Gone may
        // not appear in the model.
        if (Fault(2)) {
            text += R"("classes": {"Gone": {}}, )";
        }
        text += "\"classes\": ";
        text += Fault(2) ? "[]" : Classes();
        // The last "classes" counts, so this 5 spoils the model even when a good object came
        // before it.
        if (Fault(3)) {
            text += R"(, "classes": 5)";
        }
        text += "}";
        // The outermost brace closes only at the very end, so any shorter text is incomplete JSON.
        // The cut may also leave nothing at all, or fall inside a letter of two bytes.
        if (Fault(5)) {
            text.resize(Draws.Below(text.size()));
        }
        return text;
    }

  private:
    // Without faults the && stops before the draw, so the same seed gives different texts with
    // faults and without.
    bool Fault(std::size_t percent) { return WithFaults && Draws.Percent(percent); }

    // Serves for class names, superclasses and value classes alike, so "Missing" is sometimes a
    // class the model does have.
    std::string ClassName() {
        return Draws.Percent(5) ? std::string("Missing")
                                : InSomeCase(Draws, Draws.Pick(kClassNames));
    }

    // Up to 13 classes from seven names, counting Missing. From eight classes on, at least two
    // must be alike apart from letter case, which makes the rule that the first one answers count.
    std::string Classes() {
        std::string text = "{";
        const std::size_t count = Draws.Below(14);
        for (std::size_t index = 0; index < count; ++index) {
            // A number in the place of a class's object is the error "must be an object", unless a
            // later class with exactly the same name replaces it.
            text += (index == 0 ? "" : ", ") + Quoted(ClassName()) + ": " +
                    (Fault(3) ? std::string("7") : Entry());
        }
        return text + "}";
    }

    // Collects the members as separate texts first, so that they can be shuffled and the same key
    // can occur twice.
    std::string Entry() {
        std::vector<std::string> members;
        // Two lists in 15 of 100 entries; the rest are split evenly between one and none. With
        // two, the key is repeated and the later list after the shuffle is the one that counts.
        const std::size_t superclass_lists = Draws.Below(100) < 15 ? 2 : Draws.Below(2);
        for (std::size_t list = 0; list < superclass_lists; ++list) {
            std::string superclasses = "\"superclasses\": ";
            if (Fault(3)) {
                superclasses += "\"Base\"";
            } else {
                superclasses += "[";
                const std::size_t count = Draws.Below(4);
                for (std::size_t index = 0; index < count; ++index) {
                    superclasses += (index == 0 ? "" : ", ") +
                                    (Fault(3) ? std::string("{}") : Quoted(ClassName()));
                }
                superclasses += "]";
            }
            members.push_back(superclasses);
        }
        const std::size_t attribute_lists = Draws.Below(100) < 15 ? 2 : Draws.Below(2);
        for (std::size_t list = 0; list < attribute_lists; ++list) {
            std::string attributes = "\"attributes\": ";
            if (Fault(3)) {
                attributes += "[]";
            } else {
                attributes += "{";
                const std::size_t count = Draws.Below(5);
                for (std::size_t index = 0; index < count; ++index) {
                    // An empty value class is valid: one fault-free attribute in five has it.
                    const std::string value =
                        Fault(3) ? std::string("null")
                                 : Quoted(Draws.Percent(20) ? std::string() : ClassName());
                    attributes += (index == 0 ? "" : ", ") +
                                  Quoted(InSomeCase(Draws, Draws.Pick(kAttributeNames))) + ": " +
                                  value;
                }
                attributes += "}";
            }
            members.push_back(attributes);
        }
        // An unknown member is an error of the model. The "superclasses" nested in it must not be
        // read as the class's own.
        if (Fault(3)) {
            members.push_back(R"("extra": [[{"superclasses": 1}]])");
        }
        // Any order of the members.
        for (std::size_t index = members.size(); index > 1; --index) {
            // A shuffle from the end: each place takes one of the members up to and including
            // itself. The order has to vary because errors are reported by a fixed rule,
            // superclasses before attributes, whatever the order in the text.
            std::swap(members[index - 1], members[Draws.Below(index)]);
        }
        std::string text = "{";
        for (std::size_t index = 0; index < members.size(); ++index) {
            text += (index == 0 ? "" : ", ") + members[index];
        }
        return text + "}";
    }

    tq::test::Draws Draws;
    bool WithFaults;
};

// Every name a model is asked about: each name in three letter cases, and one it lacks.
std::vector<std::string> Probes(const char* const* names, std::size_t count) {
    // The two names give 2 + 3 * 6 = 20 class probes and 2 + 3 * 5 = 17 attribute probes, so 340
    // pairs are asked of each model. "Missing" may still be a class of a generated model; the
    // empty name never is.
    std::vector<std::string> probes = {"Missing", ""};
    for (std::size_t index = 0; index < count; ++index) {
        std::string lower = names[index];
        std::string upper = names[index];
        for (char& c : lower) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        for (char& c : upper) {
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        probes.insert(probes.end(), {names[index], lower, upper});
    }
    return probes;
}

// Turns the array a host returns into strings that can be compared. The HRESULT goes back through
// result, so that two hosts failing differently are told apart although both lists are empty.
std::vector<std::string> SuperClassesOf(ITQMigrationCB& host, const std::string& class_name,
                                        HRESULT& result) {
    UniqueSafeArray array;
    const UniqueBstr name = tq::test::MakeBstr(class_name);
    result = host.get_SuperClasses(name.Get(), array.Put());
    std::vector<std::string> names;
    if (FAILED(result) || array.Get() == nullptr) {
        return names;
    }
    // Starting bounds of 0 and -1 make the loop run no times if the bounds cannot be read.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array.Get(), 1, &lower);
    SafeArrayGetUBound(array.Get(), 1, &upper);
    // The lower bound is part of the answer, as callers of an automation array can see it. It also
    // tells an empty array, which gives this one entry, from no array, which gives none.
    names.push_back("from " + std::to_string(lower));
    for (LONG index = lower; index <= upper; ++index) {
        // SafeArrayGetElement writes one whole element, a copy the caller must free. The target is
        // a VARIANT, so the array's elements have to be VARIANTs, and a fresh one each turn keeps
        // a copy from being overwritten.
        UniqueVariant element;
        SafeArrayGetElement(array.Get(), &index, element.Get());
        names.push_back(V_VT(element.Get()) == VT_BSTR ? tq::test::Utf8(V_BSTR(element.Get()))
                                                       : "not a string");
    }
    return names;
}

// Puts all that ValidateAttribute answers into one text, so that a single comparison covers the
// HRESULT, the flag and the value class.
std::string Validated(ITQMigrationCB& host, const std::string& class_name,
                      const std::string& attribute) {
    const UniqueBstr class_text = tq::test::MakeBstr(class_name);
    const UniqueBstr attribute_text = tq::test::MakeBstr(attribute);
    VARIANT_BOOL valid = VARIANT_FALSE;
    UniqueBstr value_class;
    const HRESULT result = host.ValidateAttribute(class_text.Get(), attribute_text.Get(), nullptr,
                                                  &valid, value_class.Put());
    // Only VARIANT_TRUE counts as valid; another nonzero value would show as invalid.
    return std::to_string(result) + (valid == VARIANT_TRUE ? " valid " : " invalid ") +
           tq::test::Utf8OrNull(value_class.Get());
}

struct GeneratedCase {
    std::uint64_t Seed;
    bool WithFaults;
};

void PrintTo(const GeneratedCase& generated, std::ostream* out) {
    *out << "seed " << generated.Seed << (generated.WithFaults ? " with faults" : "");
}

class GeneratedModelTest : public ::testing::TestWithParam<GeneratedCase> {};

// For each text the readings are compared first, then every lookup. ASSERT stops where going on
// would make no sense, EXPECT lets the remaining probes report too.
TEST_P(GeneratedModelTest, IndexedModelAnswersAsThePlainOne) {
    const std::vector<std::string> class_probes = Probes(kClassNames, std::size(kClassNames));
    const std::vector<std::string> attribute_probes =
        Probes(kAttributeNames, std::size(kAttributeNames));
    // One writer serves all 200 models, so each text continues the draws of the one before; a new
    // writer each time would repeat the first text.
    ModelWriter writer(GetParam().Seed, GetParam().WithFaults);
    for (int model_index = 0; model_index < 200; ++model_index) {
        const std::string text = writer.Text();
        // Prints the generated text with a failure, which is enough to turn it into a row of
        // kReadCases.
        SCOPED_TRACE(text);
        const std::string expected = ReferenceOutcome(text);
        ASSERT_EQ(expected, TextOutcome(text));
        ASSERT_EQ(expected, StreamOutcome(text));
        // The text is not JSON, so reading from a document would only fail in the same parse as
        // the plain reading.
        if (expected.rfind("json ", 0) == 0) {
            continue;
        }
        ASSERT_EQ(expected, DocumentOutcome(text));
        // All four readings agree on the error, and there is no model to ask.
        if (expected.rfind("model: ", 0) == 0) {
            continue;
        }
        const ReferenceClassModel plain =
            ReferenceClassModel::FromJson(nlohmann::ordered_json::parse(text));
        const ClassModel indexed = ClassModel::FromJsonText(std::string_view(text));
        // The hosts are declared after the models and so are released before them.
        ComPtr<ReferenceModelHost> plain_host = tq::MakeObject<ReferenceModelHost>(plain);
        ComPtr<ModelHost> indexed_host = tq::MakeObject<ModelHost>(indexed);
        for (const std::string& class_name : class_probes) {
            SCOPED_TRACE("class " + class_name);
            const ModelClass* plain_found = plain.Find(class_name);
            const ModelClass* indexed_found = indexed.Find(class_name);
            ASSERT_EQ(plain_found == nullptr, indexed_found == nullptr);
            if (plain_found != nullptr) {
                // Positions are compared because the pointers lead into two different lists. They
                // show which of two like-named classes was found, as a comparison of names
                // ignoring letter case could not.
                EXPECT_EQ(plain_found - plain.AllClasses().data(),
                          indexed_found - indexed.AllClasses().data());
            }
            HRESULT plain_result = S_OK;
            HRESULT indexed_result = S_OK;
            EXPECT_EQ(SuperClassesOf(*plain_host.Get(), class_name, plain_result),
                      SuperClassesOf(*indexed_host.Get(), class_name, indexed_result));
            EXPECT_HR(plain_result, indexed_result);
            for (const std::string& attribute : attribute_probes) {
                SCOPED_TRACE("attribute " + attribute);
                // "none" stays in place when nothing is found, so the later comparison also shows
                // a lookup that fails yet writes its output.
                std::string plain_class = "none";
                std::string indexed_class = "none";
                EXPECT_EQ(plain.FindAttribute(class_name, attribute, plain_class),
                          indexed.FindAttribute(class_name, attribute, indexed_class));
                EXPECT_EQ(plain_class, indexed_class);
                // Asks the same question through the COM interface, which covers what the hosts
                // add to the models' answers.
                EXPECT_EQ(Validated(*plain_host.Get(), class_name, attribute),
                          Validated(*indexed_host.Get(), class_name, attribute));
            }
        }
    }
}

// Five seeds of 200 texts each, 1000 in all. The two seeds without faults make sure that many
// texts get as far as the lookups, since a faulty text ends at its error.
INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedModelTest,
                         ::testing::Values(GeneratedCase{1, false}, GeneratedCase{2, false},
                                           GeneratedCase{3, true}, GeneratedCase{4, true},
                                           GeneratedCase{5, true}));

}  // namespace
