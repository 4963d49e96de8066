// The registry file: where it lives, its text form read strictly and written exactly, and the
// locked read-change-replace transaction that every change of it is.
#include "registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "safe_files.h"
#include "tqplatform/scope_exit.h"
#include "tqplatform/syserror.h"

#include "../common/utf8_codec.h"

namespace tq::registry {

namespace {

// Listing order compares capitals, as Windows does: "_" (after "Z") sorts after the letters.
OLECHAR UpperAscii(OLECHAR unit) noexcept {
    return (unit >= OLESTR('a') && unit <= OLESTR('z'))
               ? static_cast<OLECHAR>(unit - OLESTR('a') + OLESTR('A'))
               : unit;
}

bool ListsBefore(OleStringView left, OleStringView right) noexcept {
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](OLECHAR one, OLECHAR other) { return UpperAscii(one) < UpperAscii(other); });
}

template <class Items>
auto FindNamed(Items& items, OleStringView name) noexcept {
    return std::find_if(items.begin(), items.end(), [name](const auto& item) {
        return EqualsIgnoringAsciiCase(item.Name, name);
    });
}

// Names that are equal ignoring case are the ones of which neither lists before the other, so
// subkeys in listing order are found by halving.
template <class Keys>
auto FindListed(Keys& keys, OleStringView name) noexcept {
    auto place = std::lower_bound(
        keys.begin(), keys.end(), name,
        [](const Key& key, OleStringView wanted) { return ListsBefore(key.Name, wanted); });
    return place != keys.end() && !ListsBefore(name, place->Name) ? place : keys.end();
}

}  // namespace

Key* Key::FindSubkey(OleStringView name) noexcept {
    auto found = FindListed(Subkeys, name);
    return found == Subkeys.end() ? nullptr : &*found;
}

const Key* Key::FindSubkey(OleStringView name) const noexcept {
    auto found = FindListed(Subkeys, name);
    return found == Subkeys.end() ? nullptr : &*found;
}

Key& Key::AddSubkey(OleStringView name) {
    auto place = std::upper_bound(
        Subkeys.begin(), Subkeys.end(), name,
        [](OleStringView added, const Key& subkey) { return ListsBefore(added, subkey.Name); });
    Key added;
    added.Name = OleString(name);
    return *Subkeys.insert(place, std::move(added));
}

bool Key::RemoveSubkey(OleStringView name) noexcept {
    auto found = FindListed(Subkeys, name);
    if (found == Subkeys.end()) {
        return false;
    }
    Subkeys.erase(found);
    return true;
}

Value* Key::FindValue(OleStringView name) noexcept {
    auto found = FindNamed(Values, name);
    return found == Values.end() ? nullptr : &*found;
}

const Value* Key::FindValue(OleStringView name) const noexcept {
    auto found = FindNamed(Values, name);
    return found == Values.end() ? nullptr : &*found;
}

bool Key::RemoveValue(OleStringView name) noexcept {
    auto found = FindNamed(Values, name);
    if (found == Values.end()) {
        return false;
    }
    Values.erase(found);
    return true;
}

