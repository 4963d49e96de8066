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

#include "test_support.h"

namespace tq::test {

// Answers get_SuperClasses and ValidateAttribute from its model. Strings it hands out are
// allocated afresh on every call; the service must free each one, which the sanitizer build's
// leak check enforces. Its output arguments must arrive empty: a string or array already in
// one would be lost when the host writes its answer, so the fake fails the test instead.
class FakeHost final : public Counting<ITQMigrationCB> {
  public:
    enum class Method { SuperClasses, ValidateAttribute };
    enum class ArrayForm { Variant, Bstr };

    struct Attribute {
        std::string ValueClass;  // empty: the host returns no class
        VARIANT_BOOL Answer = VARIANT_TRUE;
    };

    // The superclasses of a class, in the host's order; a class without an entry has none.
    void SetSuperClasses(const std::string& class_name, std::vector<std::string> superclasses) {
        superclasses_[class_name] = std::move(superclasses);
    }
    // Superclasses computed from the class name, for models without end.
    void SetSuperClassRule(std::function<std::vector<std::string>(const std::string&)> rule) {
        superclass_rule_ = std::move(rule);
    }
    // An array of the test's own making for one class (null, other shapes or element types).
    void SetSuperClassArray(const std::string& class_name, std::function<SAFEARRAY*()> make) {
        superclass_arrays_[class_name] = std::move(make);
    }
    void SetArrayForm(ArrayForm form) { array_form_ = form; }

    // An attribute of a class, with the class of its value and the flag the host answers.
    void SetAttribute(const std::string& class_name, const std::string& attribute,
                      const std::string& value_class, VARIANT_BOOL answer = VARIANT_TRUE) {
        attributes_[{class_name, attribute}] = Attribute{value_class, answer};
    }

    // The call_number-th call (from 1) of the method fails with the code, after making a
    // foreign error with the description current. With write_outputs the call also hands out
    // what it would have answered.
    void FailCall(Method method, int call_number, HRESULT code, const std::string& description,
                  bool write_outputs = false) {
        failures_[{method, call_number}] = Failure{code, description, write_outputs};
    }

    // Every call so far, in order: "SuperClasses(A)" or "ValidateAttribute(A,Item,1,0)", the
    // last field being the flag passed in; a null string reads as <null>.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    int CallCount(Method method) const {
        auto found = counts_.find(method);
        return found == counts_.end() ? 0 : found->second;
    }

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override {
        const std::string class_name = Text(strClassName);
        calls_.push_back("SuperClasses(" + class_name + ")");
        const int number = ++counts_[Method::SuperClasses];
        if (SuperClasses == nullptr) {
            ADD_FAILURE() << "get_SuperClasses without an output";
            return E_POINTER;
        }
        if (*SuperClasses != nullptr) {
            ADD_FAILURE() << "get_SuperClasses output not empty on entry";
        }
        const Failure* failure = FailureFor(Method::SuperClasses, number);
        if (failure == nullptr || failure->WriteOutputs) {
            *SuperClasses = MakeSuperClasses(class_name);
        }
        return Fail(failure);
    }

    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute, BSTR strIndex,
                                                VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override {
        const std::string class_name = Text(strClassName);
        const std::string attribute = Text(strAttribute);
        if (pbIsValid == nullptr || strReturnClass == nullptr) {
            ADD_FAILURE() << "ValidateAttribute without an output";
            return E_POINTER;
        }
        calls_.push_back("ValidateAttribute(" + class_name + "," + attribute + "," +
                         Text(strIndex) + "," + std::to_string(*pbIsValid) + ")");
        const int number = ++counts_[Method::ValidateAttribute];
        if (*strReturnClass != nullptr) {
            ADD_FAILURE() << "ValidateAttribute output not empty on entry";
        }
        const Failure* failure = FailureFor(Method::ValidateAttribute, number);
        if (failure == nullptr || failure->WriteOutputs) {
            auto found = attributes_.find({class_name, attribute});
            if (found == attributes_.end()) {
                *pbIsValid = VARIANT_FALSE;
            } else {
                *pbIsValid = found->second.Answer;
                if (!found->second.ValueClass.empty()) {
                    *strReturnClass = MakeBstr(found->second.ValueClass).Detach();
                }
            }
        }
        return Fail(failure);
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
    struct Failure {
        HRESULT Code;
        std::string Description;
        bool WriteOutputs;
    };

    static std::string Text(BSTR text) { return text == nullptr ? "<null>" : Utf8(text); }

    const Failure* FailureFor(Method method, int number) const {
        auto found = failures_.find({method, number});
        return found == failures_.end() ? nullptr : &found->second;
    }

    static HRESULT Fail(const Failure* failure) {
        if (failure == nullptr) {
            return S_OK;
        }
        const OleString description = Utf8ToUtf16(failure->Description);
        SetForeignError(description.c_str(), OLESTR("Host"));
        return failure->Code;
    }

    SAFEARRAY* MakeSuperClasses(const std::string& class_name) const {
        if (auto made = superclass_arrays_.find(class_name); made != superclass_arrays_.end()) {
            return made->second();
        }
        if (auto found = superclasses_.find(class_name); found != superclasses_.end()) {
            return MakeNameArray(found->second, array_form_);
        }
        if (superclass_rule_) {
            return MakeNameArray(superclass_rule_(class_name), array_form_);
        }
        return MakeNameArray({}, array_form_);
    }

    std::map<std::string, std::vector<std::string>> superclasses_;
    std::map<std::string, std::function<SAFEARRAY*()>> superclass_arrays_;
    std::function<std::vector<std::string>(const std::string&)> superclass_rule_;
    ArrayForm array_form_ = ArrayForm::Variant;
    std::map<std::pair<std::string, std::string>, Attribute> attributes_;
    std::map<std::pair<Method, int>, Failure> failures_;
    std::map<Method, int> counts_;
    std::vector<std::string> calls_;
};

}  // namespace tq::test
