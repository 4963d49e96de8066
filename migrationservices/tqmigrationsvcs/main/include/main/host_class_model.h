// CHostClassModel: the engine's class model answered by the host's ITQMigrationCB. The one
// place where the host's strings and arrays are converted to and from the engine's names.
#pragma once

#include <tqmigrationsvcs/TQMigrationSvcs.h>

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
    ITQMigrationCB* Host;
};

}  // namespace tq