Key* Find(Key& root, const KeyPath& path) noexcept {
    Key* key = &root;
    for (const OleString& name : path) {
        key = key->FindSubkey(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

const Key* Find(const Key& root, const KeyPath& path) noexcept {
    return Find(const_cast<Key&>(root), path);
}

// ---------------------------------------------------------------------------------------------
// The text form. The first line names the format and its version. Then every key has a
// section: a line "key" with the quoted name of each level (none for the root, whose section is
// only written when it has values), followed by one line per value:
//     value "NAME" sz "TEXT"          REG_SZ data that ends with its terminating 0
//     value "NAME" expand_sz "TEXT"   the same for REG_EXPAND_SZ
//     value "NAME" dword 42           REG_DWORD data of four bytes
//     value "NAME" bytes 3 "0a0b"     anything else: the type and the bytes in hexadecimal
// and the last line is "end", so that a file cut short is told from a complete one. Quoted text
// is UTF-8 with \" \\ \n \r \t and \uXXXX (control characters and lone surrogates) escaped.

namespace {

constexpr std::string_view kHeader = "TQREGISTRY 1";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kEscapeDigits[] = "0123456789ABCDEF";

bool IsHighSurrogate(OLECHAR unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(OLECHAR unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Text between quotes, escaped as the format says, written straight into the output: no unit
// takes more than six bytes there ("\uXXXX"), so that much room is made first.
template <class UnitAt>
void AppendQuotedUnits(std::string& out, std::size_t count, UnitAt unit_at) {
    constexpr std::size_t kMostBytesPerUnit = 6;
    const std::size_t start = out.size();
    out.resize(start + 2 + kMostBytesPerUnit * count);
    char* cursor = out.data() + start;
    auto put = [&cursor](char32_t byte) { *cursor++ = static_cast<char>(byte); };
    auto put_text = [&cursor](std::string_view text) {
        cursor = std::copy(text.begin(), text.end(), cursor);
    };
    *cursor++ = '"';
    for (std::size_t index = 0; index < count; ++index) {
        const OLECHAR unit = unit_at(index);
        if (unit >= 0x20 && unit < 0x7F && unit != OLESTR('"') && unit != OLESTR('\\')) {
            *cursor++ = static_cast<char>(unit);
        } else if (IsHighSurrogate(unit) && index + 1 < count &&
                   IsLowSurrogate(unit_at(index + 1))) {
            utf8::Encode(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                             (static_cast<char32_t>(unit_at(index + 1)) - 0xDC00),
                         put);
            ++index;
        } else if (unit == OLESTR('"')) {
            put_text("\\\"");
        } else if (unit == OLESTR('\\')) {
            put_text("\\\\");
        } else if (unit == OLESTR('\n')) {
            put_text("\\n");
        } else if (unit == OLESTR('\r')) {
            put_text("\\r");
        } else if (unit == OLESTR('\t')) {
            put_text("\\t");
        } else if (unit < 0x20 || unit == 0x7F || IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            put_text("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) {
                *cursor++ = kEscapeDigits[(unit >> shift) & 0xF];
            }
        } else {
            utf8::Encode(unit, put);
        }
    }
    *cursor++ = '"';
    out.resize(static_cast<std::size_t>(cursor - out.data()));
}

void AppendQuoted(std::string& out, OleStringView text) {
    AppendQuotedUnits(out, text.size(), [text](std::size_t index) { return text[index]; });
}

// Whether REG_SZ-like data is whole UTF-16 units ending with one 0 unit, which is how callers
// store text; the 0 is implied by the kind in the file.
bool IsTerminatedText(const std::vector<BYTE>& data) noexcept {
    return data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 &&
           data[data.size() - 2] == 0;
}

void AppendValue(std::string& out, const Value& value) {
    out += "value ";
    AppendQuoted(out, value.Name);
    const std::vector<BYTE>& data = value.Data;
    if ((value.Type == REG_SZ || value.Type == REG_EXPAND_SZ) && IsTerminatedText(data)) {
        out += value.Type == REG_SZ ? " sz " : " expand_sz ";
        AppendQuotedUnits(out, data.size() / 2 - 1, [&data](std::size_t index) {
            return static_cast<OLECHAR>(data[2 * index] | (data[2 * index + 1] << 8));
        });
        out += '\n';
        return;
    }
    if (value.Type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD number = 0;
        for (std::size_t index = 0; index < sizeof(DWORD); ++index) {
            number |= static_cast<DWORD>(data[index]) << (8 * index);
        }
        out += " dword ";
        out += std::to_string(number);
        out += '\n';
        return;
    }
    out += " bytes ";
    out += std::to_string(value.Type);
    out += " \"";
    for (BYTE byte : data) {
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
    }
    out += "\"\n";
}

void AppendSection(std::string& out, const Key& key, std::vector<OleStringView>& path) {
    out += "key";
    for (OleStringView name : path) {
        out += ' ';
        AppendQuoted(out, name);
    }
    out += '\n';
    for (const Value& value : key.Values) {
        AppendValue(out, value);
    }
    for (const Key& subkey : key.Subkeys) {
        path.push_back(subkey.Name);
        AppendSection(out, subkey, path);
        path.pop_back();
    }
}

// One line of the file, taken apart token by token; every step says whether the line had
// what it asked for.
class LineReader {
  public:
    explicit LineReader(std::string_view line) noexcept : line_(line) {}

    bool AtEnd() const noexcept { return position_ == line_.size(); }

    // A bare word, and the single space or the end of the line after it.
    bool Word(std::string_view& word) noexcept {
        std::size_t end = line_.find(' ', position_);
        if (end == std::string_view::npos) {
            end = line_.size();
        }
        word = line_.substr(position_, end - position_);
        position_ = end;
        return !word.empty() && Separator();
    }

    bool Quoted(OleString& text) {
        text.clear();
        if (!Take('"')) {
            return false;
        }
        // Most text is printable ASCII without escapes, which is taken in one piece; the rest
        // goes on from where that stops.
        std::size_t plain_end = position_;
        while (plain_end < line_.size() && IsPlainByte(line_[plain_end])) {
            ++plain_end;
        }
        text.assign(line_.begin() + static_cast<std::ptrdiff_t>(position_),
                    line_.begin() + static_cast<std::ptrdiff_t>(plain_end));
        position_ = plain_end;
        while (position_ < line_.size()) {
            auto byte = static_cast<unsigned char>(line_[position_]);
            if (byte == '"') {
                ++position_;
                return Separator();
            }
            if (byte == '\\') {
                ++position_;
                if (!Escape(text)) {
                    return false;
                }
            } else if (byte < 0x20 || byte == 0x7F || !Character(text)) {
                return false;
            }
        }
        return false;
    }

    // A decimal number without sign or leading zeros that fits 32 bits.
    bool Number(DWORD& number) noexcept {
        std::string_view digits;
        if (!Word(digits) || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) {
            return false;
        }
        std::uint64_t value = 0;
        for (char digit : digits) {
            if (digit < '0' || digit > '9') {
                return false;
            }
            value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        }
        if (value > 0xFFFFFFFFU) {
            return false;
        }
        number = static_cast<DWORD>(value);
        return true;
    }

    bool HexBytes(std::vector<BYTE>& bytes) {
        bytes.clear();
        if (!Take('"')) {
            return false;
        }
        std::size_t end = line_.find('"', position_);
        if (end == std::string_view::npos || (end - position_) % 2 != 0) {
            return false;
        }
        for (; position_ < end; position_ += 2) {
            int high = HexValue(line_[position_]);
            int low = HexValue(line_[position_ + 1]);
            if (high < 0 || low < 0) {
                return false;
            }
            bytes.push_back(static_cast<BYTE>(high * 16 + low));
        }
        ++position_;
        return Separator();
    }

  private:
    static bool IsPlainByte(char byte) noexcept {
        return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
    }

    static int HexValue(char digit) noexcept {
        if (digit >= '0' && digit <= '9') {
            return digit - '0';
        }
        if (digit >= 'a' && digit <= 'f') {
            return digit - 'a' + 10;
        }
        if (digit >= 'A' && digit <= 'F') {
            return digit - 'A' + 10;
        }
        return -1;
    }

    bool Take(char expected) noexcept {
        if (position_ < line_.size() && line_[position_] == expected) {
            ++position_;
            return true;
        }
        return false;
    }

    // Tokens are separated by one space; none may follow the last.
    bool Separator() noexcept {
        if (AtEnd()) {
            return true;
        }
        if (line_[position_] != ' ' || position_ + 1 == line_.size()) {
            return false;
        }
        ++position_;
        return true;
    }

    bool Escape(OleString& text) {
        if (position_ >= line_.size()) {
            return false;
        }
        char kind = line_[position_++];
        switch (kind) {
            case '"':
            case '\\':
                text.push_back(static_cast<OLECHAR>(kind));
                return true;
            case 'n':
                text.push_back(OLESTR('\n'));
                return true;
            case 'r':
                text.push_back(OLESTR('\r'));
                return true;
            case 't':
                text.push_back(OLESTR('\t'));
                return true;
            case 'u': {
                if (line_.size() - position_ < 4) {
                    return false;
                }
                unsigned unit = 0;
                for (int index = 0; index < 4; ++index) {
                    int digit = HexValue(line_[position_++]);
                    if (digit < 0) {
                        return false;
                    }
                    unit = unit * 16 + static_cast<unsigned>(digit);
                }
                text.push_back(static_cast<OLECHAR>(unit));
                return true;
            }
            default:
                return false;
        }
    }

    // One UTF-8 character; malformed UTF-8 is damage, not text to be replaced.
    bool Character(OleString& text) {
        std::size_t start = position_;
        utf8::Decoded decoded = utf8::Decode([this, start](std::size_t offset) {
            return start + offset < line_.size()
                       ? static_cast<int>(static_cast<unsigned char>(line_[start + offset]))
                       : -1;
        });
        bool is_replacement_itself =
            decoded.Length == 3 && static_cast<unsigned char>(line_[start]) == 0xEF;
        if (decoded.CodePoint == utf8::kReplacement && !is_replacement_itself) {
            return false;
        }
        position_ += decoded.Length;
        if (decoded.CodePoint < 0x10000) {
            text.push_back(static_cast<OLECHAR>(decoded.CodePoint));
        } else {
            char32_t offset = decoded.CodePoint - 0x10000;
            text.push_back(static_cast<OLECHAR>(0xD800 + (offset >> 10)));
            text.push_back(static_cast<OLECHAR>(0xDC00 + (offset & 0x3FF)));
        }
        return true;
    }

    std::string_view line_;
    std::size_t position_ = 0;
};

std::vector<BYTE> TextData(const OleString& text) {
    std::vector<BYTE> data;
    data.reserve((text.size() + 1) * 2);
    for (OLECHAR unit : text) {
        data.push_back(static_cast<BYTE>(unit & 0xFF));
        data.push_back(static_cast<BYTE>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// text: room for the text of a value, used again for every line.
bool ParseValue(LineReader& line, Key& key, OleString& text) {
    Value value;
    std::string_view kind;
    if (!line.Quoted(value.Name) || !line.Word(kind)) {
        return false;
    }
    if (kind == "sz" || kind == "expand_sz") {
        if (!line.Quoted(text)) {
            return false;
        }
        value.Type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
        value.Data = TextData(text);
    } else if (kind == "dword") {
        DWORD number = 0;
        if (!line.Number(number)) {
            return false;
        }
        value.Type = REG_DWORD;
        for (std::size_t index = 0; index < sizeof(DWORD); ++index) {
            value.Data.push_back(static_cast<BYTE>(number >> (8 * index)));
        }
    } else if (kind == "bytes") {
        if (!line.Number(value.Type) || !line.HexBytes(value.Data)) {
            return false;
        }
    } else {
        return false;
    }
    if (!line.AtEnd()) {
        return false;
    }
    key.Values.push_back(std::move(value));
    return true;
}

OleString Capitals(OleStringView name) {
    OleString capitals(name);
    std::transform(capitals.begin(), capitals.end(), capitals.begin(), UpperAscii);
    return capitals;
}

// Whether two values of a key have the same name, letters compared as capitals.
bool HasValuesOfOneName(const std::vector<Value>& values) {
    constexpr std::size_t kFewValues = 8;
    if (values.size() <= kFewValues) {
        for (auto value = values.begin(); value != values.end(); ++value) {
            const OleStringView name = value->Name;
            if (std::any_of(values.begin(), value, [name](const Value& earlier) {
                    return EqualsIgnoringAsciiCase(earlier.Name, name);
                })) {
                return true;
            }
        }
        return false;
    }
    std::vector<OleStringView> names;
    names.reserve(values.size());
    for (const Value& value : values) {
        names.emplace_back(value.Name);
    }
    std::sort(names.begin(), names.end(), ListsBefore);
    return std::adjacent_find(names.begin(), names.end(),
                              [](OleStringView one, OleStringView next) {
                                  return !ListsBefore(one, next);
                              }) != names.end();
}

// The keys of a file as its sections come, and each key's subkeys put into listing order once,
// when the whole file has been read, so that the time to parse a file grows with its length
// (and the sorting) whatever order its sections come in. A section's parent is found among
// the keys of the section before it, where a file in listing order always has it; for a file
// in another order, through a hash of every key's parent and name, made when first needed.
class KeyTreeBuilder {
  public:
    KeyTreeBuilder() {
        keys_.emplace_back();
        chain_.push_back(0);
    }

    // The key of a section, new; nullptr when its parent has not come before, or (once the
    // hash is made) the key itself has; Finish finds a key that came twice before that. Valid
    // until the next section: sections add to the list of keys.
    Key* AddSection(KeyPath& path) {
        if (path.empty()) {
            if (root_seen_) {
                return nullptr;
            }
            root_seen_ = true;
            return &keys_.front().Content;
        }
        std::size_t parent = 0;
        if (!ParentOnChain(path, parent) && !ParentInIndex(path, parent)) {
            return nullptr;
        }
        const std::size_t added = keys_.size();
        if (indexed_ && !index_.emplace(SiblingName{parent, Capitals(path.back())}, added).second) {
            return nullptr;
        }
        keys_.emplace_back();
        PendingKey& key = keys_.back();
        key.Parent = parent;
        key.Content.Name = std::move(path.back());
        keys_[parent].Subkeys.push_back(added);
        chain_.resize(path.size());
        chain_.push_back(added);
        return &key.Content;
    }

    // The tree, every key's subkeys in listing order; false when a key has two subkeys or two
    // values of one name.
    bool Finish(Key& root) {
        // A key comes after its parent, so walking back finds each key's subkeys complete.
        for (std::size_t index = keys_.size(); index-- > 0;) {
            PendingKey& key = keys_[index];
            if (HasValuesOfOneName(key.Content.Values)) {
                return false;
            }
            auto lists_before = [this](std::size_t one, std::size_t other) {
                return ListsBefore(keys_[one].Content.Name, keys_[other].Content.Name);
            };
            if (!std::is_sorted(key.Subkeys.begin(), key.Subkeys.end(), lists_before)) {
                std::sort(key.Subkeys.begin(), key.Subkeys.end(), lists_before);
            }
            if (std::adjacent_find(key.Subkeys.begin(), key.Subkeys.end(),
                                   [&lists_before](std::size_t one, std::size_t next) {
                                       return !lists_before(one, next);
                                   }) != key.Subkeys.end()) {
                return false;
            }
            key.Content.Subkeys.reserve(key.Subkeys.size());
            for (std::size_t subkey : key.Subkeys) {
                key.Content.Subkeys.push_back(std::move(keys_[subkey].Content));
            }
        }
        root = std::move(keys_.front().Content);
        return true;
    }

  private:
    struct PendingKey {
        Key Content;  // its name and values; its subkeys come in Finish
        std::size_t Parent = 0;
        std::vector<std::size_t> Subkeys;
    };
    struct SiblingName {
        std::size_t Parent;
        OleString Capitals;
        bool operator==(const SiblingName&) const = default;
    };
    struct SiblingNameHash {
        std::size_t operator()(const SiblingName& name) const noexcept {
            return std::hash<OleString>{}(name.Capitals) ^ (name.Parent * 0x9E3779B97F4A7C15ULL);
        }
    };

    // The parent when the section before named the same keys above this one.
    bool ParentOnChain(const KeyPath& path, std::size_t& parent) const noexcept {
        const std::size_t parent_depth = path.size() - 1;
        if (chain_.size() <= parent_depth) {
            return false;
        }
        for (std::size_t level = 0; level < parent_depth; ++level) {
            if (!EqualsIgnoringAsciiCase(keys_[chain_[level + 1]].Content.Name, path[level])) {
                return false;
            }
        }
        parent = chain_[parent_depth];
        return true;
    }

    bool ParentInIndex(const KeyPath& path, std::size_t& parent) {
        if (!indexed_) {
            for (std::size_t index = 1; index < keys_.size(); ++index) {
                const PendingKey& key = keys_[index];
                SiblingName name{key.Parent, Capitals(key.Content.Name)};
                if (!index_.emplace(std::move(name), index).second) {
                    return false;  // a key twice
                }
            }
            indexed_ = true;
        }
        parent = 0;
        for (std::size_t level = 0; level + 1 < path.size(); ++level) {
            auto found = index_.find(SiblingName{parent, Capitals(path[level])});
            if (found == index_.end()) {
                return false;
            }
            parent = found->second;
        }
        // The chain of the keys above, for the sections that follow this one.
        chain_.assign(path.size(), 0);
        for (std::size_t level = path.size() - 1, above = parent; level > 0; --level) {
            chain_[level] = above;
            above = keys_[above].Parent;
        }
        return true;
    }

    std::vector<PendingKey> keys_;  // the root first, then in the order of their sections
    // The keys from the root down to the last section's, by their places in keys_.
    std::vector<std::size_t> chain_;
    std::unordered_map<SiblingName, std::size_t, SiblingNameHash> index_;
    bool indexed_ = false;
    bool root_seen_ = false;
};

// A key's section: its parent must have come before it, and it must not have come before.
Key* ParseSection(LineReader& line, KeyTreeBuilder& tree) {
    KeyPath path;
    while (!line.AtEnd()) {
        OleString name;
        if (!line.Quoted(name) || name.empty() || name.find(OLESTR('\\')) != OleString::npos) {
            return nullptr;
        }
        path.push_back(std::move(name));
    }
    return tree.AddSection(path);
}

}  // namespace

std::string Serialize(const Key& root) {
    std::string out;
    out += kHeader;
    out += '\n';
    std::vector<OleStringView> path;
    if (!root.Values.empty()) {
        AppendSection(out, root, path);
    } else {
        for (const Key& subkey : root.Subkeys) {
            path.push_back(subkey.Name);
            AppendSection(out, subkey, path);
            path.pop_back();
        }
    }
    out += "end\n";
    return out;
}

bool Parse(std::string_view text, Key& root) {
    root = Key();
    std::size_t position = 0;
    auto next_line = [&](std::string_view& line) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) {
            return false;
        }
        line = text.substr(position, end - position);
        position = end + 1;
        return true;
    };
    std::string_view line_text;
    if (!next_line(line_text) || line_text != kHeader) {
        return false;
    }
    KeyTreeBuilder tree;
    OleString value_text;
    // Valid until the next section.
    Key* current = nullptr;
    while (next_line(line_text)) {
        LineReader line(line_text);
        std::string_view word;
        if (!line.Word(word)) {
            return false;
        }
        if (word == "end") {
            return line.AtEnd() && position == text.size() && tree.Finish(root);
        }
        if (word == "key") {
            current = ParseSection(line, tree);
            if (current == nullptr) {
                return false;
            }
        } else if (word != "value" || current == nullptr ||
                   !ParseValue(line, *current, value_text)) {
            return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The file.

namespace {

// The file that TQ_REGISTRY_FILE names, or the user's default; empty when neither a variable
// nor the user's entry gives a home folder.
std::filesystem::path StorePath() {
    if (const char* chosen = std::getenv("TQ_REGISTRY_FILE"); chosen != nullptr && *chosen) {
        return chosen;
    }
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is to be ignored, by the convention that defines it.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home) {
        config = std::filesystem::path(home) / ".config";
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || found->pw_dir == nullptr || *found->pw_dir == 0) {
            return {};
        }
        config = std::filesystem::path(found->pw_dir) / ".config";
    }
    return config / "tqplatform" / "registry";
}

FILETIME FileTimeOf(const struct stat& status) noexcept {
    // Seconds from 1601 to 1970, the two epochs.
    constexpr std::uint64_t kEpochDifference = 11644473600ULL;
    auto intervals =
        (static_cast<std::uint64_t>(status.st_mtim.tv_sec) + kEpochDifference) * 10000000ULL +
        static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 100;
    return {static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
}

std::int64_t Nanoseconds(const timespec& time) noexcept {
    constexpr std::int64_t kPerSecond = 1000000000;
    return static_cast<std::int64_t>(time.tv_sec) * kPerSecond + time.tv_nsec;
}

std::int64_t NowNanoseconds() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// What tells one state of the registry file from another without reading it: the file that
// the name leads to, its size, and the times of the last change of its text and of anything
// about it. Every writer of ours puts a new file in place, so the file itself changes too.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t Modified = 0;  // nanoseconds since 1970
    std::int64_t Changed = 0;

    static FileIdentity Of(const struct stat& status) noexcept {
        return {status.st_dev, status.st_ino, status.st_size, Nanoseconds(status.st_mtim),
                Nanoseconds(status.st_ctim)};
    }
    bool operator==(const FileIdentity&) const = default;
};

// A file's change time comes from a clock that moves in ticks (of a few milliseconds, or of
// whole seconds on some file systems: FAT's are two), so a file changed again within the
// tick of its last change can keep its whole identity, a file that replaced it even its
// number. Once a file's last change is further back than this when it is read, any later
// change moves its change time on and shows; until then its text is compared as well.
constexpr std::int64_t kSettledAfterNanoseconds = 2000000000;

// The last state of the registry file that this process read or wrote: its identity, its
// text and the keys parsed from it, shared by every snapshot taken of that state. Calls see
// other processes' changes because each one compares the file's identity with this first.
struct CachedStore {
    std::string Path;  // the registry's name as StorePath gave it
    FileIdentity Identity;
    std::string Text;
    std::shared_ptr<const Key> Root;
    FILETIME Written{};
    // The identity alone tells whether the file changed since (see kSettledAfterNanoseconds).
    bool Settled = false;
    std::uint64_t Generation = 0;
};

struct StoreCache {
    std::mutex Mutex;
    CachedStore Entry;
    std::uint64_t Generations = 0;
};

// Never destroyed: a module's DllMain may read the registry while the process exits, after
// this library's own static objects are gone.
StoreCache& Cache() {
    static auto* cache = new StoreCache();
    return *cache;
}

const std::shared_ptr<const Key>& EmptyRoot() {
    static const auto* empty = new std::shared_ptr<const Key>(std::make_shared<const Key>());
    return *empty;
}

// A series of changes held together by one thread: the lock file's descriptor, kept locked,
// and how many holds are open. Only the holding thread skips the lock; others wait for it.
thread_local int held_lock = -1;
thread_local int hold_depth = 0;
// The cached state that this thread read or wrote while it held the lock: no other writer
// can have changed the file since, so its identity is proof enough that it is still current.
thread_local std::uint64_t held_generation = 0;

// The snapshot of the cached state when it is the state of the file path now shows.
bool TakeCached(const std::string& path, const FileIdentity& identity, Snapshot& snapshot) {
    StoreCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.Mutex);
    const CachedStore& entry = cache.Entry;
    if (entry.Root == nullptr || entry.Path != path || entry.Identity != identity ||
        !(entry.Settled || (hold_depth > 0 && entry.Generation == held_generation))) {
        return false;
    }
    snapshot.Root = entry.Root;
    snapshot.Written = entry.Written;
    if (hold_depth > 0) {
        held_generation = entry.Generation;
    }
    return true;
}

// The cached keys when the file holds the text they were parsed from.
std::shared_ptr<const Key> CachedRootOf(const std::string& path, const std::string& text) {
    StoreCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.Mutex);
    const CachedStore& entry = cache.Entry;
    return entry.Root != nullptr && entry.Path == path && entry.Text == text ? entry.Root : nullptr;
}

void Remember(CachedStore entry) {
    StoreCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.Mutex);
    entry.Generation = ++cache.Generations;
    if (hold_depth > 0) {
        held_generation = entry.Generation;
    }
    std::swap(cache.Entry, entry);
}

// The keys of a state to change: moved out of the cache when no snapshot but the caller's
// shares them, so that a series of changes copies nothing, with the generation of the state
// they were taken from; a copy otherwise, and generation 0.
Key TakeKeys(std::shared_ptr<const Key>&& shared, std::uint64_t& generation) {
    generation = 0;
    std::shared_ptr<const Key> root = std::move(shared);
    {
        StoreCache& cache = Cache();
        std::lock_guard<std::mutex> hold(cache.Mutex);
        // Snapshots are only taken from the cache under its mutex: with the cache's and the
        // caller's the only references, nobody else can come to see these keys change.
        if (cache.Entry.Root == root && root.use_count() == 2) {
            generation = cache.Entry.Generation;
            cache.Entry.Root.reset();
            // The cache makes its keys as changeable objects (see Load and RememberWritten).
            return std::move(*std::const_pointer_cast<Key>(root));
        }
    }
    return *root;
}

// Keys that TakeKeys took and left as they were go back to the state they were taken from,
// unless the cache has moved on to another state meanwhile.
void GiveBack(std::uint64_t generation, Key keys) {
    if (generation == 0) {
        return;
    }
    StoreCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.Mutex);
    if (cache.Entry.Generation == generation && cache.Entry.Root == nullptr) {
        cache.Entry.Root = std::make_shared<Key>(std::move(keys));
    }
}

void Forget() {
    StoreCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.Mutex);
    cache.Entry.Root.reset();
}

using posix::Descriptor;

LONG LastErrno() noexcept {
    return static_cast<LONG>(Win32ErrorFromErrno(errno));
}

LONG ReadText(int fd, std::string& text) {
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastErrno();
        }
        if (got == 0) {
            return ERROR_SUCCESS;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The registry as the file at path holds it now: the cached keys when the file is the one
// they came from and cannot have changed unseen; otherwise the file is read, and parsed unless
// its text is the cached one.
LONG Load(const std::filesystem::path& path, Snapshot& snapshot) {
    snapshot = Snapshot();
    snapshot.Root = EmptyRoot();
    if (path.empty()) {
        return ERROR_SUCCESS;
    }
    // Taken before the file is looked at, so that a file settled by then is settled for what
    // is read after.
    const std::int64_t looked = NowNanoseconds();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? ERROR_SUCCESS : LastErrno();
    }
    // Only a regular file is a registry.
    if (auto refused = static_cast<LONG>(posix::ReadRefusal(status)); refused != ERROR_SUCCESS) {
        return refused;
    }
    if (TakeCached(path.native(), FileIdentity::Of(status), snapshot)) {
        return ERROR_SUCCESS;
    }
    // Not blocking: what stands at the path now may be a FIFO that was a file a moment ago.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) {
        return errno == ENOENT ? ERROR_SUCCESS : LastErrno();
    }
    if (::fstat(file.Get(), &status) != 0) {
        return LastErrno();
    }
    if (auto refused = static_cast<LONG>(posix::ReadRefusal(status)); refused != ERROR_SUCCESS) {
        return refused;
    }
    CachedStore read;
    if (LONG got = ReadText(file.Get(), read.Text); got != ERROR_SUCCESS) {
        return got;
    }
    read.Root = CachedRootOf(path.native(), read.Text);
    if (read.Root == nullptr) {
        auto parsed = std::make_shared<Key>();
        // A file of no bytes at all is a registry that nothing has been written to yet, as
        // `touch` or an installer's placeholder leaves it; anything else is held to the format.
        if (!read.Text.empty() && !Parse(read.Text, *parsed)) {
            return ERROR_BADDB;
        }
        read.Root = std::move(parsed);
    }
    read.Path = path.native();
    read.Identity = FileIdentity::Of(status);
    read.Written = FileTimeOf(status);
    read.Settled = read.Identity.Changed + kSettledAfterNanoseconds < looked;
    snapshot.Root = read.Root;
    snapshot.Written = read.Written;
    Remember(std::move(read));
    return ERROR_SUCCESS;
}

// What was just written is the state to compare with next; its identity is the file's as it
// now stands in its place. Not knowing it, the next call reads the file.
void RememberWritten(const std::filesystem::path& path, std::string text, Key root) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        Forget();
        return;
    }
    CachedStore written;
    written.Path = path.native();
    written.Identity = FileIdentity::Of(status);
    written.Text = std::move(text);
    written.Root = std::make_shared<Key>(std::move(root));
    written.Written = FileTimeOf(status);
    Remember(std::move(written));
}

