// The description of the component's type library: the library, both interfaces and the two
// classes. On Windows the library itself is compiled from TQMigrationSvcs.idl and embedded;
// a test proves that library equal to this description.
#pragma once

#include <tqplatform/typelib_description.h>

namespace tq {

const tq::typelib::TypeLibraryDescription& ComponentTypeLibrary() noexcept;

}  // namespace tq
