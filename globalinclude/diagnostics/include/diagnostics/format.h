// printf-style formatting into UTF-16 text, with "%ls" (and "%s") for a UTF-16 argument.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include <tqplatform/oletext.h>

namespace tq {

// One argument of a format: an integer that remembers its width and signedness, a character
// or a UTF-16 text. Built implicitly from the argument types that messages use.
class FormatArg {
  public:
    enum class Kind { Signed, Unsigned, Character, Text };

    template <class Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
             !std::is_same_v<Integer, OLECHAR> && !std::is_same_v<Integer, char>)
        FormatArg(Integer value)
    noexcept  // NOLINT(google-explicit-constructor)
        : kind_(std::is_signed_v<Integer> ? Kind::Signed : Kind::Unsigned),
          bits_(static_cast<int>(sizeof(Integer) * 8)),
          integer_(static_cast<std::uint64_t>(value)) {}
    FormatArg(OLECHAR value) noexcept  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Character), integer_(static_cast<std::uint64_t>(value)) {}
    FormatArg(const OLECHAR* value) noexcept  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Text), text_(value) {}
    // A BSTR is a non-const pointer.
    FormatArg(
        OLECHAR*
            value) noexcept  // NOLINT(google-explicit-constructor,readability-non-const-parameter)
        : kind_(Kind::Text), text_(value) {}
    FormatArg(const OleString& value) noexcept  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Text), text_(value.c_str()) {}

    Kind kind() const noexcept { return kind_; }
    int bits() const noexcept { return bits_; }
    std::uint64_t integer() const noexcept { return integer_; }
    const OLECHAR* text() const noexcept { return text_; }

  private:
    Kind kind_;
    int bits_ = 16;
    std::uint64_t integer_ = 0;
    const OLECHAR* text_ = nullptr;
};

// Conversions: %d %i %u %x %X %o %c %s %ls %S %%, with the flags - + space # 0, a width and a
// precision (digits or *), and the length modifiers h hh l ll I64 z j t, which are accepted
// and ignored because every argument carries its own width. A conversion without a matching
// argument, or with an argument of another kind, is copied to the output as it stands. A null
// text prints as "(null)". There is no length limit.
OleString FormatText(const OLECHAR* format, std::initializer_list<FormatArg> args);

template <class... Args>
OleString Format(const OLECHAR* format, const Args&... args) {
    return FormatText(format, {FormatArg(args)...});
}

}  // namespace tq