// The folders of a per-user configuration are the user's own, hence 0700.
LONG MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& level : folder) {
        partial /= level;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return LastErrno();
        }
    }
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The new file is complete on disk before it takes the old one's name, so that a reader, or
// a crash, sees either the old registry or the new one.
LONG Replace(const std::filesystem::path& path, const std::string& text) {
    std::string temporary;
    Descriptor file = posix::CreateExclusiveSibling(path.string(), temporary);
    if (!file.IsOpen()) {
        return LastErrno();
    }
    ScopeExit remove_temporary([&temporary] { ::unlink(temporary.c_str()); });
    // The new file keeps the permissions that someone may have given the old one.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        ::fchmod(file.Get(), existing.st_mode & 07777);
    }
    if (!WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0 || !file.Close()) {
        return LastErrno();
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return LastErrno();
    }
    remove_temporary.Release();
    // The rename itself reaches the disk with the folder; the registry is already consistent
    // either way, so a folder that cannot be synchronised is no failure of the change.
    std::filesystem::path folder_path = path.has_parent_path() ? path.parent_path() : ".";
    Descriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) {
        ::fsync(folder.Get());
    }
    return ERROR_SUCCESS;
}

LONG ReadLink(const std::filesystem::path& link, std::string& text) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            return LastErrno();
        }
        if (static_cast<std::size_t>(got) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(got));
            return ERROR_SUCCESS;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The file that the registry's name leads to: the symbolic links of its last level followed,
