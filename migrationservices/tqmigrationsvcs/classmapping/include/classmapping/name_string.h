// CNameString: a nullable UTF-16 name whose text is shared by its copies, and the one equality
// rule for names.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include <tqplatform/oletext.h>

namespace tq {

// One pointer: null for an absent name, otherwise a block that holds a reference count, the
// length and the 0-terminated units, and that is never changed once made. Copies share the
// block, so a name held by many records, or by a store and its copy, is stored once; the count
// is atomic because a service may be asked from several threads, each copying the same names.
// Absent and present-but-empty are different values and stay different through copies and
// moves; a moved-from name is absent. Making a name from text throws std::bad_alloc; copying,
// moving and destroying one never throw.
class CNameString {
  public:
    CNameString() noexcept = default;
    // A null pointer (a null BSTR among them) is an absent name.
    explicit CNameString(const OLECHAR* text)
        : Block(text == nullptr ? nullptr : MakeBlock(OleStringView(text))) {}
    explicit CNameString(OleStringView text) : Block(MakeBlock(text)) {}
    // The whole of a BSTR, embedded zeros included; null is absent.
    static CNameString FromBstr(BSTR text);

    CNameString(const CNameString& other) noexcept : Block(other.Block) { Retain(Block); }
    CNameString(CNameString&& other) noexcept : Block(std::exchange(other.Block, nullptr)) {}
    CNameString& operator=(const CNameString& other) noexcept {
        CNameString copy(other);
        std::swap(Block, copy.Block);
        return *this;
    }
    CNameString& operator=(CNameString&& other) noexcept {
        if (this != &other) {
            Release(std::exchange(Block, std::exchange(other.Block, nullptr)));
        }
        return *this;
    }
    ~CNameString() { Release(Block); }

    bool IsAbsent() const noexcept { return Block == nullptr; }
    bool IsPresent() const noexcept { return Block != nullptr; }
    // Absent or empty: neither can name anything.
    bool IsEmpty() const noexcept { return Block == nullptr || Block->Length == 0; }
    // Null for an absent name.
    const OLECHAR* Get() const noexcept { return Block != nullptr ? Block->Units() : nullptr; }
    OleStringView View() const noexcept {
        return Block != nullptr ? OleStringView(Block->Units(), Block->Length) : OleStringView();
    }
    std::size_t Length() const noexcept { return Block != nullptr ? Block->Length : 0; }

    // A new automation string with the name; null for an absent name. Throws std::bad_alloc.
    BSTR ToBstr() const;

  private:
    // The units follow the header directly, as many as Length and a 0 after them.
    struct TextBlock {
        // A count this high is never changed again: the block then lives as long as the
        // process. The shared empty name starts there; any other block gets there only when
        // more than two thousand million names hold it, which no memory could hold.
        static constexpr std::uint32_t kPinned = 0x80000000U;

        mutable std::atomic<std::uint32_t> References;
        std::uint32_t Length;

        const OLECHAR* Units() const noexcept { return reinterpret_cast<const OLECHAR*>(this + 1); }
    };

    // The empty name's block when text is empty, otherwise a new block with a count of one.
    static TextBlock* MakeBlock(OleStringView text);
    static void Free(TextBlock* block) noexcept;

    static void Retain(const TextBlock* block) noexcept {
        if (block != nullptr &&
            block->References.load(std::memory_order_relaxed) < TextBlock::kPinned) {
            block->References.fetch_add(1, std::memory_order_relaxed);
        }
    }
    static void Release(TextBlock* block) noexcept {
        if (block != nullptr &&
            block->References.load(std::memory_order_relaxed) < TextBlock::kPinned &&
            block->References.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Free(block);
        }
    }

    TextBlock* Block = nullptr;
};

// A name as a lookup takes it: absent, or a text compared by name equality. Made from a stored
// name or straight from a host's string, so that asking needs no copy of the name.
struct NameKey {
    bool Absent = true;
    OleStringView Text;

    static NameKey Of(const CNameString& name) noexcept { return {name.IsAbsent(), name.View()}; }
    // The whole of a BSTR, embedded zeros included, as CNameString::FromBstr takes it; null is
    // absent.
    static NameKey OfBstr(BSTR text) noexcept;
};

// Two absent names are equal; absent never equals present; present names are equal when
// they have the same length and the same units after folding A-Z to a-z, and nothing else.
bool NamesEqual(const CNameString& left, const CNameString& right) noexcept;
bool NamesEqual(const CNameString& left, OleStringView right) noexcept;
bool NamesEqual(const CNameString& left, NameKey right) noexcept;

// The hash of names that every table of names uses: equal names (by name equality) hash alike;
// absent differs from every text, the empty one included.
std::uint32_t HashNameKey(NameKey name) noexcept;

// Name equality, asked by a table once the hashes agree, when the names are nearly always
// equal and most often spelt alike: the spellings are compared first as they stand, which
// needs no folding of either.
inline bool NamesEqualOnceHashed(const CNameString& stored, NameKey name) noexcept {
    if (stored.IsAbsent() || name.Absent) {
        return stored.IsAbsent() && name.Absent;
    }
    return stored.View() == name.Text || NamesEqual(stored, name.Text);
}

}  // namespace tq
