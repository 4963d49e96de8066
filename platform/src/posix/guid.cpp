// The published interface identifiers and the registry text form of GUIDs.
#include "tqplatform/automation.h"
#include "tqplatform/oletext.h"

#include <optional>

extern "C" {
const GUID GUID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
const IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_IErrorRecords = {
    0x0C733A67, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
}

namespace {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" without its terminator.
constexpr int kGuidTextLength = 38;
// Where each of the 16 bytes, in the order Data1..Data4 are written, starts in the text.
constexpr int kByteOffsets[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
constexpr int kDashOffsets[4] = {9, 14, 19, 24};

void GuidBytes(REFGUID guid, BYTE (&bytes)[16]) {
    for (int index = 0; index < 4; ++index) {
        bytes[index] = static_cast<BYTE>(guid.Data1 >> (24 - 8 * index));
    }
    bytes[4] = static_cast<BYTE>(guid.Data2 >> 8);
    bytes[5] = static_cast<BYTE>(guid.Data2);
    bytes[6] = static_cast<BYTE>(guid.Data3 >> 8);
    bytes[7] = static_cast<BYTE>(guid.Data3);
    for (int index = 0; index < 8; ++index) {
        bytes[8 + index] = guid.Data4[index];
    }
}

int HexValue(OLECHAR ch) {
    if (ch >= u'0' && ch <= u'9') {
        return ch - u'0';
    }
    if (ch >= u'A' && ch <= u'F') {
        return ch - u'A' + 10;
    }
    if (ch >= u'a' && ch <= u'f') {
        return ch - u'a' + 10;
    }
    return -1;
}

std::optional<GUID> ParseGuid(LPCOLESTR text) {
    for (int index = 0; index < kGuidTextLength; ++index) {
        if (text[index] == 0) {
            return std::nullopt;
        }
    }
    if (text[0] != u'{' || text[kGuidTextLength - 1] != u'}' || text[kGuidTextLength] != 0) {
        return std::nullopt;
    }
    for (int offset : kDashOffsets) {
        if (text[offset] != u'-') {
            return std::nullopt;
        }
    }
    BYTE bytes[16];
    for (int index = 0; index < 16; ++index) {
        int high = HexValue(text[kByteOffsets[index]]);
        int low = HexValue(text[kByteOffsets[index] + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[index] = static_cast<BYTE>(high * 16 + low);
    }
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                 static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    for (int index = 0; index < 8; ++index) {
        guid.Data4[index] = bytes[8 + index];
    }
    return guid;
}

}  // namespace

STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < kGuidTextLength + 1) {
        return 0;
    }
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    BYTE bytes[16];
    GuidBytes(rguid, bytes);
    lpsz[0] = u'{';
    for (int offset : kDashOffsets) {
        lpsz[offset] = u'-';
    }
    for (int index = 0; index < 16; ++index) {
        lpsz[kByteOffsets[index]] = kDigits[bytes[index] >> 4];
        lpsz[kByteOffsets[index] + 1] = kDigits[bytes[index] & 0x0F];
    }
    lpsz[kGuidTextLength - 1] = u'}';
    lpsz[kGuidTextLength] = 0;
    return kGuidTextLength + 1;
}

// There is no registry of class names here, so text that is not a GUID is never a class.
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (pclsid == nullptr) {
        return E_INVALIDARG;
    }
    if (lpsz == nullptr) {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    std::optional<GUID> parsed = ParseGuid(lpsz);
    if (!parsed) {
        return CO_E_CLASSSTRING;
    }
    *pclsid = *parsed;
    return S_OK;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (lpiid == nullptr) {
        return E_INVALIDARG;
    }
    if (lpsz == nullptr) {
        *lpiid = GUID_NULL;
        return S_OK;
    }
    // Text of the wrong length is a bad argument; text of the right length that does not
    // read as a GUID is a bad interface identifier.
    std::optional<GUID> parsed = ParseGuid(lpsz);
    if (!parsed) {
        return tq::OleLength(lpsz) == static_cast<std::size_t>(kGuidTextLength) ? CO_E_IIDSTRING
                                                                                : E_INVALIDARG;
    }
    *lpiid = *parsed;
    return S_OK;
}
