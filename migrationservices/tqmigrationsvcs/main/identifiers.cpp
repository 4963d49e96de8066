// The identifiers of the migration services type library.
#include <tqmigrationsvcs/TQMigrationSvcs.h>

namespace {

// The identifiers differ in their first group alone, so each caller must pass a value no other one
// uses.
constexpr GUID MakeIdentifier(DWORD first_group) {
    return GUID{first_group, 0x7A3C, 0x4E51, {0x9B, 0x2D, 0x6F, 0x0C, 0x41, 0xE8, 0xA5, 0xD7}};
}

}  // namespace

extern "C" {
// Clients compile these values in and find the component by them, so changing one breaks existing
// hosts.
const GUID LIBID_TQMigrationSvcs = MakeIdentifier(0x38000000);
const IID IID_ITQMigrationSvcs = MakeIdentifier(0x38000101);
const IID IID_ITQMigrationCB = MakeIdentifier(0x38000102);
const IID IID_ITQMigrationSvcs2 = MakeIdentifier(0x38000103);
const IID IID_ITQMigrationProgress = MakeIdentifier(0x38000104);
const CLSID CLSID_TQMigrationSvcs = MakeIdentifier(0x38000201);
const CLSID CLSID_TQMigrationCBDummy = MakeIdentifier(0x38000202);
}
