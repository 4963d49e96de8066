// CNameString: an owned, nullable UTF-16 name, and the one equality rule for names.
#pragma once

#include <optional>

#include <tqplatform/oletext.h>

namespace tq {

// Absent and present-but-empty are different values and stay different through copies.
class CNameString {
  public:
    CNameString() = default;
    // A null pointer (a null BSTR among them) is an absent name.
    explicit CNameString(const OLECHAR* text) {
        if (text != nullptr) {
            Text.emplace(text);
        }
    }
    explicit CNameString(OleStringView text) : Text(std::in_place, text) {}
    // The whole of a BSTR, embedded zeros included; null is absent.
    static CNameString FromBstr(BSTR text);

    bool IsAbsent() const noexcept { return !Text.has_value(); }
    bool IsPresent() const noexcept { return Text.has_value(); }
    // Absent or empty: neither can name anything.
    bool IsEmpty() const noexcept { return !Text.has_value() || Text->empty(); }
    // Null for an absent name.
    const OLECHAR* Get() const noexcept { return Text ? Text->c_str() : nullptr; }
    OleStringView View() const noexcept { return Text ? OleStringView(*Text) : OleStringView(); }
    std::size_t Length() const noexcept { return Text ? Text->size() : 0; }

    // A new automation string with the name; null for an absent name. Throws std::bad_alloc.
    BSTR ToBstr() const;

  private:
    std::optional<OleString> Text;
};

// Two absent names are equal; absent never equals present; present names are equal when
// they have the same length and the same units after folding A-Z to a-z, and nothing else.
bool NamesEqual(const CNameString& left, const CNameString& right) noexcept;
bool NamesEqual(const CNameString& left, OleStringView right) noexcept;

}  // namespace tq
