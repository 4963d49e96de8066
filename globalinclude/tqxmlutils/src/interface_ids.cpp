// The identifiers of the stream interfaces: one shared tail, told apart by the first group.
#include "tqxmlutils/tqxmlutils.h"

namespace {

constexpr IID MakeIdentifier(DWORD first_group) {
    return IID{first_group, 0xDFEC, 0x494A, {0x8D, 0x5C, 0x7F, 0xE1, 0xAA, 0xF2, 0x36, 0x1B}};
}

}  // namespace

extern "C" {
const IID IID_itqXMLWriter = MakeIdentifier(0x8B027601);
const IID IID_itqXMLFileWriter = MakeIdentifier(0x8B027602);
const IID IID_itqXMLFileReader = MakeIdentifier(0x8B027603);
}
