// The class model of tqmigrate as it was first written: every lookup a scan of the classes in
// the document's order, the superclass walk's visited classes a vector. Kept for the tests
// (and the benchmarks' comparison) as the plain statement of the answers that the indexed
// ClassModel and ModelHost must give.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/implements.h>
#include <tqplatform/oletext.h>
#include <tqplatform/safearray.h>

#include "model_host.h"

namespace tq::test::reference {

// Only the letters A to Z are folded, one byte at a time, so "Colour" equals "COLOUR" while any
// byte outside that range must match exactly, including those of a multi-byte UTF-8 character.
// Folding never changes a length, so the size test loses no match and keeps the indexing of right
// in range.
inline bool SameName(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        auto fold = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(left[index]) != fold(right[index])) {
            return false;
        }
    }
    return true;
}

// A null BSTR is read as the empty string. For others the length comes from SysStringLen, not from
// a search for a terminator, so an embedded null character stays part of the name.
inline std::string Text(BSTR text) {
    return tq::Utf16ToUtf8(text == nullptr ? OleStringView()
                                           : OleStringView(text, SysStringLen(text)));
}

// FromJson fills Classes in one pass and no later method changes it, so the pointers that Find
// returns stay good for as long as the model object itself stays in place. FindAttribute builds on
// Find, and ReferenceModelHost puts both behind the COM interface.
class ReferenceClassModel {
  public:
    // Shapes are checked as they are read and the first wrong one throws, which discards the model
    // built so far. The ordered_json type keeps the document's order, and Classes takes that order
    // over; Find depends on it.
    static ReferenceClassModel FromJson(const nlohmann::ordered_json& document) {
        // The tests run in this order because operator[] on a const object needs the key to exist;
        // contains must have said so first.
        if (!document.is_object() || !document.contains("classes") ||
            !document["classes"].is_object()) {
            throw std::invalid_argument(
                "the document must be an object with an object \"classes\"");
        }
        ReferenceClassModel model;
        for (const auto& [name, entry] : document["classes"].items()) {
            if (!entry.is_object()) {
                throw std::invalid_argument("class \"" + name + "\" must be an object");
            }
            ModelClass model_class;
            model_class.Name = name;
            // Both members are optional. A class written as {} is still stored, with no
            // superclasses and no attributes, and Find will return it.
            if (entry.contains("superclasses")) {
                const auto& superclasses = entry["superclasses"];
                if (!superclasses.is_array()) {
                    throw std::invalid_argument("\"superclasses\" of class \"" + name +
                                                "\" must be an array");
                }
                // The names are not looked up here: a superclass may be declared further down the
                // document or not at all. FindAttribute resolves them when it walks.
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
                // An empty value class is accepted, so "Colour": "" declares the attribute Colour
                // just as a named class would.
                for (const auto& [attribute, value_class] : attributes.items()) {
                    if (!value_class.is_string()) {
                        // The message is built once, as the throw leaves the loop.
                        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                        throw std::invalid_argument("attribute \"" + attribute + "\" of class \"" +
                                                    name +
                                                    "\" must name its value class as a string");
                    }
                    model_class.Attributes.emplace_back(attribute, value_class.get<std::string>());
                }
            }
            // A misspelt key such as "superclass" is refused here instead of being passed over,
            // which would have left the class without its superclasses and given no hint why.
            for (const auto& [key, ignored] : entry.items()) {
                if (key != "superclasses" && key != "attributes") {
                    // The message is built once, as the throw leaves the loop.
                    // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                    throw std::invalid_argument("class \"" + name + "\" has an unknown member \"" +
                                                key + "\"");
                }
            }
            model.Classes.push_back(std::move(model_class));
        }
        return model;
    }

    // Where the document holds two names that differ only in case, such as "Pump" and "PUMP", the
    // one written first answers for both. The result belongs to the model, and is null for an
    // unknown name.
    const ModelClass* Find(const std::string& name) const {
        for (const ModelClass& model_class : Classes) {
            if (SameName(model_class.Name, name)) {
                return &model_class;
            }
        }
        return nullptr;
    }

    const std::vector<ModelClass>& AllClasses() const noexcept { return Classes; }

    // Walks depth first with a stack of names. If A lists B and C, and B lists D, the classes are
    // tried in the order A, B, D, C, and the first declaration met wins. value_class is written
    // only when the result is true.
    bool FindAttribute(const std::string& class_name, const std::string& attribute,
                       std::string& value_class) const {
        // Holds the classes found, not the names asked for, so two spellings of one name count as
        // the same class.
        std::vector<const ModelClass*> visited;
        std::vector<std::string> pending = {class_name};
        while (!pending.empty()) {
            // The name is moved out before pop_back destroys the element it came from.
            std::string name = std::move(pending.back());
            pending.pop_back();
            const ModelClass* model_class = Find(name);
            // A superclass that the document does not declare ends only its own branch; names
            // still pending are tried as usual.
            if (model_class == nullptr) {
                continue;
            }
            // Keeps a cycle such as A to B to A from running forever, and has a class reached by
            // two paths examined once.
            bool seen = false;
            for (const ModelClass* done : visited) {
                seen = seen || done == model_class;
            }
            if (seen) {
                continue;
            }
            visited.push_back(model_class);
            // A class's own attributes are searched before its superclasses are pushed, so a
            // declaration in a subclass hides one of the same name higher up.
            for (const auto& [declared, declared_class] : model_class->Attributes) {
                if (SameName(declared, attribute)) {
                    value_class = declared_class;
                    return true;
                }
            }
            // The stack gives back the last name pushed, so pushing in reverse puts the first
            // listed superclass on top. For B and C, C is pushed first, and B with its whole
            // branch is finished before C.
            for (auto superclass = model_class->SuperClasses.rbegin();
                 superclass != model_class->SuperClasses.rend(); ++superclass) {
                pending.push_back(*superclass);
            }
        }
        return false;
    }

  private:
    std::vector<ModelClass> Classes;
};

