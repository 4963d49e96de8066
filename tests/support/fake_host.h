// FakeHost: a scriptable host callback with a small class model, injected failures and a log
// of every call it receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/safearray.h>

#include "fake_class_model.h"
#include "test_support.h"

namespace tq::test {

// Answers get_SuperClasses and ValidateAttribute from a FakeClassModel's tables, with the
// same call log. Strings it hands out are allocated afresh on every call; the service must
// free each one, which the sanitizer build's leak check enforces. Its output arguments must
// arrive empty: a string or array already in one would be lost when the host writes its
// answer, so the fake fails the test instead.
class FakeHost final : public Counting<ITQMigrationCB> {
  public:
    using Method = FakeClassModel::Method;
    enum class ArrayForm { Variant, Bstr };

    void SetSuperClasses(const std::string& class_name, std::vector<std::string> superclasses) {
        model_.SetSuperClasses(class_name, std::move(superclasses));
    }
    void SetSuperClassRule(std::function<std::vector<std::string>(const std::string&)> rule) {
        model_.SetSuperClassRule(std::move(rule));
    }
    // An array of the test's own making for one class (null, other shapes or element types).
    void SetSuperClassArray(const std::string& class_name, std::function<SAFEARRAY*()> make) {
        superclass_arrays_[class_name] = std::move(make);
    }
    void SetArrayForm(ArrayForm form) { array_form_ = form; }
    void SetAttribute(const std::string& class_name, const std::string& attribute,
                      const std::string& value_class, VARIANT_BOOL answer = VARIANT_TRUE) {
        model_.SetAttribute(class_name, attribute, value_class, answer);
    }
    // With write_outputs the failing call also hands out what it would have answered.
    void FailCall(Method method, int call_number, HRESULT code, const std::string& description,
                  bool write_outputs = false) {
        model_.FailCall(method, call_number, code, description, write_outputs);
    }

    const std::vector<std::string>& Calls() const { return model_.Calls(); }
    void ClearCalls() { model_.ClearCalls(); }
    int CallCount(Method method) const { return model_.CallCount(method); }

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override {
        const std::string class_name = Utf8OrNull(strClassName);
        const FakeClassModel::Failure* failure =
            model_.RecordCall(Method::SuperClasses, "SuperClasses(" + class_name + ")");
        if (SuperClasses == nullptr) {
            ADD_FAILURE() << "get_SuperClasses without an output";
            return E_POINTER;
        }
        if (*SuperClasses != nullptr) {
            ADD_FAILURE() << "get_SuperClasses output not empty on entry";
        }
        if (failure == nullptr || failure->WriteOutputs) {
            *SuperClasses = MakeSuperClasses(class_name);
        }
        return FakeClassModel::Fail(failure);
    }

    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute, BSTR strIndex,
                                                VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override {
        const std::string class_name = Utf8OrNull(strClassName);
        const std::string attribute = Utf8OrNull(strAttribute);
        if (pbIsValid == nullptr || strReturnClass == nullptr) {
            ADD_FAILURE() << "ValidateAttribute without an output";
            return E_POINTER;
        }
        const FakeClassModel::Failure* failure =
            model_.RecordCall(Method::ValidateAttribute,
                              "ValidateAttribute(" + class_name + "," + attribute + "," +
                                  Utf8OrNull(strIndex) + "," + std::to_string(*pbIsValid) + ")");
        if (*strReturnClass != nullptr) {
            ADD_FAILURE() << "ValidateAttribute output not empty on entry";
        }
        if (failure == nullptr || failure->WriteOutputs) {
            const FakeClassModel::Attribute* found = model_.FindAttribute(class_name, attribute);
            if (found == nullptr) {
                *pbIsValid = VARIANT_FALSE;
            } else {
                *pbIsValid = found->Answer;
                if (!found->ValueClass.empty()) {
                    *strReturnClass = MakeBstr(found->ValueClass).Detach();
                }
            }
        }
        return FakeClassModel::Fail(failure);
    }

    // A one-dimensional array with lower bound 1 of the names, as VARIANTs or as strings.
    static SAFEARRAY* MakeNameArray(const std::vector<std::string>& names, ArrayForm form) {
        const auto count = static_cast<ULONG>(names.size());
        SAFEARRAY* array =
            SafeArrayCreateVector(form == ArrayForm::Bstr ? VT_BSTR : VT_VARIANT, 1, count);
        for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
            UniqueBstr name = MakeBstr(names[static_cast<std::size_t>(i)]);
            LONG index = i + 1;
            if (form == ArrayForm::Bstr) {
                SafeArrayPutElement(array, &index, name.Get());
            } else {
                VARIANT element;
                VariantInit(&element);
                V_VT(&element) = VT_BSTR;
                V_BSTR(&element) = name.Get();
                SafeArrayPutElement(array, &index, &element);
            }
        }
        return array;
    }

  private:
    SAFEARRAY* MakeSuperClasses(const std::string& class_name) const {
        if (auto made = superclass_arrays_.find(class_name); made != superclass_arrays_.end()) {
            return made->second();
        }
        return MakeNameArray(model_.SuperClassNames(class_name), array_form_);
    }

    FakeClassModel model_;
    std::map<std::string, std::function<SAFEARRAY*()>> superclass_arrays_;
    ArrayForm array_form_ = ArrayForm::Variant;
};

}  // namespace tq::test
