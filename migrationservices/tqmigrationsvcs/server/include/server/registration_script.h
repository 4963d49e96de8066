// The component's registration script (TQMigrationSvcs.rgs), as UTF-8 text. On Windows the
// same text is also the module's REGISTRY resource 205, for tools that read resources.
#pragma once

namespace tq {

const char* RegistrationScriptText() noexcept;

}  // namespace tq