// Each method turns its BSTR arguments into UTF-8, asks the model and turns the answer back into
// UTF-16 for the caller to own. A bad_alloc becomes E_OUTOFMEMORY, so that it does not leave
// through the COM call as a C++ exception.
class ReferenceModelHost final : public tq::Implements<ReferenceModelHost, ITQMigrationCB> {
  public:
    explicit ReferenceModelHost(ReferenceClassModel model) : Model(std::move(model)) {}

    // Gives the direct superclasses only, in the document's order and spelling. An unknown class
    // is no error: it answers S_OK with an empty array, just as a class without superclasses does.
    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override {
        if (SuperClasses == nullptr) {
            return E_POINTER;
        }
        *SuperClasses = nullptr;
        try {
            const ModelClass* model_class = Model.Find(Text(strClassName));
            std::vector<std::string> names;
            if (model_class != nullptr) {
                names = model_class->SuperClasses;
            }
            // A vector of zero elements is still created for an empty list, so success never hands
            // out a null array. The wrapper owns the array until Detach, and the early returns
            // leave the output null.
            UniqueSafeArray array = UniqueSafeArray::Adopt(
                SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(names.size())));
            if (!array) {
                return E_OUTOFMEMORY;
            }
            for (LONG index = 0; index < static_cast<LONG>(names.size()); ++index) {
                UniqueBstr name(
                    OleStringView(tq::Utf8ToUtf16(names[static_cast<std::size_t>(index)])));
                VARIANT element{};
                VariantInit(&element);
                // The variant only borrows the string that name owns. SafeArrayPutElement stores
                // its own copy, so element must not be cleared here: name frees the string at the
                // end of each pass.
                V_VT(&element) = VT_BSTR;
                V_BSTR(&element) = name.Get();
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

    // The index plays no part in the answer. An attribute that is not found is reported through
    // the flag with S_OK and an empty value class, not through a failing HRESULT.
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute,
                                                BSTR /*strIndex*/, VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override {
        if (pbIsValid == nullptr || strReturnClass == nullptr) {
            return E_POINTER;
        }
        try {
            std::string value_class;
            // The flag must come from found and not from the text, because a declared attribute
            // may have an empty value class.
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

  private:
    ReferenceClassModel Model;
};

}  // namespace tq::test::reference
