// The class model of tqmigrate and the host callback that answers from it.
#include "model_host.h"

#include <istream>
#include <stdexcept>
#include <unordered_set>

#include <tqplatform/bstr.h>
#include <tqplatform/oletext.h>
#include <tqplatform/safearray.h>

namespace {

using Json = nlohmann::json;

// Folds only A to Z and leaves other bytes alone, so the bytes of a multi-byte UTF-8 character
// pass unchanged: "Order" and "ORDER" fold alike, while an accented capital stays distinct from
// its small letter. Unlike std::tolower it does not depend on the locale and takes a negative char
// without trouble.
char FoldAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A null BSTR is the same as an empty string by COM convention, so it must give "" here. The
// length comes from SysStringLen, not from a terminator, so embedded null characters are kept.
std::string Text(BSTR text) {
    return tq::Utf16ToUtf8(text == nullptr ? OleStringView()
                                           : OleStringView(text, SysStringLen(text)));
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// One class as the text has given it so far: what it is beside what it holds, so that the
// model's errors can be told once the whole text has been read (a later member of the same
// name replaces an earlier one, and an error of JSON anywhere comes before any of the model's).
struct ReadClass {
    // Filled even when other members turn out wrong, since the flags below decide later whether it
    // may be used.
    ModelClass Class;
    bool IsObject = false;
    // The Has flags tell a missing member, which is allowed, from one of the wrong type, which is
    // an error.
    bool HasSuperClasses = false;
    bool SuperClassesIsArray = false;
    // Starts true so that an empty array passes; one element that is not a string turns it false.
    bool SuperClassesAreStrings = true;
    bool HasAttributes = false;
    bool AttributesIsObject = false;
    std::vector<bool> AttributeIsString;       // beside Class.Attributes
    std::optional<std::string> UnknownMember;  // the first one in the text
};

// The reader of a model's text, as nlohmann's SAX parser drives it. It keeps only what the
// model reads; any other value, however deep, is passed over by counting its depth. Members of
// exactly the same name are merged as nlohmann::ordered_json merges them: the first place, the
// last value.
class ModelReader {
  public:
    // Every value event goes through Take, and every handler returns true, since false would make
    // the parser stop early. Wrong types are only noted here and reported by Classes().
    bool null() { return Take(Kind::Other, nullptr); }
    bool boolean(bool /*value*/) { return Take(Kind::Other, nullptr); }
    bool number_integer(Json::number_integer_t /*value*/) { return Take(Kind::Other, nullptr); }
    bool number_unsigned(Json::number_unsigned_t /*value*/) { return Take(Kind::Other, nullptr); }
    bool number_float(Json::number_float_t /*value*/, const Json::string_t& /*text*/) {
        return Take(Kind::Other, nullptr);
    }
    // The only event that hands its text on. The pointer is to the parser's own string, which
    // Record may move from.
    bool string(Json::string_t& value) { return Take(Kind::String, &value); }
    bool binary(Json::binary_t& /*value*/) { return Take(Kind::Other, nullptr); }
    bool start_object(std::size_t /*elements*/) { return Take(Kind::Object, nullptr); }
    bool start_array(std::size_t /*elements*/) { return Take(Kind::Array, nullptr); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(Json::string_t& name) {
        // Inside a skipped container the names are of no interest. At depth 0 the name has to be
        // kept until the value event that follows it, because Record chooses by it.
        if (SkippedDepth == 0) {
            Key = std::move(name);
        }
        return true;
    }
    // The parser's own exception, of its own type, as nlohmann::ordered_json::parse throws it.
    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const Exception& error) {
        // Throwing by the deduced type keeps the exception's own class; a parameter of a base type
        // would slice it, and a caller's catch of the derived type would miss it.
        throw error;
    }

    // The classes in the document's order, or the first error of the model, in the order in
    // which FromJson finds them.
    std::vector<ModelClass> Classes() && {
        // To be called once parsing has ended, on a reader that is given up: the classes are moved
        // out of it. The checks below must keep the same order and wording as those in FromJson,
        // so that both ways of loading report the same first error.
        if (!DocumentIsObject || !HasClasses || !ClassesIsObject) {
            throw std::invalid_argument(
                "the document must be an object with an object \"classes\"");
        }
        std::vector<ModelClass> classes;
        classes.reserve(Read.size());
        for (ReadClass& read : Read) {
            // A reference into read.Class, so it is usable only until the class is moved into the
            // result at the end of the loop body.
            const std::string& name = read.Class.Name;
            if (!read.IsObject) {
                throw std::invalid_argument("class " + Quoted(name) + " must be an object");
            }
            if (read.HasSuperClasses && !read.SuperClassesIsArray) {
                throw std::invalid_argument("\"superclasses\" of class " + Quoted(name) +
                                            " must be an array");
            }
            if (read.HasSuperClasses && !read.SuperClassesAreStrings) {
                throw std::invalid_argument("\"superclasses\" of class " + Quoted(name) +
                                            " must hold strings");
            }
            if (read.HasAttributes && !read.AttributesIsObject) {
                throw std::invalid_argument("\"attributes\" of class " + Quoted(name) +
                                            " must be an object");
            }
            // AttributeIsString runs parallel to Class.Attributes, so one index serves both. When
            // "attributes" is missing the vector is empty and the loop does nothing.
            for (std::size_t index = 0; index < read.AttributeIsString.size(); ++index) {
                if (!read.AttributeIsString[index]) {
                    throw std::invalid_argument(
                        "attribute " + Quoted(read.Class.Attributes[index].first) + " of class " +
                        Quoted(name) + " must name its value class as a string");
                }
            }
            // Checked last within a class: a class with both an unknown member and a bad attribute
            // value reports the attribute, wherever the two stand in the text.
            if (read.UnknownMember) {
                throw std::invalid_argument("class " + Quoted(name) + " has an unknown member " +
                                            Quoted(*read.UnknownMember));
            }
            classes.push_back(std::move(read.Class));
        }
        return classes;
    }

  private:
    // Other stands for null, booleans, numbers and binary values. They need no telling apart, as
    // the model accepts none of them where it reads a value.
    enum class Kind { Other, String, Object, Array };
    // The containers that the model reads, each on the stack while its members are read.
    enum class Place { Document, Classes, Class, SuperClasses, Attributes };
    // Names the class by its index, not by a pointer, because Read may reallocate as it grows. For
    // Document and Classes frames the index is a 0 that nothing reads.
    struct Frame {
        Place Where;
        std::size_t Class;  // in Read, for a class and its members
    };

    // Handles one value event. Within a skipped container it only counts nesting; otherwise Record
    // stores the value and says whether to enter it. For
    // {"classes":{"A":{"attributes":{"x":"B"}}}} the frames become Document, Classes, Class,
    // Attributes, and "B" is recorded without a new frame.
    bool Take(Kind kind, std::string* text) {
        const bool container = kind == Kind::Object || kind == Kind::Array;
        if (SkippedDepth > 0) {
            SkippedDepth += container ? 1 : 0;
            return true;
        }
        if (std::optional<Frame> entered = Record(kind, text)) {
            Frames.push_back(*entered);
        } else if (container) {
            // The container was not entered, so its own end must be matched too: the count starts
            // at 1 and returns to 0 exactly at its closing event. For [[1],2] it runs 1, 2, 1, 0.
            SkippedDepth = 1;
        }
        return true;
    }

    // Undoes what the matching start event did in Take: a skipped container lowers the count, an
    // entered one pops its frame. At depth 0 the closing container must have been entered, so
    // Frames is not empty here, even when the root is an array, which is skipped as a whole.
    bool Close() {
        if (SkippedDepth > 0) {
            --SkippedDepth;
        } else {
            // The slots belong to a single "attributes" object, and only one is open at a time, so
            // one map serves all classes in turn.
            if (Frames.back().Where == Place::Attributes) {
                AttributeSlots = {};
            }
            Frames.pop_back();
        }
        return true;
    }

    // Records the value at the place it stands in; the frame to read its members in, when it
    // is a container that the model reads.
    std::optional<Frame> Record(Kind kind, std::string* text) {
        // No frame is open only for the root value. Any root but an object leaves Frames empty,
        // and Classes() then refuses the document.
        if (Frames.empty()) {
            DocumentIsObject = kind == Kind::Object;
            return DocumentIsObject ? std::optional<Frame>(Frame{Place::Document, 0})
                                    : std::nullopt;
        }
        const Frame top = Frames.back();
        switch (top.Where) {
            case Place::Document:
                // Other members at the top level are ignored without an error, unlike unknown
                // members of a class.
                if (Key != "classes") {
                    return std::nullopt;
                }
                HasClasses = true;
                ClassesIsObject = kind == Kind::Object;
                // A repeated "classes" replaces the earlier one completely. Read and ClassSlots
                // must be emptied together, or old slots would point past the end of Read.
                Read.clear();
                ClassSlots = {};
                return ClassesIsObject ? std::optional<Frame>(Frame{Place::Classes, 0})
                                       : std::nullopt;
            case Place::Classes: {
                // try_emplace leaves an existing slot alone, so a repeated name keeps its first
                // place. With classes A, B, A the slots are 0, 1 and 0 again: the second A
                // overwrites Read[0], and the order stays A, B.
                const auto [slot, added] = ClassSlots.try_emplace(Key, Read.size());
                if (added) {
                    Read.emplace_back();
                } else {
                    // A fresh object also drops the flags and members of the earlier class, so an
                    // error in a class that was replaced is not reported.
                    Read[slot->second] = ReadClass();
                }
                // Taken only after emplace_back, which may move the elements and leave an earlier
                // reference dangling.
                ReadClass& read = Read[slot->second];
                read.Class.Name = Key;
                read.IsObject = kind == Kind::Object;
                return read.IsObject ? std::optional<Frame>(Frame{Place::Class, slot->second})
                                     : std::nullopt;
            }
            case Place::Class: {
                ReadClass& read = Read[top.Class];
                if (Key == "superclasses") {
                    read.HasSuperClasses = true;
                    read.SuperClassesIsArray = kind == Kind::Array;
                    // Reset along with the list, so that a repeated "superclasses" is judged by
                    // its last value alone.
                    read.SuperClassesAreStrings = true;
                    read.Class.SuperClasses.clear();
                    return read.SuperClassesIsArray
                               ? std::optional<Frame>(Frame{Place::SuperClasses, top.Class})
                               : std::nullopt;
                }
                if (Key == "attributes") {
                    read.HasAttributes = true;
                    read.AttributesIsObject = kind == Kind::Object;
                    // The list, its flags and the slots describe the same attributes and are
                    // cleared as one; clearing only some would let a slot index beyond the
                    // vectors.
                    read.Class.Attributes.clear();
                    read.AttributeIsString.clear();
                    AttributeSlots = {};
                    return read.AttributesIsObject
                               ? std::optional<Frame>(Frame{Place::Attributes, top.Class})
                               : std::nullopt;
                }
                // Only the first name is kept, as FromJson stops at the first one it meets. If the
                // value is a container, the empty result makes Take skip it.
                if (!read.UnknownMember) {
                    read.UnknownMember = Key;
                }
                return std::nullopt;
            }
            case Place::SuperClasses: {
                ReadClass& read = Read[top.Class];
                if (kind == Kind::String) {
                    read.Class.SuperClasses.push_back(std::move(*text));
                } else {
                    // Nothing is stored for this element; the flag makes Classes() throw, so the
                    // shortened list is not returned. A nested container is skipped by Take.
                    read.SuperClassesAreStrings = false;
                }
                return std::nullopt;
            }
            case Place::Attributes: {
                ReadClass& read = Read[top.Class];
                const auto [slot, added] =
                    AttributeSlots.try_emplace(Key, read.Class.Attributes.size());
                // A new attribute gets its entry in both vectors at once, which keeps them the
                // same length. For "x":1 followed by "x":"B", slot 0 is first marked false and
                // then true with "B", so the text is valid.
                if (added) {
                    read.Class.Attributes.emplace_back(Key, std::string());
                    read.AttributeIsString.push_back(false);
                }
                const bool is_string = kind == Kind::String;
                read.AttributeIsString[slot->second] = is_string;
                read.Class.Attributes[slot->second].second =
                    is_string ? std::move(*text) : std::string();
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::vector<Frame> Frames;     // never deeper than an attribute's value
    std::size_t SkippedDepth = 0;  // inside a container that the model does not read
    std::string Key;               // of the member whose value comes next
    bool DocumentIsObject = false;
    bool HasClasses = false;
    bool ClassesIsObject = false;
    std::vector<ReadClass> Read;
    // Exact names, case included, so "Order" and "ORDER" are two classes here.
    std::unordered_map<std::string, std::size_t> ClassSlots;      // exact name -> index in Read
    std::unordered_map<std::string, std::size_t> AttributeSlots;  // of the attributes being read
};

// The result of sax_parse needs no check: the handlers return true throughout, and a syntax error
// leaves as an exception from parse_error. Errors of the model follow as std::invalid_argument
// from Classes(), after the whole text has been parsed.
template <class Input>
std::vector<ModelClass> ReadClasses(Input&& input) {
    ModelReader reader;
    Json::sax_parse(std::forward<Input>(input), &reader);
    return std::move(reader).Classes();
}

}  // namespace

// Must fold exactly as FoldedEqual does: names that compare equal have to hash alike, or a lookup
// would search the wrong bucket.
std::size_t ClassModel::FoldedHash::operator()(std::string_view name) const noexcept {
    // FNV-1a over the folded bytes.
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
        // The cast keeps a byte above 127 from being sign-extended, which would flip the upper
        // bits of the hash as well.
        hash ^= static_cast<unsigned char>(FoldAscii(c));
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

bool ClassModel::FoldedEqual::operator()(std::string_view left,
                                         std::string_view right) const noexcept {
    // Folding replaces one byte by one byte, so names of different lengths cannot be equal. This
    // also keeps the index into right within bounds.
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (FoldAscii(left[index]) != FoldAscii(right[index])) {
            return false;
        }
    }
    return true;
}

// Hashes through the view overload, so that a stored key and a view of the same class and name
// give the same value. FindAttribute depends on this when it searches by view.
std::size_t ClassModel::AttributeHash::operator()(const AttributeKey& key) const noexcept {
    return (*this)(AttributeView{key.Class, key.Name});
}

std::size_t ClassModel::AttributeHash::operator()(const AttributeView& key) const noexcept {
    // Mixing in the class index spreads an attribute name that many classes declare; with the name
    // alone, all those entries would collide. Class 0 adds nothing, which is harmless.
    return FoldedHash()(key.Name) ^ (key.Class * 0x9E3779B97F4A7C15ULL);
}

// Takes ownership of the classes and builds both lookup tables over them. The tables hold
// positions in Classes and in each Attributes vector, so neither vector may be reordered or
// shortened afterwards.
ClassModel ClassModel::FromClasses(std::vector<ModelClass> classes) {
    ClassModel model;
    model.Classes = std::move(classes);
    std::size_t attributes = 0;
    for (const ModelClass& model_class : model.Classes) {
        attributes += model_class.Attributes.size();
    }
    model.ClassIndex.reserve(model.Classes.size());
    model.AttributeIndex.reserve(attributes);
    for (std::size_t index = 0; index < model.Classes.size(); ++index) {
        const ModelClass& model_class = model.Classes[index];
        // The first entry wins when the index takes two names as equal. The later class stays in
        // Classes but is not reached by its name; the same holds for attributes below.
        model.ClassIndex.try_emplace(model_class.Name, index);
        for (std::size_t attribute = 0; attribute < model_class.Attributes.size(); ++attribute) {
            model.AttributeIndex.try_emplace(
                AttributeKey{index, model_class.Attributes[attribute].first}, attribute);
        }
    }
    return model;
}

ClassModel ClassModel::FromJsonText(std::istream& text) {
    return FromClasses(ReadClasses(text));
}

ClassModel ClassModel::FromJsonText(std::string_view text) {
    return FromClasses(ReadClasses(text));
}

// Builds the model from a document already parsed. Its checks run class by class in the order that
// ModelReader::Classes() repeats, so a change to one must be made in both.
ClassModel ClassModel::FromJson(const nlohmann::ordered_json& document) {
    // The order matters: operator[] on a const document requires the member to exist, so contains
    // has to come first. The same guard stands before each member access below.
    if (!document.is_object() || !document.contains("classes") ||
        !document["classes"].is_object()) {
        throw std::invalid_argument("the document must be an object with an object \"classes\"");
    }
    std::vector<ModelClass> classes;
    for (const auto& [name, entry] : document["classes"].items()) {
        if (!entry.is_object()) {
            throw std::invalid_argument("class \"" + name + "\" must be an object");
        }
        ModelClass model_class;
        model_class.Name = name;
        if (entry.contains("superclasses")) {
            const auto& superclasses = entry["superclasses"];
            if (!superclasses.is_array()) {
                throw std::invalid_argument("\"superclasses\" of class \"" + name +
                                            "\" must be an array");
            }
            for (const auto& superclass : superclasses) {
                if (!superclass.is_string()) {
                    throw std::invalid_argument("\"superclasses\" of class \"" + name +
                                                "\" must hold strings");
                }
                model_class.SuperClasses.push_back(superclass.get<std::string>());
            }
        }
        if (entry.contains("attributes")) {
            const auto& attributes = entry["attributes"];
            if (!attributes.is_object()) {
                throw std::invalid_argument("\"attributes\" of class \"" + name +
                                            "\" must be an object");
            }
            for (const auto& [attribute, value_class] : attributes.items()) {
                if (!value_class.is_string()) {
                    // The message is built once, as the throw leaves the loop.
                    // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                    throw std::invalid_argument("attribute \"" + attribute + "\" of class \"" +
                                                name + "\" must name its value class as a string");
                }
                model_class.Attributes.emplace_back(attribute, value_class.get<std::string>());
            }
        }
        // Runs after the known members have been checked, so their errors take precedence over an
        // unknown name.
        for (const auto& [key, ignored] : entry.items()) {
            if (key != "superclasses" && key != "attributes") {
                // The message is built once, as the throw leaves the loop.
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                throw std::invalid_argument("class \"" + name + "\" has an unknown member \"" +
                                            key + "\"");
            }
        }
        classes.push_back(std::move(model_class));
    }
    return FromClasses(std::move(classes));
}

std::optional<std::size_t> ClassModel::IndexOf(std::string_view name) const {
    const auto found = ClassIndex.find(name);
    return found != ClassIndex.end() ? std::optional<std::size_t>(found->second) : std::nullopt;
}

// Returns null for an unknown name. The pointer is into Classes, so it is valid only as long as
// the model lives and its classes stay in place.
const ModelClass* ClassModel::Find(const std::string& name) const {
    const std::optional<std::size_t> index = IndexOf(name);
    return index ? &Classes[*index] : nullptr;
}

// Looks in the class itself first, then in its superclasses, so a class's own declaration hides an
// inherited one. value_class is written only when the result is true, and may then be empty, if
// the model gives "" as the value class.
bool ClassModel::FindAttribute(const std::string& class_name, const std::string& attribute,
                               std::string& value_class) const {
    // Depth-first over the superclass graph with an explicit stack, each class once, so that
    // cycles and deep hierarchies are harmless. The names on the stack are views of the
    // model's own strings (and of the caller's first one), which outlive the walk.
    std::unordered_set<std::size_t> visited;
    std::vector<std::string_view> pending = {class_name};
    while (!pending.empty()) {
        const std::string_view name = pending.back();
        pending.pop_back();
        const std::optional<std::size_t> index = IndexOf(name);
        // A superclass that the model does not define is passed over, not treated as an error. The
        // index is tested first because the insert dereferences it; the insert fails for a class
        // already seen, as when two superclasses share a base.
        if (!index || !visited.insert(*index).second) {
            continue;
        }
        const auto declared = AttributeIndex.find(AttributeView{*index, attribute});
        if (declared != AttributeIndex.end()) {
            value_class = Classes[*index].Attributes[declared->second].second;
            return true;
        }
        const std::vector<std::string>& superclasses = Classes[*index].SuperClasses;
        // Pushed in reverse so that the first superclass is popped first. For superclasses B, C
        // the stack holds C, B: B and everything above it are searched before C, so B's side wins
        // when both have the attribute.
        for (auto superclass = superclasses.rbegin(); superclass != superclasses.rend();
             ++superclass) {
            pending.emplace_back(*superclass);
        }
    }
    return false;
}

// Gives the direct superclasses only, as a zero-based array of VARIANTs that hold BSTRs. The
// caller owns the array and must destroy it.
HRESULT STDMETHODCALLTYPE ModelHost::get_SuperClasses(BSTR strClassName, SAFEARRAY** SuperClasses) {
    if (SuperClasses == nullptr) {
        return E_POINTER;
    }
    *SuperClasses = nullptr;
    try {
        const ModelClass* model_class = Model.Find(Text(strClassName));
        std::vector<std::string> names;
        // An unknown class leaves the list empty, so the answer is S_OK with an array of no
        // elements, the same as for a class without superclasses.
        if (model_class != nullptr) {
            names = model_class->SuperClasses;
        }
        UniqueSafeArray array = UniqueSafeArray::Adopt(
            SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(names.size())));
        if (!array) {
            return E_OUTOFMEMORY;
        }
        for (LONG index = 0; index < static_cast<LONG>(names.size()); ++index) {
            UniqueBstr name(OleStringView(tq::Utf8ToUtf16(names[static_cast<std::size_t>(index)])));
            VARIANT element{};
            VariantInit(&element);
            // The VARIANT only borrows the string, which name still owns and frees at the end of
            // each pass. Calling VariantClear on the element would free it a second time.
            V_VT(&element) = VT_BSTR;
            V_BSTR(&element) = name.Get();
            // The array takes a copy of the element.
            HRESULT hr = SafeArrayPutElement(array.Get(), &index, &element);
            if (FAILED(hr)) {
                return hr;
            }
        }
        *SuperClasses = array.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Reports whether the class has the attribute, inherited ones included, and the attribute's value
// class. The index argument plays no part in the answer.
HRESULT STDMETHODCALLTYPE ModelHost::ValidateAttribute(BSTR strClassName, BSTR strAttribute,
                                                       BSTR /*strIndex*/, VARIANT_BOOL* pbIsValid,
                                                       BSTR* strReturnClass) {
    if (pbIsValid == nullptr || strReturnClass == nullptr) {
        return E_POINTER;
    }
    try {
        std::string value_class;
        // An unknown class or attribute is an ordinary answer: VARIANT_FALSE with an empty class
        // name and S_OK. An empty name can also come with VARIANT_TRUE, so callers must test the
        // flag, not the string. The detached BSTR is the caller's to free.
        bool found = Model.FindAttribute(Text(strClassName), Text(strAttribute), value_class);
        *pbIsValid = found ? VARIANT_TRUE : VARIANT_FALSE;
        *strReturnClass =
            UniqueBstr(OleStringView(tq::Utf8ToUtf16(found ? value_class : std::string())))
                .Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
