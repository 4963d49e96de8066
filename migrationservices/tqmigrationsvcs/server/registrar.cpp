// The registrar: a small parser for registration scripts and the registry writes they ask for.
#include "server/registrar.h"

#include <new>
#include <optional>

#include <tqplatform/regkey.h>

namespace tq {

namespace {

constexpr HRESULT kMalformedScript = E_UNEXPECTED;
// Subkeys are deleted whole through their parent, which needs the right to delete.
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE | DELETE;

// A script fault; thrown inside the parser only and turned into kMalformedScript.
struct MalformedScript {};

enum class TokenKind { End, Word, Quoted, Open, Close, Equals };

struct Token {
    TokenKind Kind = TokenKind::End;
    OleString Text;
};

bool IsBlank(OLECHAR unit) noexcept {
    return unit == OLESTR(' ') || unit == OLESTR('\t') || unit == OLESTR('\r') ||
           unit == OLESTR('\n');
}

bool EndsWord(OLECHAR unit) noexcept {
    return IsBlank(unit) || unit == OLESTR('{') || unit == OLESTR('}') || unit == OLESTR('=') ||
           unit == OLESTR('\'');
}

class ScriptReader {
  public:
    ScriptReader(OleStringView script, std::span<const CRegistrarReplacement> replacements)
        : script_(script), replacements_(replacements) {}

    const Token& Peek() {
        if (!peeked_) {
            peeked_ = ReadToken();
        }
        return *peeked_;
    }
    Token Next() {
        Token token = Peek();
        peeked_.reset();
        return token;
    }
    void Expect(TokenKind kind) {
        if (Next().Kind != kind) {
            throw MalformedScript{};
        }
    }
    bool PeekIsWord(OleStringView word) {
        const Token& token = Peek();
        return token.Kind == TokenKind::Word && tq::EqualsIgnoringAsciiCase(token.Text, word);
    }

  private:
    Token ReadToken() {
        while (position_ < script_.size() && IsBlank(script_[position_])) {
            ++position_;
        }
        if (position_ == script_.size()) {
            return {};
        }
        OLECHAR unit = script_[position_];
        if (unit == OLESTR('{') || unit == OLESTR('}') || unit == OLESTR('=')) {
            ++position_;
            return {unit == OLESTR('{')   ? TokenKind::Open
                    : unit == OLESTR('}') ? TokenKind::Close
                                          : TokenKind::Equals,
                    {}};
        }
        if (unit == OLESTR('\'')) {
            return {TokenKind::Quoted, Replace(ReadQuoted())};
        }
        std::size_t start = position_;
        while (position_ < script_.size() && !EndsWord(script_[position_])) {
            ++position_;
        }
        return {TokenKind::Word, Replace(script_.substr(start, position_ - start))};
    }

    // A quoted text ends at the next lone quote; two quotes stand for one.
    OleString ReadQuoted() {
        OleString text;
        ++position_;
        for (;;) {
            if (position_ == script_.size()) {
                throw MalformedScript{};
            }
            OLECHAR unit = script_[position_++];
            if (unit == OLESTR('\'')) {
                if (position_ < script_.size() && script_[position_] == OLESTR('\'')) {
                    ++position_;
                } else {
                    return text;
                }
            }
            text.push_back(unit);
        }
    }

    // "%%" is one percent sign; "%name%" is the replacement's value.
    OleString Replace(OleStringView raw) const {
        OleString text;
        for (std::size_t index = 0; index < raw.size(); ++index) {
            if (raw[index] != OLESTR('%')) {
                text.push_back(raw[index]);
                continue;
            }
            std::size_t close = raw.find(OLESTR('%'), index + 1);
            if (close == OleStringView::npos) {
                throw MalformedScript{};
            }
            OleStringView name = raw.substr(index + 1, close - index - 1);
            if (name.empty()) {
                text.push_back(OLESTR('%'));
            } else {
                text += ValueOf(name);
            }
            index = close;
        }
        return text;
    }

    const OleString& ValueOf(OleStringView name) const {
        for (const CRegistrarReplacement& replacement : replacements_) {
            if (tq::EqualsIgnoringAsciiCase(replacement.Name, name)) {
                return replacement.Value;
            }
        }
        throw MalformedScript{};
    }

