// The host callback of tqmigrate: the class model of a JSON file answers the service's questions.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/implements.h>

struct ModelClass {
    std::string Name;
    std::vector<std::string> SuperClasses;
    std::vector<std::pair<std::string, std::string>> Attributes;  // name, value class
};

// {"classes": {"A": {"superclasses": ["S1"], "attributes": {"Items": "Element"}}}}; class and
// attribute names are looked up ignoring ASCII letter case.
class ClassModel {
  public:
    // Throws std::invalid_argument saying what is wrong with the document.
    static ClassModel FromJson(const nlohmann::ordered_json& document);

    const ModelClass* Find(const std::string& name) const;
    // Every class, in the document's order.
    const std::vector<ModelClass>& AllClasses() const noexcept { return Classes; }
    // The value class of the first declaration of the attribute met depth-first: the class
    // itself, then each superclass with all of its ancestors before the next, each class once.
    bool FindAttribute(const std::string& class_name, const std::string& attribute,
                       std::string& value_class) const;

  private:
    std::vector<ModelClass> Classes;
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
