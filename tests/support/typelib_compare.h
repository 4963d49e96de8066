// Checks a type library, item by item, against the plain-data description it should match:
// on POSIX the platform layer's library served from that description, on Windows the library
// compiled from IDL, so that one description is proved to be what both targets hand out.
#pragma once

#include <tqplatform/automation.h>
#include <tqplatform/typelib_description.h>

namespace tq::test {

// Every difference is one gtest failure naming the type and function it was found in. The
// dispatch side of a dual interface is checked as the platform presents it: the inherited
// functions first, the [retval] parameter as the result, FUNC_DISPATCH.
void ExpectLibraryMatches(ITypeLib* library, const typelib::TypeLibraryDescription& outline);

}  // namespace tq::test
