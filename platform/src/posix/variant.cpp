// VARIANT lifetime (init, clear, copy) and the conversions between VARIANT types.
#include "tqplatform/automation.h"

#include "plain_size.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// ----- Which types a VARIANT may hold -------------------------------------------------------

bool IsScalarType(VARTYPE vt) {
    switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Records are not served by this layer, so VT_RECORD counts as an unknown type.
bool IsValidVariantType(VARTYPE vt) {
    if ((vt & (VT_VECTOR | VT_RESERVED)) != 0) {
        return false;
    }
    auto base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
    if ((vt & (VT_ARRAY | VT_BYREF)) != 0) {
        return IsScalarType(base) || base == VT_VARIANT;
    }
    return IsScalarType(base) || base == VT_EMPTY || base == VT_NULL;
}

using tq::detail::PlainSize;

VARIANT EmptyVariant() {
    VARIANT value;
    VariantInit(&value);
    return value;
}

// A deep copy of a VARIANT that is not by reference, or a copy of the reference itself.
HRESULT CopyValue(VARIANT& target, const VARIANT& source) {
    target = source;
    VARTYPE vt = V_VT(&source);
    if ((vt & VT_BYREF) != 0) {
        return S_OK;
    }
    if ((vt & VT_ARRAY) != 0) {
        V_ARRAY(&target) = nullptr;
        HRESULT hr = SafeArrayCopy(V_ARRAY(&source), &V_ARRAY(&target));
        if (FAILED(hr)) {
            target = EmptyVariant();
        }
        return hr;
    }
    switch (vt) {
        case VT_BSTR:
            if (V_BSTR(&source) != nullptr) {
                // Copied by bytes: a byte string of odd length must keep its length.
                V_BSTR(&target) =
                    SysAllocStringByteLen(reinterpret_cast<const char*>(V_BSTR(&source)),
                                          SysStringByteLen(V_BSTR(&source)));
                if (V_BSTR(&target) == nullptr) {
                    target = EmptyVariant();
                    return E_OUTOFMEMORY;
                }
            }
            return S_OK;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (V_UNKNOWN(&source) != nullptr) {
                V_UNKNOWN(&source)->AddRef();
            }
            return S_OK;
        default:
            return S_OK;
    }
}

// The value a by-reference VARIANT points at, as a VARIANT that borrows what it holds: it
// must neither be cleared nor outlive the source.
HRESULT Dereference(const VARIANT& source, VARIANT& borrowed) {
    VARTYPE vt = V_VT(&source);
    if ((vt & VT_BYREF) == 0) {
        borrowed = source;
        return S_OK;
    }
    auto base = static_cast<VARTYPE>(vt & ~VT_BYREF);
    if (V_BYREF(&source) == nullptr) {
        return E_INVALIDARG;
    }
    borrowed = EmptyVariant();
    if (base == VT_VARIANT) {
        const VARIANT& inner = *V_VARIANTREF(&source);
        if ((V_VT(&inner) & VT_BYREF) != 0 || !IsValidVariantType(V_VT(&inner))) {
            return E_INVALIDARG;
        }
        borrowed = inner;
        return S_OK;
    }
    if ((base & VT_ARRAY) != 0) {
        V_ARRAY(&borrowed) = *V_ARRAYREF(&source);
    } else if (base == VT_DECIMAL) {
        // The DECIMAL covers the type field, so the type is written after it.
        V_DECIMAL(&borrowed) = *source.n1.n2.n3.pdecVal;
    } else if (base == VT_BSTR || base == VT_UNKNOWN || base == VT_DISPATCH) {
        std::memcpy(&V_BYREF(&borrowed), V_BYREF(&source), sizeof(void*));
    } else {
        std::memcpy(&borrowed.n1.n2.n3, V_BYREF(&source), PlainSize(base));
    }
    V_VT(&borrowed) = base;
    return S_OK;
}

// Replaces the destination with a value the caller owns, which is freed when that fails.
HRESULT Store(VARIANTARG* destination, VARIANT& owned) {
    HRESULT hr = VariantClear(destination);
    if (FAILED(hr)) {
        VariantClear(&owned);
        return hr;
    }
    *destination = owned;
    return S_OK;
}

// ----- Numbers ------------------------------------------------------------------------------

// The 96-bit magnitude of a DECIMAL, least significant 32 bits first.
struct Uint96 {
    std::uint32_t limb[3] = {0, 0, 0};

    static Uint96 From(std::uint64_t value) {
        Uint96 result;
        result.limb[0] = static_cast<std::uint32_t>(value);
        result.limb[1] = static_cast<std::uint32_t>(value >> 32);
        return result;
    }
    bool IsZero() const { return limb[0] == 0 && limb[1] == 0 && limb[2] == 0; }
    std::uint32_t DivideBy10() {
        std::uint64_t remainder = 0;
        for (int index = 2; index >= 0; --index) {
            std::uint64_t part = (remainder << 32) | limb[index];
            limb[index] = static_cast<std::uint32_t>(part / 10);
            remainder = part % 10;
        }
        return static_cast<std::uint32_t>(remainder);
    }
    // this = this * 10 + digit; false when the result does not fit in 96 bits.
    bool MultiplyBy10Add(std::uint32_t digit) {
        std::uint64_t carry = digit;
        for (std::uint32_t& part : limb) {
            std::uint64_t product = static_cast<std::uint64_t>(part) * 10 + carry;
            part = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        return carry == 0;
    }
    bool Increment() {
        for (std::uint32_t& part : limb) {
            if (++part != 0) {
                return true;
            }
        }
        return false;
    }
    std::optional<std::uint64_t> ToUint64() const {
        if (limb[2] != 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(limb[1]) << 32 | limb[0];
    }
    double ToDouble() const {
        return static_cast<double>(limb[2]) * 18446744073709551616.0 +
               static_cast<double>(static_cast<std::uint64_t>(limb[1]) << 32 | limb[0]);
    }
};

constexpr int kMaxDecimalScale = 28;

// A value on its way between two types: exact (a scaled 96-bit integer) for the integer,
// currency, decimal and text sources, binary floating point for R4, R8 and DATE.
struct Number {
    bool is_real = false;
    double real = 0.0;
    // The significant digits that a binary source carries into a DECIMAL.
    int real_digits = 15;
    bool negative = false;
    Uint96 magnitude;
    int scale = 0;

    static Number Signed(std::int64_t value) {
        Number number;
        number.negative = value < 0;
        auto bits = static_cast<std::uint64_t>(value);
        number.magnitude = Uint96::From(number.negative ? ~bits + 1 : bits);
        return number;
    }
    static Number Unsigned(std::uint64_t value) {
        Number number;
        number.magnitude = Uint96::From(value);
        return number;
    }
    static Number Real(double value, int digits) {
        Number number;
        number.is_real = true;
        number.real = value;
        number.real_digits = digits;
        return number;
    }
    double ToDouble() const {
        if (is_real) {
            return real;
        }
        double value = magnitude.ToDouble();
        for (int step = 0; step < scale; ++step) {
            value /= 10.0;
        }
        return negative ? -value : value;
    }
    bool IsZero() const { return is_real ? real == 0.0 : magnitude.IsZero(); }
};

// Changes the scale of an exact number; digits that fall off round half to even, as the
// platform rounds everywhere. False when the result does not fit in 96 bits.
bool Rescale(Number& number, int new_scale) {
    while (number.scale < new_scale) {
        if (!number.magnitude.MultiplyBy10Add(0)) {
            return false;
        }
        ++number.scale;
    }
    if (number.scale == new_scale) {
        return true;
    }
    std::uint32_t round_digit = 0;
    bool sticky = false;
    while (number.scale > new_scale) {
        sticky = sticky || round_digit != 0;
        round_digit = number.magnitude.DivideBy10();
        --number.scale;
    }
    bool odd = (number.magnitude.limb[0] & 1) != 0;
    if (round_digit > 5 || (round_digit == 5 && (sticky || odd))) {
        return number.magnitude.Increment();
    }
    return true;
}

// The nearest integer, ties to even, as sign and magnitude; nullopt when it is beyond 64 bits.
struct Integer {
    bool negative;
    std::uint64_t magnitude;
};
std::optional<Integer> RoundToInteger(const Number& number) {
    if (number.is_real) {
        if (!std::isfinite(number.real)) {
            return std::nullopt;
        }
        double rounded = std::nearbyint(number.real);
        double size = std::fabs(rounded);
        if (size >= 18446744073709551616.0) {
            return std::nullopt;
        }
        return Integer{rounded < 0, static_cast<std::uint64_t>(size)};
    }
    Number copy = number;
    if (!Rescale(copy, 0)) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> magnitude = copy.magnitude.ToUint64();
    if (!magnitude) {
        return std::nullopt;
    }
    return Integer{copy.negative && *magnitude != 0, *magnitude};
}

// A DECIMAL from a binary floating point value, through its shortest decimal text of the
// digits the source type is good for, so that 0.1 becomes exactly 0.1.
std::optional<Number> DecimalFromReal(double value, int digits) {
    // 2^96, the first magnitude a DECIMAL cannot hold, is exact as a double.
    if (!std::isfinite(value) || std::fabs(value) >= 79228162514264337593543950336.0) {
        return std::nullopt;
    }
    char text[64];
    std::to_chars_result written =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific, digits - 1);
    std::string_view formatted(text, static_cast<std::size_t>(written.ptr - text));
    Number number;
    std::size_t position = 0;
    if (formatted[position] == '-') {
        number.negative = true;
        ++position;
    }
    int mantissa_digits = 0;
    for (; position < formatted.size() && formatted[position] != 'e'; ++position) {
        if (formatted[position] == '.') {
            continue;
        }
        number.magnitude.MultiplyBy10Add(static_cast<std::uint32_t>(formatted[position] - '0'));
        ++mantissa_digits;
    }
    // from_chars takes no '+', which to_chars writes before a positive exponent.
    std::size_t exponent_start = position + 1;
    if (exponent_start < formatted.size() && formatted[exponent_start] == '+') {
        ++exponent_start;
    }
    int exponent = 0;
    std::from_chars(formatted.data() + exponent_start, formatted.data() + formatted.size(),
                    exponent);
    int scale = mantissa_digits - 1 - exponent;
    if (scale < 0) {
        number.scale = 0;
        for (int step = 0; step < -scale; ++step) {
            if (!number.magnitude.MultiplyBy10Add(0)) {
                return std::nullopt;
            }
        }
    } else {
        number.scale = scale;
        if (scale > kMaxDecimalScale && !Rescale(number, kMaxDecimalScale)) {
            return std::nullopt;
        }
    }
    while (number.scale > 0) {
        Uint96 copy = number.magnitude;
        if (copy.DivideBy10() != 0) {
            break;
        }
        number.magnitude = copy;
        --number.scale;
    }
    if (number.magnitude.IsZero()) {
        number.negative = false;
    }
    return number;
}

// ----- Text ---------------------------------------------------------------------------------

BSTR AllocateAscii(std::string_view text) {
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (result != nullptr) {
        for (std::size_t index = 0; index < text.size(); ++index) {
            result[index] = static_cast<OLECHAR>(text[index]);
        }
    }
    return result;
}

// printf's "%.<digits>G" without its dependence on the C locale.
std::string FormatReal(double value, int digits) {
    char text[64];
    std::to_chars_result written =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::general, digits);
    std::string result(text, static_cast<std::size_t>(written.ptr - text));
    for (char& ch : result) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return result;
}

// A scaled integer in plain decimal notation, without trailing zeros after the point.
std::string FormatScaled(bool negative, Uint96 magnitude, int scale) {
    std::string digits;
    while (!magnitude.IsZero()) {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude.DivideBy10()));
    }
    if (digits.size() <= static_cast<std::size_t>(scale)) {
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    }
    std::size_t point = digits.size() - static_cast<std::size_t>(scale);
    std::string integer_part = digits.substr(0, point);
    std::string fraction = digits.substr(point);
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    std::string result = integer_part;
    if (!fraction.empty()) {
        result += '.';
        result += fraction;
    }
    if (negative && result != "0") {
        result.insert(result.begin(), '-');
    }
    return result;
}

