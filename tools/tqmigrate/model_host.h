// The host callback of tqmigrate: the class model of a JSON file answers the service's questions.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/implements.h>

struct ModelClass {
    std::string Name;
    std::vector<std::string> SuperClasses;
    std::vector<std::pair<std::string, std::string>> Attributes;  // name, value class
};

// {"classes": {"A": {"superclasses": ["S1"], "attributes": {"Items": "Element"}}}}; class and
// attribute names are looked up ignoring ASCII letter case. Of two classes (or two attributes
// of a class) whose names differ only in letter case, the first in the document answers; a
// member repeated with exactly the same name keeps its first place and its last value, as the
// JSON reader keeps it.
class ClassModel {
  public:
    ClassModel() = default;

    // All three throw std::invalid_argument saying what is wrong with the model. The text is read
    // in one pass without a document tree, so that a model of many classes reads in time linear in
    // its size; its JSON errors come as nlohmann::json::parse_error (or out_of_range), the very
    // ones that nlohmann::ordered_json::parse gives for the same text.
    static ClassModel FromJson(const nlohmann::ordered_json& document);
    static ClassModel FromJsonText(std::istream& text);
    static ClassModel FromJsonText(std::string_view text);

    const ModelClass* Find(const std::string& name) const;
    // Every class, in the document's order.
    const std::vector<ModelClass>& AllClasses() const noexcept { return Classes; }
    // The value class of the first declaration of the attribute met depth-first: the class
    // itself, then each superclass with all of its ancestors before the next, each class once.
    bool FindAttribute(const std::string& class_name, const std::string& attribute,
                       std::string& value_class) const;

    // Hashes and compares names with ASCII letter case folded; transparent, so that a lookup
    // by a view of a name needs no copy of it.
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view left, std::string_view right) const noexcept;
    };
    // An attribute of the class at an index of Classes.
    struct AttributeKey {
        std::size_t Class;
        std::string Name;
    };
    struct AttributeView {
        std::size_t Class;
        std::string_view Name;
    };
    struct AttributeHash {
        using is_transparent = void;
        std::size_t operator()(const AttributeKey& key) const noexcept;
        std::size_t operator()(const AttributeView& key) const noexcept;
    };
    struct AttributeEqual {
        using is_transparent = void;
        template <class Left, class Right>
        bool operator()(const Left& left, const Right& right) const noexcept {
            return left.Class == right.Class && FoldedEqual()(left.Name, right.Name);
        }
    };

  private:
    static ClassModel FromClasses(std::vector<ModelClass> classes);

    std::optional<std::size_t> IndexOf(std::string_view name) const;

    std::vector<ModelClass> Classes;
    // The index in Classes of the first class of each folded name.
    std::unordered_map<std::string, std::size_t, FoldedHash, FoldedEqual> ClassIndex;
    // The index in its class's Attributes of the first declaration of each folded name.
    std::unordered_map<AttributeKey, std::size_t, AttributeHash, AttributeEqual> AttributeIndex;
};

class ModelHost final : public tq::Implements<ModelHost, ITQMigrationCB> {
  public:
    explicit ModelHost(ClassModel model) : Model(std::move(model)) {}

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override;
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute, BSTR strIndex,
                                                VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override;

  private:
    ClassModel Model;
};
