// CHostClassModel: the engine's class model answered by the host's ITQMigrationCB. The one
// place where the host's strings and arrays are converted to and from the engine's names.
#pragma once

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>

#include "classmapping/class_model.h"

namespace tq {

class CHostClassModel final : public ClassModel {
  public:
    // The host must stay referenced for as long as the model is used.
    explicit CHostClassModel(ITQMigrationCB* host) noexcept : Host(host) {}

    SuperClassesAnswer SuperClasses(const CNameString& class_name) override;
    AttributeAnswer ValidateAttribute(const CNameString& class_name, const CNameString& attribute,
                                      const CNameString& index, AttributeFlag flag) override;

  private:
    // The host's text of a name: the string it last returned as a value class when the name is
    // that class (a walk asks about the class each step led to), else a new string in `made`.
    BSTR TextOf(const CNameString& name, const UniqueBstr& reused, UniqueBstr& made) const;

    ITQMigrationCB* Host;
    UniqueBstr LastValueClass;  // what the host last returned, passed back as the next class
    UniqueBstr EmptyText;       // the empty index, made once
};

}  // namespace tq