std::string Trimmed(BSTR text) {
    std::string ascii;
    UINT length = SysStringLen(text);
    for (UINT index = 0; index < length; ++index) {
        OLECHAR unit = text[index];
        // Anything beyond ASCII cannot be part of a number; it makes the text unparsable.
        ascii.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7F');
    }
    std::size_t first = ascii.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    std::size_t last = ascii.find_last_not_of(" \t\r\n");
    return ascii.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(left[index])) !=
            std::tolower(static_cast<unsigned char>(right[index]))) {
            return false;
        }
    }
    return true;
}

struct Parsed {
    HRESULT hr;
    Number number;
};

// "&H" hexadecimal and "&O" octal integers, as the platform's numeric text allows.
Parsed ParseRadix(std::string_view digits, unsigned radix) {
    if (digits.empty()) {
        return {DISP_E_TYPEMISMATCH, {}};
    }
    std::uint64_t value = 0;
    std::from_chars_result parsed = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                    value, static_cast<int>(radix));
    if (parsed.ptr != digits.data() + digits.size()) {
        return {parsed.ec == std::errc::result_out_of_range ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH,
                {}};
    }
    return {S_OK, Number::Unsigned(value)};
}

// Numeric text: blanks, a sign, digits with "," separating thousands, a "." and an exponent.
Parsed ParseNumber(BSTR text) {
    std::string trimmed = Trimmed(text);
    std::string_view rest = trimmed;
    if (rest.size() > 2 && rest[0] == '&') {
        if (rest[1] == 'H' || rest[1] == 'h') {
            return ParseRadix(rest.substr(2), 16);
        }
        if (rest[1] == 'O' || rest[1] == 'o') {
            return ParseRadix(rest.substr(2), 8);
        }
    }
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    std::string digits;
    int fraction_digits = 0;
    std::size_t position = 0;
    bool seen_point = false;
    for (; position < rest.size(); ++position) {
        char ch = rest[position];
        if (ch >= '0' && ch <= '9') {
            digits.push_back(ch);
            if (seen_point) {
                ++fraction_digits;
            }
        } else if (ch == ',' && !seen_point && !digits.empty()) {
            continue;
        } else if (ch == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (digits.empty()) {
        return {DISP_E_TYPEMISMATCH, {}};
    }
    long exponent = 0;
    if (position < rest.size() && (rest[position] == 'e' || rest[position] == 'E')) {
        std::string_view tail = rest.substr(position + 1);
        bool exponent_negative = false;
        if (!tail.empty() && (tail[0] == '+' || tail[0] == '-')) {
            exponent_negative = tail[0] == '-';
            tail.remove_prefix(1);
        }
        std::from_chars_result parsed =
            std::from_chars(tail.data(), tail.data() + tail.size(), exponent);
        if (parsed.ptr == tail.data() || parsed.ptr != tail.data() + tail.size()) {
            return {
                parsed.ec == std::errc::result_out_of_range ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH,
                {}};
        }
        exponent = exponent_negative ? -exponent : exponent;
    } else if (position != rest.size()) {
        return {DISP_E_TYPEMISMATCH, {}};
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    long scale = fraction_digits - exponent;

    Number exact;
    exact.negative = negative;
    bool fits = scale <= kMaxDecimalScale && scale >= -kMaxDecimalScale;
    for (std::size_t index = 0; fits && index < digits.size(); ++index) {
        fits = exact.magnitude.MultiplyBy10Add(static_cast<std::uint32_t>(digits[index] - '0'));
    }
    if (fits && scale < 0) {
        for (long step = 0; fits && step < -scale; ++step) {
            fits = exact.magnitude.MultiplyBy10Add(0);
        }
        scale = 0;
    }
    if (fits) {
        exact.scale = static_cast<int>(scale);
        exact.negative = negative && !exact.magnitude.IsZero();
        return {S_OK, exact};
    }
    if (digits.empty()) {
        return {S_OK, Number::Unsigned(0)};
    }
    std::string scientific = digits + "e" + std::to_string(-scale);
    double value = 0.0;
    std::from_chars_result parsed =
        std::from_chars(scientific.data(), scientific.data() + scientific.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        if (-scale > 0) {
            return {DISP_E_OVERFLOW, {}};
        }
        value = 0.0;
    }
    return {S_OK, Number::Real(negative ? -value : value, 15)};
}

// ----- Conversions --------------------------------------------------------------------------

Parsed NumberFrom(const VARIANT& source) {
    switch (V_VT(&source)) {
        case VT_EMPTY:
            return {S_OK, Number::Signed(0)};
        case VT_I1:
            return {S_OK, Number::Signed(static_cast<signed char>(V_I1(&source)))};
        case VT_UI1:
            return {S_OK, Number::Unsigned(V_UI1(&source))};
        case VT_I2:
            return {S_OK, Number::Signed(V_I2(&source))};
        case VT_BOOL:
            return {S_OK, Number::Signed(V_BOOL(&source))};
        case VT_UI2:
            return {S_OK, Number::Unsigned(V_UI2(&source))};
        case VT_I4:
            return {S_OK, Number::Signed(V_I4(&source))};
        case VT_INT:
            return {S_OK, Number::Signed(V_INT(&source))};
        case VT_UI4:
            return {S_OK, Number::Unsigned(V_UI4(&source))};
        case VT_UINT:
            return {S_OK, Number::Unsigned(V_UINT(&source))};
        case VT_I8:
            return {S_OK, Number::Signed(V_I8(&source))};
        case VT_UI8:
            return {S_OK, Number::Unsigned(V_UI8(&source))};
        case VT_R4:
            return {S_OK, Number::Real(V_R4(&source), 7)};
        case VT_R8:
            return {S_OK, Number::Real(V_R8(&source), 15)};
        case VT_DATE:
            return {S_OK, Number::Real(V_DATE(&source), 15)};
        case VT_CY: {
            Number number = Number::Signed(V_CY(&source).int64);
            number.scale = 4;
            return {S_OK, number};
        }
        case VT_DECIMAL: {
            const DECIMAL& decimal = V_DECIMAL(&source);
            if (decimal.u.s.scale > kMaxDecimalScale) {
                return {E_INVALIDARG, {}};
            }
            Number number;
            number.magnitude.limb[0] = decimal.u2.s2.Lo32;
            number.magnitude.limb[1] = decimal.u2.s2.Mid32;
            number.magnitude.limb[2] = decimal.Hi32;
            number.scale = decimal.u.s.scale;
            number.negative = (decimal.u.s.sign & DECIMAL_NEG) != 0;
            return {S_OK, number};
        }
        case VT_BSTR:
            return ParseNumber(V_BSTR(&source));
        default:
            return {DISP_E_TYPEMISMATCH, {}};
    }
}

struct IntegerRange {
    std::uint64_t max_positive;
    std::uint64_t max_negative;
};

std::optional<IntegerRange> RangeOf(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
            return IntegerRange{0x7F, 0x80};
        case VT_UI1:
            return IntegerRange{0xFF, 0};
        case VT_I2:
            return IntegerRange{0x7FFF, 0x8000};
        case VT_UI2:
            return IntegerRange{0xFFFF, 0};
        case VT_I4:
        case VT_INT:
            return IntegerRange{0x7FFFFFFF, 0x80000000};
        case VT_UI4:
        case VT_UINT:
            return IntegerRange{0xFFFFFFFF, 0};
        case VT_I8:
            return IntegerRange{0x7FFFFFFFFFFFFFFF, 0x8000000000000000};
        case VT_UI8:
            return IntegerRange{0xFFFFFFFFFFFFFFFF, 0};
        default:
            return std::nullopt;
    }
}

HRESULT ToInteger(const Number& number, VARTYPE vt, IntegerRange range, VARIANT& result) {
    std::optional<Integer> rounded = RoundToInteger(number);
    if (!rounded ||
        rounded->magnitude > (rounded->negative ? range.max_negative : range.max_positive)) {
        return DISP_E_OVERFLOW;
    }
    std::uint64_t bits = rounded->negative ? ~rounded->magnitude + 1 : rounded->magnitude;
    auto value = static_cast<std::int64_t>(bits);
    switch (vt) {
        case VT_I1:
            V_I1(&result) = static_cast<CHAR>(value);
            break;
        case VT_UI1:
            V_UI1(&result) = static_cast<BYTE>(bits);
            break;
        case VT_I2:
            V_I2(&result) = static_cast<SHORT>(value);
            break;
        case VT_UI2:
            V_UI2(&result) = static_cast<USHORT>(bits);
            break;
        case VT_I4:
            V_I4(&result) = static_cast<LONG>(value);
            break;
        case VT_INT:
            V_INT(&result) = static_cast<INT>(value);
            break;
        case VT_UI4:
            V_UI4(&result) = static_cast<ULONG>(bits);
            break;
        case VT_UINT:
            V_UINT(&result) = static_cast<UINT>(bits);
            break;
        case VT_I8:
            V_I8(&result) = value;
            break;
        default:
            V_UI8(&result) = bits;
            break;
    }
    V_VT(&result) = vt;
    return S_OK;
}

// The first and one past the last day that an automation date can name: 1 January 100 and
// 1 January 10000.
constexpr double kFirstDate = -657434.0;
constexpr double kEndDate = 2958466.0;

HRESULT ToNumeric(const Number& number, VARTYPE vt, VARIANT& result) {
    if (std::optional<IntegerRange> range = RangeOf(vt)) {
        return ToInteger(number, vt, *range, result);
    }
    switch (vt) {
        case VT_R4: {
            double value = number.ToDouble();
            if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
                return DISP_E_OVERFLOW;
            }
            V_R4(&result) = static_cast<FLOAT>(value);
            break;
        }
        case VT_R8:
            V_R8(&result) = number.ToDouble();
            break;
        case VT_DATE: {
            double value = number.ToDouble();
            if (!(value > kFirstDate - 1.0 && value < kEndDate)) {
                return DISP_E_OVERFLOW;
            }
            V_DATE(&result) = value;
            break;
        }
        case VT_BOOL:
            V_BOOL(&result) = number.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
            break;
        case VT_CY: {
            if (number.is_real) {
                double scaled = std::nearbyint(number.real * 10000.0);
                if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) {
                    return DISP_E_OVERFLOW;
                }
                V_CY(&result).int64 = static_cast<LONGLONG>(scaled);
                break;
            }
            Number copy = number;
            if (!Rescale(copy, 4)) {
                return DISP_E_OVERFLOW;
            }
            std::optional<std::uint64_t> magnitude = copy.magnitude.ToUint64();
            if (!magnitude ||
                *magnitude > (copy.negative ? 0x8000000000000000U : 0x7FFFFFFFFFFFFFFFU)) {
                return DISP_E_OVERFLOW;
            }
            V_CY(&result).int64 =
                static_cast<LONGLONG>(copy.negative ? ~*magnitude + 1 : *magnitude);
            break;
        }
        case VT_DECIMAL: {
            std::optional<Number> exact =
                number.is_real ? DecimalFromReal(number.real, number.real_digits) : number;
            if (!exact) {
                return DISP_E_OVERFLOW;
            }
            DECIMAL& decimal = V_DECIMAL(&result);
            decimal.u.s.scale = static_cast<BYTE>(exact->scale);
            decimal.u.s.sign = exact->negative ? DECIMAL_NEG : 0;
            decimal.Hi32 = exact->magnitude.limb[2];
            decimal.u2.s2.Mid32 = exact->magnitude.limb[1];
            decimal.u2.s2.Lo32 = exact->magnitude.limb[0];
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    V_VT(&result) = vt;
    return S_OK;
}

HRESULT ToBool(const VARIANT& source, VARIANT& result) {
    if (V_VT(&source) == VT_BSTR) {
        std::string text = Trimmed(V_BSTR(&source));
        for (std::string_view word : {"true", "#true#"}) {
            if (EqualsIgnoringCase(text, word)) {
                V_VT(&result) = VT_BOOL;
                V_BOOL(&result) = VARIANT_TRUE;
                return S_OK;
            }
        }
        for (std::string_view word : {"false", "#false#"}) {
            if (EqualsIgnoringCase(text, word)) {
                V_VT(&result) = VT_BOOL;
                V_BOOL(&result) = VARIANT_FALSE;
                return S_OK;
            }
        }
    }
    Parsed parsed = NumberFrom(source);
    if (FAILED(parsed.hr)) {
        return parsed.hr;
    }
    return ToNumeric(parsed.number, VT_BOOL, result);
}

HRESULT ToText(const VARIANT& source, LCID lcid, USHORT flags, VARIANT& result) {
    std::string text;
    switch (V_VT(&source)) {
        case VT_EMPTY:
            break;
        case VT_I1:
            text = std::to_string(static_cast<signed char>(V_I1(&source)));
            break;
        case VT_UI1:
            text = std::to_string(V_UI1(&source));
            break;
        case VT_I2:
            text = std::to_string(V_I2(&source));
            break;
        case VT_UI2:
            text = std::to_string(V_UI2(&source));
            break;
        case VT_I4:
            text = std::to_string(V_I4(&source));
            break;
        case VT_INT:
            text = std::to_string(V_INT(&source));
            break;
        case VT_UI4:
            text = std::to_string(V_UI4(&source));
            break;
        case VT_UINT:
            text = std::to_string(V_UINT(&source));
            break;
        case VT_I8:
            text = std::to_string(V_I8(&source));
            break;
        case VT_UI8:
            text = std::to_string(V_UI8(&source));
            break;
        case VT_R4:
            text = FormatReal(V_R4(&source), 7);
            break;
        case VT_R8:
            text = FormatReal(V_R8(&source), 15);
            break;
        case VT_CY:
        case VT_DECIMAL: {
            Parsed parsed = NumberFrom(source);
            if (FAILED(parsed.hr)) {
                return parsed.hr;
            }
            text =
                FormatScaled(parsed.number.negative, parsed.number.magnitude, parsed.number.scale);
            break;
        }
        case VT_BOOL:
            if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0) {
                text = V_BOOL(&source) != VARIANT_FALSE ? "True" : "False";
            } else {
                text = V_BOOL(&source) != VARIANT_FALSE ? "-1" : "0";
            }
            break;
        case VT_DATE: {
            BSTR date = nullptr;
            HRESULT hr = VarBstrFromDate(V_DATE(&source), lcid, 0, &date);
            if (FAILED(hr)) {
                return hr;
            }
            V_VT(&result) = VT_BSTR;
            V_BSTR(&result) = date;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    BSTR converted = AllocateAscii(text);
    if (converted == nullptr) {
        return E_OUTOFMEMORY;
    }
    V_VT(&result) = VT_BSTR;
    V_BSTR(&result) = converted;
    return S_OK;
}

HRESULT ToInterface(const VARIANT& source, VARTYPE vt, VARIANT& result) {
    if (V_VT(&source) != VT_UNKNOWN && V_VT(&source) != VT_DISPATCH) {
        return DISP_E_TYPEMISMATCH;
    }
    IUnknown* held = V_UNKNOWN(&source);
    void* converted = nullptr;
    if (held != nullptr && FAILED(held->QueryInterface(
                               vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &converted))) {
        return DISP_E_TYPEMISMATCH;
    }
    V_VT(&result) = vt;
    V_BYREF(&result) = converted;
    return S_OK;
}

// The converted value of a source that is not by reference, owned by the caller.
HRESULT Convert(const VARIANT& source, VARTYPE vt, LCID lcid, USHORT flags, VARIANT& result) {
    VARTYPE from = V_VT(&source);
    if (from == vt) {
        return CopyValue(result, source);
    }
    if (from == VT_NULL || (from & VT_ARRAY) != 0 || (vt & VT_ARRAY) != 0) {
        return DISP_E_TYPEMISMATCH;
    }
    switch (vt) {
        case VT_EMPTY:
            return S_OK;
        case VT_NULL:
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        case VT_BSTR:
            return ToText(source, lcid, flags, result);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return ToInterface(source, vt, result);
        case VT_BOOL:
            return ToBool(source, result);
        default: {
            // Text is no date here: dates are only written, never read.
            if (vt == VT_DATE && from == VT_BSTR) {
                return DISP_E_TYPEMISMATCH;
            }
            Parsed parsed = NumberFrom(source);
            if (FAILED(parsed.hr)) {
                return parsed.hr;
            }
            return ToNumeric(parsed.number, vt, result);
        }
    }
}

}  // namespace

WINOLEAUTAPI_(void) VariantInit(VARIANTARG* pvarg) {
    if (pvarg != nullptr) {
        std::memset(pvarg, 0, sizeof(*pvarg));
        V_VT(pvarg) = VT_EMPTY;
    }
}

WINOLEAUTAPI VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) {
        return E_INVALIDARG;
    }
    VARTYPE vt = V_VT(pvarg);
    if (!IsValidVariantType(vt)) {
        return DISP_E_BADVARTYPE;
    }
    if ((vt & VT_BYREF) == 0) {
        if ((vt & VT_ARRAY) != 0) {
            HRESULT hr = SafeArrayDestroy(V_ARRAY(pvarg));
            if (FAILED(hr)) {
                return hr;
            }
        } else if (vt == VT_BSTR) {
            SysFreeString(V_BSTR(pvarg));
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && V_UNKNOWN(pvarg) != nullptr) {
            V_UNKNOWN(pvarg)->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

WINOLEAUTAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidVariantType(V_VT(pvargSrc))) {
        return DISP_E_BADVARTYPE;
    }
    if (pvargDest == pvargSrc) {
        return S_OK;
    }
    VARIANT copy;
    HRESULT hr = CopyValue(copy, *pvargSrc);
    if (FAILED(hr)) {
        return hr;
    }
    return Store(pvargDest, copy);
}

WINOLEAUTAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (pvarDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidVariantType(V_VT(pvargSrc))) {
        return DISP_E_BADVARTYPE;
    }
    if ((V_VT(pvargSrc) & VT_BYREF) == 0) {
        return VariantCopy(pvarDest, pvargSrc);
    }
    VARIANT borrowed;
    HRESULT hr = Dereference(*pvargSrc, borrowed);
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT copy;
    hr = CopyValue(copy, borrowed);
    if (FAILED(hr)) {
        return hr;
    }
    return Store(pvarDest, copy);
}

WINOLEAUTAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                                 USHORT wFlags, VARTYPE vt) {
    if (pvargDest == nullptr || pvarSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidVariantType(V_VT(pvarSrc)) || !IsValidVariantType(vt) || (vt & VT_BYREF) != 0) {
        return DISP_E_BADVARTYPE;
    }
    // The source is read through a borrowed view and the result built aside, so that the
    // destination may be the source and is left as it was when the conversion fails.
    VARIANT borrowed;
    HRESULT hr = Dereference(*pvarSrc, borrowed);
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT result = EmptyVariant();
    hr = Convert(borrowed, vt, lcid, wFlags, result);
    if (FAILED(hr)) {
        return hr;
    }
    return Store(pvargDest, result);
}

WINOLEAUTAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                               VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