    OleStringView script_;
    std::span<const CRegistrarReplacement> replacements_;
    std::size_t position_ = 0;
    std::optional<Token> peeked_;
};

OleString ReadName(ScriptReader& reader) {
    Token token = reader.Next();
    if ((token.Kind != TokenKind::Word && token.Kind != TokenKind::Quoted) || token.Text.empty()) {
        throw MalformedScript{};
    }
    return std::move(token.Text);
}

DWORD ParseNumber(const OleString& text) {
    OleStringView digits = text;
    unsigned base = 10;
    if (tq::StartsWithIgnoringAsciiCase(digits, OLESTR("0x"))) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        throw MalformedScript{};
    }
    unsigned long long value = 0;
    for (OLECHAR unit : digits) {
        unsigned digit = 0;
        if (unit >= OLESTR('0') && unit <= OLESTR('9')) {
            digit = static_cast<unsigned>(unit - OLESTR('0'));
        } else if (base == 16 && tq::FoldAscii(unit) >= OLESTR('a') &&
                   tq::FoldAscii(unit) <= OLESTR('f')) {
            digit = static_cast<unsigned>(tq::FoldAscii(unit) - OLESTR('a') + 10);
        } else {
            throw MalformedScript{};
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFULL) {
            throw MalformedScript{};
        }
    }
    return static_cast<DWORD>(value);
}

// "s 'text'" or "d 'number'", after the "=".
CRegistryValue ReadValue(ScriptReader& reader) {
    CRegistryValue value;
    if (reader.PeekIsWord(OLESTR("s"))) {
        reader.Next();
        Token text = reader.Next();
        if (text.Kind != TokenKind::Quoted) {
            throw MalformedScript{};
        }
        value.Text = std::move(text.Text);
    } else if (reader.PeekIsWord(OLESTR("d"))) {
        reader.Next();
        Token number = reader.Next();
        if (number.Kind != TokenKind::Quoted && number.Kind != TokenKind::Word) {
            throw MalformedScript{};
        }
        value.IsNumber = true;
        value.Number = ParseNumber(number.Text);
    } else {
        throw MalformedScript{};
    }
    return value;
}

void ReadBlock(ScriptReader& reader, CRegistryKey& key);

CRegistryKey ReadKey(ScriptReader& reader) {
    CRegistryKey key;
    if (reader.PeekIsWord(OLESTR("NoRemove"))) {
        key.Removal = CRegistryKey::Flag::NoRemove;
    } else if (reader.PeekIsWord(OLESTR("ForceRemove"))) {
        key.Removal = CRegistryKey::Flag::ForceRemove;
    } else if (reader.PeekIsWord(OLESTR("Delete"))) {
        key.Removal = CRegistryKey::Flag::Delete;
    }
    if (key.Removal != CRegistryKey::Flag::None) {
        reader.Next();
    }
    key.Name = ReadName(reader);
    if (reader.Peek().Kind == TokenKind::Equals) {
        reader.Next();
        key.HasDefault = true;
        key.Default = ReadValue(reader);
    }
    if (reader.Peek().Kind == TokenKind::Open) {
        ReadBlock(reader, key);
    }
    return key;
}

// "{", then keys and named values, then "}".
void ReadBlock(ScriptReader& reader, CRegistryKey& key) {
    reader.Expect(TokenKind::Open);
    while (reader.Peek().Kind != TokenKind::Close) {
        if (reader.Peek().Kind == TokenKind::End) {
            throw MalformedScript{};
        }
        if (reader.PeekIsWord(OLESTR("val"))) {
            reader.Next();
            OleString name = ReadName(reader);
            reader.Expect(TokenKind::Equals);
            key.Values.emplace_back(std::move(name), ReadValue(reader));
        } else {
            key.Subkeys.push_back(ReadKey(reader));
        }
    }
    reader.Next();
}

HRESULT FromRegistry(LONG status) noexcept {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Deleting what is not there is no failure: the end state is the one asked for.
HRESULT DeleteTree(HKEY parent, const OleString& name) noexcept {
    LONG status = RegDeleteTreeW(parent, name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(status);
}

HRESULT SetValue(HKEY key, const OLECHAR* name, const CRegistryValue& value) noexcept {
    if (value.IsNumber) {
        return FromRegistry(RegSetValueExW(key, name, 0, REG_DWORD,
                                           reinterpret_cast<const BYTE*>(&value.Number),
                                           sizeof(value.Number)));
    }
    // A text value's size counts its terminating 0.
    auto bytes = static_cast<DWORD>((value.Text.size() + 1) * sizeof(OLECHAR));
    return FromRegistry(RegSetValueExW(key, name, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.Text.c_str()), bytes));
}

HRESULT RegisterKey(HKEY parent, const CRegistryKey& key) noexcept {
    if (key.Removal == CRegistryKey::Flag::Delete) {
        return DeleteTree(parent, key.Name);
    }
    if (key.Removal == CRegistryKey::Flag::ForceRemove) {
        if (HRESULT hr = DeleteTree(parent, key.Name); FAILED(hr)) {
            return hr;
        }
    }
    UniqueRegKey opened;
    HRESULT hr =
        FromRegistry(RegCreateKeyExW(parent, key.Name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     kKeyAccess, nullptr, opened.Put(), nullptr));
    if (SUCCEEDED(hr) && key.HasDefault) {
        hr = SetValue(opened.Get(), nullptr, key.Default);
    }
    for (const auto& [name, value] : key.Values) {
        if (SUCCEEDED(hr)) {
            hr = SetValue(opened.Get(), name.c_str(), value);
        }
    }
    for (const CRegistryKey& subkey : key.Subkeys) {
        if (SUCCEEDED(hr)) {
            hr = RegisterKey(opened.Get(), subkey);
        }
    }
    return hr;
}

HRESULT UnregisterKey(HKEY parent, const CRegistryKey& key) noexcept {
    switch (key.Removal) {
        case CRegistryKey::Flag::Delete:
            return S_OK;
        case CRegistryKey::Flag::NoRemove:
            break;
        case CRegistryKey::Flag::None:
        case CRegistryKey::Flag::ForceRemove:
            return DeleteTree(parent, key.Name);
    }
    // A key that stays: only what the script put inside it goes.
    UniqueRegKey opened;
    LONG status = RegOpenKeyExW(parent, key.Name.c_str(), 0, kKeyAccess, opened.Put());
    if (status == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    HRESULT hr = FromRegistry(status);
    for (const auto& entry : key.Values) {
        if (SUCCEEDED(hr)) {
            status = RegDeleteValueW(opened.Get(), entry.first.c_str());
            hr = status == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(status);
        }
    }
    for (const CRegistryKey& subkey : key.Subkeys) {
        if (SUCCEEDED(hr)) {
            hr = UnregisterKey(opened.Get(), subkey);
        }
    }
    return hr;
}

}  // namespace

HRESULT ParseRegistrationScript(OleStringView script,
                                std::span<const CRegistrarReplacement> replacements,
                                std::vector<CRegistryKey>& roots) noexcept {
    try {
        std::vector<CRegistryKey> parsed;
        ScriptReader reader(script, replacements);
        while (reader.Peek().Kind != TokenKind::End) {
            // The component writes under the classes root and nowhere else.
            if (!reader.PeekIsWord(OLESTR("HKCR")) &&
                !reader.PeekIsWord(OLESTR("HKEY_CLASSES_ROOT"))) {
                return kMalformedScript;
            }
            CRegistryKey root;
            root.Removal = CRegistryKey::Flag::NoRemove;
            root.Name = reader.Next().Text;
            ReadBlock(reader, root);
            if (!root.Values.empty()) {
                return kMalformedScript;
            }
            parsed.push_back(std::move(root));
        }
        roots = std::move(parsed);
        return S_OK;
    } catch (const MalformedScript&) {
        return kMalformedScript;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT RunRegistrationScript(OleStringView script,
                              std::span<const CRegistrarReplacement> replacements,
                              RegistrationMode mode) noexcept {
    std::vector<CRegistryKey> roots;
    HRESULT hr = ParseRegistrationScript(script, replacements, roots);
    for (const CRegistryKey& root : roots) {
        for (const CRegistryKey& key : root.Subkeys) {
            if (SUCCEEDED(hr)) {
                hr = mode == RegistrationMode::Register ? RegisterKey(HKEY_CLASSES_ROOT, key)
                                                        : UnregisterKey(HKEY_CLASSES_ROOT, key);
            }
        }
    }
    return hr;
}

}  // namespace tq
