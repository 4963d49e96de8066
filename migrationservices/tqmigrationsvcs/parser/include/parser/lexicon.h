// The words of the mapping language: token kinds with their describing words, and keywords.
#pragma once

#include <cstdint>

#include <tqplatform/automation.h>

namespace tq {

// Distinct bits, so that a parser tests a token's kind one bit at a time.
enum class TokenKind : std::uint32_t {
    None = 0,
    EndOfFile = 1,
    SingleCharacterTerminal = 2,
    Keyword = 4,
    Identifier = 8,
    QuotedString = 16,
};

constexpr bool HasKind(TokenKind kind, TokenKind bit) noexcept {
    return (static_cast<std::uint32_t>(kind) & static_cast<std::uint32_t>(bit)) != 0;
}

struct TokenKindWord {
    TokenKind Kind;
    const OLECHAR* Word;  // as syntax errors describe a token of the kind
};

// "indentifier" is spelled as the messages that callers already see have always spelled it.
inline constexpr TokenKindWord kTokenKindWords[] = {
    {TokenKind::None, OLESTR("")},
    {TokenKind::EndOfFile, OLESTR("end of file")},
    {TokenKind::SingleCharacterTerminal, OLESTR("single character terminal")},
    {TokenKind::Keyword, OLESTR("keyword")},
    {TokenKind::Identifier, OLESTR("indentifier")},
    {TokenKind::QuotedString, OLESTR("quoted string")},
};

struct KeywordSpelling {
    OleStringView Upper;      // as the lexer compares a word, raised to upper case
    const OLECHAR* Spelling;  // as the parser compares and quotes it
};

// Indices into kMappingFileKeywords.
enum class MappingKeyword : std::uint8_t {
    Version,
    Script,
    AppliesTo,
    Class,
    SuperClasses,
    MapsTo,
    OfClass,
    Route,
    Enum,
    Option,
};

// In the order in which the revision mapping file parser gives them to its lexer.
inline constexpr KeywordSpelling kMappingFileKeywords[] = {
    {OLESTR("VERSION"), OLESTR("Version")},
    {OLESTR("SCRIPT"), OLESTR("Script")},
    {OLESTR("APPLIESTO"), OLESTR("AppliesTo")},
    {OLESTR("CLASS"), OLESTR("Class")},
    {OLESTR("SUPERCLASSES"), OLESTR("SuperClasses")},
    {OLESTR("MAPSTO"), OLESTR("MapsTo")},
    {OLESTR("OFCLASS"), OLESTR("OfClass")},
    {OLESTR("ROUTE"), OLESTR("Route")},
    {OLESTR("ENUM"), OLESTR("Enum")},
    {OLESTR("OPTION"), OLESTR("Option")},
};

constexpr const KeywordSpelling& KeywordOf(MappingKeyword keyword) noexcept {
    return kMappingFileKeywords[static_cast<std::uint8_t>(keyword)];
}

inline constexpr KeywordSpelling kLoadFileKeywords[] = {
    {OLESTR("FILENAME"), OLESTR("FileName")},
};

// The characters that mean something to the lexer in both file kinds, whatever the grammar.
inline constexpr OLECHAR kCommentMark = OLESTR('!');   // starts a comment to the end of the line
inline constexpr OLECHAR kQuoteMark = OLESTR('"');     // opens and closes a quoted string
inline constexpr OLECHAR kEscapeMark = OLESTR('\\');   // in a quoted string: the next one as it is
inline constexpr OLECHAR kOpeningBrace = OLESTR('{');  // carries nothing where a token may start
inline constexpr OLECHAR kClosingBrace = OLESTR('}');  // closes a list, quoted or bare
// Quotes between these, inside a quoted string, belong to an index such as Slots["x"].
inline constexpr OLECHAR kIndexOpening = OLESTR('[');
inline constexpr OLECHAR kIndexClosing = OLESTR(']');

}  // namespace tq
