// FakeClassModel: a scriptable class model for the engine, with injected failures and a log of
// every call it receives; FakeHost answers the host's callback interface from the same tables.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classmapping/class_model.h"
#include "classmapping/host_checks.h"
#include "diagnostics/method_frame.h"
#include "names.h"
#include "test_support.h"

namespace tq::test {

class FakeClassModel final : public ClassModel {
  public:
    enum class Method { SuperClasses, ValidateAttribute };

    struct Attribute {
        std::string ValueClass;  // empty: no class is returned
        AttributeFlag Answer = kAttributeAccepted;
    };
    struct Failure {
        HRESULT Code;
        std::string Description;
        bool WriteOutputs;  // the failing call still hands out what it would have answered
    };

    // The superclasses of a class, in the host's order; a class without an entry has none.
    void SetSuperClasses(const std::string& class_name, std::vector<std::string> superclasses) {
        superclasses_[class_name] = std::move(superclasses);
    }
    // Superclasses computed from the class name, for models without end.
    void SetSuperClassRule(std::function<std::vector<std::string>(const std::string&)> rule) {
        superclass_rule_ = std::move(rule);
    }
    // An attribute of a class, with the class of its value and the flag the host answers.
    void SetAttribute(const std::string& class_name, const std::string& attribute,
                      const std::string& value_class, AttributeFlag answer = kAttributeAccepted) {
        attributes_[{class_name, attribute}] = Attribute{value_class, answer};
    }
    // The call_number-th call (from 1) of the method fails with the code, after making a
    // foreign error with the description current.
    void FailCall(Method method, int call_number, HRESULT code, const std::string& description,
                  bool write_outputs = false) {
        failures_[{method, call_number}] = Failure{code, description, write_outputs};
    }

    // Every call so far, in order: "SuperClasses(A)" or "ValidateAttribute(A,Item,1,0)", the
    // last field being the flag passed in; an absent name reads as <null>.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    int CallCount(Method method) const {
        auto found = counts_.find(method);
        return found == counts_.end() ? 0 : found->second;
    }

    // The shared steps of both fakes: the call is logged and counted, and its failure, if one
    // was injected, returned.
    const Failure* RecordCall(Method method, std::string line) {
        calls_.push_back(std::move(line));
        const int number = ++counts_[method];
        auto found = failures_.find({method, number});
        return found == failures_.end() ? nullptr : &found->second;
    }
    // The names the model gives as the superclasses of a class.
    std::vector<std::string> SuperClassNames(const std::string& class_name) const {
        if (auto found = superclasses_.find(class_name); found != superclasses_.end()) {
            return found->second;
        }
        return superclass_rule_ ? superclass_rule_(class_name) : std::vector<std::string>{};
    }
    const Attribute* FindAttribute(const std::string& class_name,
                                   const std::string& attribute) const {
        auto found = attributes_.find({class_name, attribute});
        return found == attributes_.end() ? nullptr : &found->second;
    }
    // Makes the failure's error current and returns its code; S_OK for no failure.
    static HRESULT Fail(const Failure* failure) {
        if (failure == nullptr) {
            return S_OK;
        }
        const OleString description = Utf8ToUtf16(failure->Description);
        SetForeignError(description.c_str(), OLESTR("Host"));
        return failure->Code;
    }

    SuperClassesAnswer SuperClasses(const CNameString& class_name) override {
        const std::string name = LogText(class_name);
        const Failure* failure = RecordCall(Method::SuperClasses, "SuperClasses(" + name + ")");
        SuperClassesAnswer answer;
        if (failure == nullptr) {
            for (const std::string& superclass : SuperClassNames(name)) {
                answer.Names.emplace_back(OleStringView(Utf8ToUtf16(superclass)));
            }
        }
        answer.Result = Fail(failure);
        return answer;
    }

    AttributeAnswer ValidateAttribute(const CNameString& class_name, const CNameString& attribute,
                                      const CNameString& index, AttributeFlag flag) override {
        const std::string class_text = LogText(class_name);
        const std::string attribute_text = LogText(attribute);
        const Failure* failure = RecordCall(
            Method::ValidateAttribute, "ValidateAttribute(" + class_text + "," + attribute_text +
                                           "," + LogText(index) + "," + std::to_string(flag) + ")");
        AttributeAnswer answer;
        answer.Flag = flag;
        if (failure == nullptr || failure->WriteOutputs) {
            const Attribute* found = FindAttribute(class_text, attribute_text);
            answer.Flag = found == nullptr ? kAttributeRefused : found->Answer;
            if (found != nullptr && !found->ValueClass.empty()) {
                answer.ValueClass = CNameString(OleStringView(Utf8ToUtf16(found->ValueClass)));
            }
        }
        answer.Result = Fail(failure);
        return answer;
    }

    static std::string LogText(const CNameString& name) {
        return name.IsAbsent() ? "<null>" : Utf16ToUtf8(name.View());
    }

  private:
    std::map<std::string, std::vector<std::string>> superclasses_;
    std::function<std::vector<std::string>(const std::string&)> superclass_rule_;
    std::map<std::pair<std::string, std::string>, Attribute> attributes_;
    std::map<std::pair<Method, int>, Failure> failures_;
    std::map<Method, int> counts_;
    std::vector<std::string> calls_;
};

// ReadSuperClasses inside a frame, as the queries call it: the names, or the frame's result.
struct SuperClassesRead {
    HRESULT Result = S_OK;
    std::vector<std::string> Names;
};

inline SuperClassesRead ReadSuperClassesInFrame(ClassModel* model, const OLECHAR* class_name) {
    SuperClassesRead read;
    read.Result =
        RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
            for (const CNameString& name : ReadSuperClasses(record, model, Name(class_name))) {
                read.Names.push_back(Text(name));
            }
        });
    return read;
}

}  // namespace tq::test
