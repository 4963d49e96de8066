// Names as tests write them: one way to make a name from a literal in either encoding, and the
// readable form of a name that expectations compare.
#pragma once

#include <string>
#include <string_view>

#include <tqplatform/oletext.h>

#include "classmapping/name_string.h"

namespace tq::test {

// A null pointer is an absent name, as it is to CNameString.
inline CNameString Name(const OLECHAR* text) {
    return CNameString(text);
}

// UTF-8, for names that read better without OLESTR; always a present name.
inline CNameString Name(std::string_view utf8) {
    return CNameString(OleStringView(Utf8ToUtf16(utf8)));
}

// An absent name reads as <absent>, so that it differs from an empty one.
inline std::string Text(const CNameString& name) {
    return name.IsAbsent() ? "<absent>" : Utf16ToUtf8(name.View());
}

}  // namespace tq::test