// so that a change rewrites the file a link leads to, in that file's folder, and the link
// stays a link (links among the folders above need nothing: a rename in a folder reached
// through one is a rename in that folder). A link to a file not made yet leads to where the
// first change makes it.
LONG ResolveLinks(const std::filesystem::path& named, std::filesystem::path& target) {
    // As many as the system follows itself before it gives up with ELOOP.
    constexpr int kMostLinks = 40;
    std::filesystem::path current = named;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return LastErrno();
            }
            target = std::move(current);
            return ERROR_SUCCESS;
        }
        if (!S_ISLNK(status.st_mode)) {
            target = std::move(current);
            return ERROR_SUCCESS;
        }
        std::string text;
        if (LONG read = ReadLink(current, text); read != ERROR_SUCCESS) {
            return read;
        }
        // A relative link is relative to the folder that holds it.
        std::filesystem::path next(text);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return ERROR_TOO_MANY_LINKS;
}

// Opens the lock file beside the registry's file and waits for the exclusive lock; the
// folders of the registry's name are made first, for a registry that has no file yet.
LONG LockStore(const std::filesystem::path& named, const std::filesystem::path& target,
               Descriptor& lock) {
    if (named.has_parent_path()) {
        if (LONG made = MakeFolders(named.parent_path()); made != ERROR_SUCCESS) {
            return made;
        }
    }
    std::filesystem::path lock_path = target;
    lock_path += ".lock";
    Descriptor opened(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!opened.IsOpen()) {
        return LastErrno();
    }
    // Closing the lock file's descriptor at the end releases the lock.
    while (::flock(opened.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return LastErrno();
        }
    }
    lock = std::move(opened);
    return ERROR_SUCCESS;
}

// A registry file that nobody may write is not rewritten. Replacing it by a rename needs only
// the folder's permission, so the file's own is asked for first: through faccessat, with the
// caller's effective identity, and through its mode bits as well, since the system lets root
// write any file whatever they say. A file without a single write bit was made read-only on
// purpose, and stays so for root too.
LONG CheckWritable(const std::filesystem::path& target) {
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) {
        // No file yet: the folder decides, when the new file is made in it.
        return errno == ENOENT ? ERROR_SUCCESS : LastErrno();
    }
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return LastErrno();
    }
    return ERROR_SUCCESS;
}

// The registry's name, and the file it leads to.
LONG LocateStore(std::filesystem::path& named, std::filesystem::path& target) {
    named = StorePath();
    if (named.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ResolveLinks(named, target);
}

}  // namespace

LONG Read(Snapshot& snapshot) {
    return Load(StorePath(), snapshot);
}

LONG Modify(const Change& change) {
    std::filesystem::path path;
    std::filesystem::path target;
    if (LONG located = LocateStore(path, target); located != ERROR_SUCCESS) {
        return located;
    }
    Descriptor lock(-1);
    if (held_lock < 0) {
        if (LONG locked = LockStore(path, target, lock); locked != ERROR_SUCCESS) {
            return locked;
        }
    }
    // Under the lock no other process changes the file, so what this finds is what the change
    // applies to.
    Snapshot current;
    if (LONG read = Load(path, current); read != ERROR_SUCCESS) {
        return read;
    }
    std::uint64_t taken_from = 0;
    Key changing = TakeKeys(std::move(current.Root), taken_from);
    bool changed = false;
    if (LONG result = change(changing, changed); result != ERROR_SUCCESS || !changed) {
        // A change that fails leaves the keys as it found them: they are still the file's.
        GiveBack(taken_from, std::move(changing));
        return result;
    }
    // The changed keys are not the file's: they go, and the next call reads the file.
    if (LONG writable = CheckWritable(target); writable != ERROR_SUCCESS) {
        return writable;
    }
    std::string text = Serialize(changing);
    if (LONG replaced = Replace(target, text); replaced != ERROR_SUCCESS) {
        return replaced;
    }
    RememberWritten(path, std::move(text), std::move(changing));
    return ERROR_SUCCESS;
}

LONG BeginHold() {
    if (hold_depth > 0) {
        ++hold_depth;
        return ERROR_SUCCESS;
    }
    std::filesystem::path path;
    std::filesystem::path target;
    if (LONG located = LocateStore(path, target); located != ERROR_SUCCESS) {
        return located;
    }
    Descriptor lock(-1);
    if (LONG locked = LockStore(path, target, lock); locked != ERROR_SUCCESS) {
        return locked;
    }
    held_lock = lock.Release();
    hold_depth = 1;
    held_generation = 0;
    return ERROR_SUCCESS;
}

void EndHold() noexcept {
    if (hold_depth > 0 && --hold_depth == 0) {
        Descriptor release(held_lock);
        held_lock = -1;
        held_generation = 0;
    }
}

}  // namespace tq::registry
