// Reading the examples of a document: example markers, fenced blocks and their attributes,
// console blocks with their commands and expected output, and the files a command reads.
#include "doc_markup.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <tqplatform/oletext.h>

namespace tq::docs {

namespace {

// Ends at the colon, without a blank, so <!-- example:NAME--> is recognised as well as the spaced
// form; the blanks around the name are trimmed later.
constexpr std::string_view kExampleMarker = "<!-- example:";
constexpr std::string_view kStderrMarker = "[stderr]";
constexpr std::string_view kExitMarker = "[exit ";
constexpr std::string_view kProgram = "tqmigrate";

// A line together with its 1-based number in the whole document. Lines inside a fenced block keep
// that number, so a problem found deep in a console block still points at the right place.
struct NumberedLine {
    int Number = 0;
    std::string Text;
};

// Cuts at "\n" and drops one "\r" before it, so a document saved with CRLF reads the same as one
// with LF. A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and an
// empty text gives none.
std::vector<NumberedLine> SplitLines(std::string_view text) {
    std::vector<NumberedLine> lines;
    int number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({number++, std::string(line)});
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Strips spaces and tabs at both ends. The result is a view into the caller's characters, so it
// must not outlive them.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A line of nothing but spaces counts as all indentation, so the result can equal line.size().
// Callers that index the line at this position have to rule that out first.
std::size_t LeadingSpaces(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

// A fence as CommonMark has it: up to three spaces, then three or more backticks or tildes.
struct Fence {
    std::size_t Indent = 0;
    char Mark = '`';
    // At least 3. A closing line needs a run of the same mark that is no shorter than this.
    std::size_t Length = 0;
    std::string Info;
};

std::optional<Fence> OpeningFence(std::string_view line) {
    const std::size_t indent = LeadingSpaces(line);
    // The size test comes before the indexing and covers empty and all-space lines, where the
    // indent equals the line's length.
    if (indent > 3 || indent >= line.size() || (line[indent] != '`' && line[indent] != '~')) {
        return std::nullopt;
    }
    const char mark = line[indent];
    const std::size_t end = line.find_first_not_of(mark, indent);
    const std::size_t length = (end == std::string_view::npos ? line.size() : end) - indent;
    if (length < 3) {
        return std::nullopt;
    }
    const std::string_view info = Trimmed(line.substr(indent + length));
    // Backticks later on the line make it inline code, as in ```x```, and not the start of a
    // block. Tildes have no such use, so a ~~~ fence may hold backticks in its info text.
    if (mark == '`' && info.find('`') != std::string_view::npos) {
        return std::nullopt;
    }
    return Fence{indent, mark, length, std::string(info)};
}

// The closing run must use the same mark, be at least as long and have only blanks after it. A
// block opened with four backticks can therefore show a three-backtick fence as content. An empty
// line has a run of 0 and so never closes a fence.
bool ClosesFence(const Fence& fence, std::string_view line) {
    const std::size_t indent = LeadingSpaces(line);
    if (indent > 3) {
        return false;
    }
    const std::string_view rest = line.substr(indent);
    const std::size_t end = rest.find_first_not_of(fence.Mark);
    const std::size_t length = end == std::string_view::npos ? rest.size() : end;
    return length >= fence.Length && Trimmed(rest.substr(length)).empty();
}

// A content line without the indentation its fence had.
std::string Unindented(std::string_view line, std::size_t indent) {
    // Takes off at most the fence's own indent and never more than the line has: with an indent of
    // 2, a line with four spaces keeps two, and a line with one space loses just that one.
    return std::string(line.substr(std::min(indent, LeadingSpaces(line))));
}

// Splits a fence's info text. There is no quoting here, so an attribute's value, such as a file
// name, cannot contain a blank.
std::vector<std::string> SplitOnBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", position);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = text.find_first_of(" \t", start);
        words.emplace_back(text.substr(start, end - start));
        position = end == std::string_view::npos ? text.size() : end;
    }
    return words;
}

bool IsExampleNameCharacter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '_';
}

// The example's name from a marker line, or nothing when the line is no well-formed marker.
std::optional<std::string> ExampleName(std::string_view line) {
    std::string_view rest = Trimmed(line);
    // A line that passes all three tests is at least 16 characters long: the marker ends in ':',
    // so the closing "-->" cannot overlap it. That keeps the length subtraction below from
    // wrapping around.
    if (rest.substr(0, kExampleMarker.size()) != kExampleMarker || rest.size() < 3 ||
        rest.substr(rest.size() - 3) != "-->") {
        return std::nullopt;
    }
    rest = Trimmed(rest.substr(kExampleMarker.size(), rest.size() - kExampleMarker.size() - 3));
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), IsExampleNameCharacter)) {
        return std::nullopt;
    }
    return std::string(rest);
}

// One word of a command line, with whether any of it was quoted: a quoted "<" is an argument.
struct Word {
    std::string Text;
    bool Quoted = false;
};

// Characters that a POSIX shell gives a meaning outside quotes: a command written with one of
// them unquoted would not run as written when copied into a shell.
bool IsShellCharacter(char character) {
    // Holds "<" too, so a redirection glued to its file, as in <in.txt, is refused by ReadCommand;
    // only a "<" standing alone as a word is taken as one.
    return std::string_view("()<>|&;$`\\*?[]!\"'").find(character) != std::string_view::npos;
}

// Words separated by blanks; a part in single or double quotes keeps its blanks and shell
// characters. Nothing is escaped: the same words are then quoted for the shell that runs them.
std::optional<std::vector<Word>> SplitCommand(std::string_view line, std::string& problem) {
    std::vector<Word> words;
    std::size_t position = 0;
    while (true) {
        // Only spaces separate words here; a tab stays part of its word. A position at the end of
        // the line finds nothing, and this ends the outer loop.
        position = line.find_first_not_of(' ', position);
        if (position == std::string_view::npos) {
            return words;
        }
        Word word;
        while (position < line.size() && line[position] != ' ') {
            const char character = line[position];
            if (character == '"' || character == '\'') {
                // Looks for the same kind of quote, so the other kind is plain text inside: 'say
                // "x"' gives say "x".
                const std::size_t close = line.find(character, position + 1);
                if (close == std::string_view::npos) {
                    problem = "a quote that is not closed";
                    return std::nullopt;
                }
                word.Text += line.substr(position + 1, close - position - 1);
                // A quoted part joins whatever touches it: --name="a b" becomes the single word
                // --name=a b. Because the flag is set even for "", an empty argument is kept as a
                // word of its own.
                word.Quoted = true;
                position = close + 1;
                continue;
            }
            word.Text += character;
            ++position;
        }
        words.push_back(std::move(word));
    }
}

// Whether the text arrives at the program as it is through every platform's shell: cmd.exe
// expands a "%" even between quotes, and a double quote, escaped for the program, ends cmd's
// own quoting, which would then leave its special characters bare.
bool PassesEveryShell(const std::string& text) {
    if (text.find('%') != std::string::npos) {
        return false;
    }
    // A double quote alone is fine, and so is a special character alone; only both in one word are
    // refused. The text a"b passes, a&b passes, and a"b&c does not.
    return text.find('"') == std::string::npos || text.find_first_of("&|<>^") == std::string::npos;
}

// Reads a whole line of the form [exit N] with N from 0 to 255. For another form, such as [exit
// 256] or [exit x], it returns nothing, and ReadConsole then keeps the line as expected output.
std::optional<int> ExitCodeOf(std::string_view line) {
    // The prefix test has to come first: an empty line fails it, so back() is never called on an
    // empty view.
    if (line.substr(0, kExitMarker.size()) != kExitMarker || line.back() != ']') {
        return std::nullopt;
    }
    // The 7 is the six characters of "[exit " plus the closing bracket. For "[exit 12]", nine
    // characters long, that leaves the two digits.
    const std::string_view digits = line.substr(kExitMarker.size(), line.size() - 7);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int code = std::stoi(std::string(digits));
    return code <= 255 ? std::optional<int>(code) : std::nullopt;
}

// Reads one to six hex digits of either case. The limit of six keeps the value at or below
// 0xFFFFFF, so it cannot overflow; whether it is a valid code point is for the caller to check.
std::optional<unsigned> HexValue(std::string_view digits) {
    if (digits.empty() || digits.size() > 6) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char digit : digits) {
        unsigned nibble = 0;
        if (digit >= '0' && digit <= '9') {
            nibble = static_cast<unsigned>(digit - '0');
        } else if (digit >= 'A' && digit <= 'F') {
            nibble = static_cast<unsigned>(digit - 'A' + 10);
        } else if (digit >= 'a' && digit <= 'f') {
            nibble = static_cast<unsigned>(digit - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + nibble;
    }
    return value;
}

// A file's text in pieces: text as the document holds it (UTF-8), one character by its code
// point, or one byte as it is.
struct Piece {
    enum class Kind : std::uint8_t { Text, Character, Byte } What = Kind::Text;
    std::string Text;
    unsigned Value = 0;
};

// The text cut at its {U+XXXX} and {byte:XX} placeholders; anything else stays text.
std::vector<Piece> Pieces(std::string_view text) {
    std::vector<Piece> pieces;
    std::string pending;
    std::size_t position = 0;
    while (position < text.size()) {
        // Takes the nearest closing brace. If what lies between is no placeholder, only the "{" is
        // kept as text and the scan moves on by one character, so in "{{U+0041}" the second brace
        // still starts a placeholder.
        const std::size_t close = text.find('}', position);
        if (text[position] == '{' && close != std::string_view::npos) {
            const std::string_view inside = text.substr(position + 1, close - position - 1);
            std::optional<Piece> placeholder;
            if (inside.substr(0, 2) == "U+") {
                if (std::optional<unsigned> value = HexValue(inside.substr(2));
                    value && *value <= 0x10FFFF && inside.size() >= 6) {
                    placeholder = Piece{Piece::Kind::Character, {}, *value};
                }
            } else if (inside.substr(0, 5) == "byte:" && inside.size() == 7) {
                if (std::optional<unsigned> value = HexValue(inside.substr(5))) {
                    placeholder = Piece{Piece::Kind::Byte, {}, *value};
                }
            }
            if (placeholder) {
                if (!pending.empty()) {
                    pieces.push_back({Piece::Kind::Text, std::move(pending), 0});
                    // A string that was moved from is valid but has unspecified contents, so it is
                    // cleared before it collects the next run of text.
                    pending.clear();
                }
                pieces.push_back(*placeholder);
                position = close + 1;
                continue;
            }
        }
        pending += text[position++];
    }
    if (!pending.empty()) {
        pieces.push_back({Piece::Kind::Text, std::move(pending), 0});
    }
    return pieces;
}

// UTF-8 of any value up to U+10FFFF, surrogates included: a file may hold what a text
// cannot, and the document says so by its placeholder.
void AppendUtf8(std::string& out, unsigned value) {
    auto byte = [&out](unsigned bits) {
        out += static_cast<char>(static_cast<unsigned char>(bits));
    };
    if (value < 0x80) {
        byte(value);
    } else if (value < 0x800) {
        byte(0xC0 | (value >> 6));
        byte(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        byte(0xE0 | (value >> 12));
        byte(0x80 | ((value >> 6) & 0x3F));
        byte(0x80 | (value & 0x3F));
    } else {
        byte(0xF0 | (value >> 18));
        byte(0x80 | ((value >> 12) & 0x3F));
        byte(0x80 | ((value >> 6) & 0x3F));
        byte(0x80 | (value & 0x3F));
    }
}

// Writes the low byte first, which is what makes the output utf-16le on every platform, whatever
// the byte order of the machine.
void AppendUtf16Unit(std::string& out, unsigned unit) {
    out += static_cast<char>(static_cast<unsigned char>(unit & 0xFF));
    out += static_cast<char>(static_cast<unsigned char>(unit >> 8));
}

// A value above U+FFFF becomes two units. For U+1F600 the offset is 0xF600, giving 0xD800 + 0x3D =
// 0xD83D and 0xDC00 + 0x200 = 0xDE00. A lone surrogate value is written unchanged as one unit.
void AppendUtf16(std::string& out, unsigned value) {
    if (value >= 0x10000) {
        const unsigned offset = value - 0x10000;
        AppendUtf16Unit(out, 0xD800 + (offset >> 10));
        AppendUtf16Unit(out, 0xDC00 + (offset & 0x3FF));
    } else {
        AppendUtf16Unit(out, value);
    }
}

// Turns a document's text into a file's bytes by encoding piece after piece. Text is cut only at
// the ASCII braces of a placeholder, so a multi-byte UTF-8 character is never split between two
// conversions. This function adds no byte order mark of its own; a document can ask for one with
// {U+FEFF}, which gives FF FE in UTF-16 and EF BB BF in UTF-8.
std::string Encoded(std::string_view text, bool utf16) {
    std::string bytes;
    for (const Piece& piece : Pieces(text)) {
        switch (piece.What) {
            case Piece::Kind::Text:
                if (utf16) {
                    for (const OLECHAR unit : tq::Utf8ToUtf16(piece.Text)) {
                        AppendUtf16Unit(bytes, unit);
                    }
                } else {
                    bytes += piece.Text;
                }
                break;
            case Piece::Kind::Character:
                if (utf16) {
                    AppendUtf16(bytes, piece.Value);
                } else {
                    AppendUtf8(bytes, piece.Value);
                }
                break;
            case Piece::Kind::Byte:
                // Written as a single byte even in UTF-16, so a file can hold an odd number of
                // bytes or a broken unit on purpose.
                bytes += static_cast<char>(static_cast<unsigned char>(piece.Value));
                break;
        }
    }
    return bytes;
}

// Every text in double quotes, escapes resolved as the mapping language resolves them: the
// names that a load file lists.
std::vector<std::string> QuotedTexts(std::string_view text) {
    std::vector<std::string> texts;
    std::size_t position = 0;
    while ((position = text.find('"', position)) != std::string_view::npos) {
        std::string quoted;
        std::size_t index = position + 1;
        for (; index < text.size() && text[index] != '"'; ++index) {
            // The backslash is dropped and the character after it is taken as it stands, so an
            // escaped quote does not end the text: "a\"b" gives a"b.
            if (text[index] == '\\' && index + 1 < text.size()) {
                ++index;
            }
            quoted += text[index];
        }
        texts.push_back(std::move(quoted));
        // Continues after the closing quote. With a quote that is never closed, the rest of the
        // text counts as quoted and this position lies past the end, where find() reports nothing
        // and the loop stops.
        position = index + 1;
    }
    return texts;
}

// Brings different spellings of one path together so that names can be compared as strings:
// ./maps/../a.txt and a.txt are both a.txt. The file system is not consulted.
std::string NormalName(const std::string& name) {
    return std::filesystem::path(name).lexically_normal().generic_string();
}

// A file's name must keep it inside the example's folder.
bool StaysInFolder(const std::string& name) {
    const std::filesystem::path path(name);
    // The root tests are needed beside is_absolute(): on Windows neither C:a.txt nor \a.txt is
    // absolute, yet both leave the folder.
    if (name.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
        return false;
    }
    // Any ".." is refused, even in a/../b.txt, which would end up inside the folder again.
    return std::none_of(path.begin(), path.end(),
                        [](const std::filesystem::path& part) { return part == ".."; });
}

// The names a command reads by itself: its words (also as the value of an --option=VALUE) and
// its standard input.
std::set<std::string> NamesReadBy(const CommandStep& command) {
    // Options and plain values land in the set as well. They do no harm, since the set is only
    // asked whether it contains the name of a file block.
    std::set<std::string> names;
    for (const std::string& argument : command.Arguments) {
        names.insert(NormalName(argument));
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            names.insert(NormalName(argument.substr(equals + 1)));
        }
    }
    if (!command.InputFile.empty()) {
        names.insert(NormalName(command.InputFile));
    }
    return names;
}

// Reads one document in a single pass. Read() finds fences and markers; a marker opens the example
// in Current, and each block goes through ReadBlock() to the reader for its kind, which ends in
// AddStep() on Current. The next marker or the end of the text closes the example, and only then
// are its files checked against its commands, because a file may be read by any later command.
// Errors do not stop the pass: they collect in Result.Problems.
class DocumentReader {
  public:
    explicit DocumentReader(std::string label) { Result.Label = std::move(label); }

    Document Read(std::string_view text) {
        const std::vector<NumberedLine> lines = SplitLines(text);
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const NumberedLine& line = lines[index];
            if (std::optional<Fence> fence = OpeningFence(line.Text)) {
                std::vector<NumberedLine> content;
                std::size_t next = index + 1;
                while (next < lines.size() && !ClosesFence(*fence, lines[next].Text)) {
                    content.push_back(
                        {lines[next].Number, Unindented(lines[next].Text, fence->Indent)});
                    ++next;
                }
                // The block then runs to the end of the document. Its content is still read, so
                // its own problems are reported too.
                if (next == lines.size()) {
                    Problem(line.Number, "a fenced block that is never closed");
                }
                ReadBlock(line.Number, fence->Info, content);
                // Points at the closing fence, which the loop's increment steps over. Lines within
                // a block are thus never taken for markers, and a document can show the markup as
                // an example.
                index = next;
                continue;
            }
            // A marker stands at the start of its line; indented four blanks, or within a
            // sentence, it is a mention of the markup.
            if (LeadingSpaces(line.Text) <= 3 &&
                Trimmed(line.Text).substr(0, kExampleMarker.size()) == kExampleMarker) {
                StartExample(line);
            }
        }
        // No marker follows the last example, so it has to be closed here, before the test for a
        // document without examples.
        FinishExample();
        if (Result.Examples.empty()) {
            Problem(1, "the document has no example (<!-- example: NAME -->)");
        }
        // Result is a member, so it would be copied without the explicit move. It is left
        // moved-from, which makes a reader good for one document only.
        return std::move(Result);
    }

  private:
    void Problem(int line, const std::string& what) {
        Result.Problems.push_back(Result.Label + ":" + std::to_string(line) + ": " + what);
    }

    void StartExample(const NumberedLine& line) {
        // With a malformed marker the current example stays open, and the blocks that follow are
        // still added to it.
        const std::optional<std::string> name = ExampleName(line.Text);
        if (!name) {
            Problem(line.Number,
                    "an example marker must read <!-- example: NAME --> with a NAME of letters, "
                    "digits, '-' and '_'");
            return;
        }
        FinishExample();
        // A repeated name is reported, but the example is read all the same, so that problems
        // inside it show up in the same run.
        if (!Names.insert(*name).second) {
            Problem(line.Number, "a second example named " + *name);
        }
        Current = Example{*name, line.Number, {}};
    }

    void FinishExample() {
        if (!Current) {
            return;
        }
        CheckEveryFileIsRead(*Current);
        // Moving out of the optional leaves it engaged, so the reset is what marks that no example
        // is open. Without it a second call would add an emptied example.
        Result.Examples.push_back(std::move(*Current));
        Current.reset();
    }

    // Every file block is read by a command after it: named on its command line or as its
    // standard input, or listed in quotes (plus ".txt") by a file that such a command reads,
    // as a load file lists its mapping files.
    void CheckEveryFileIsRead(const Example& example) {
        // Each file step is checked by itself: first the names from the commands after it, then
        // the names that files already known to be read list in turn.
        bool has_command = false;
        for (std::size_t index = 0; index < example.Steps.size(); ++index) {
            has_command =
                has_command || std::holds_alternative<CommandStep>(example.Steps[index].What);
            const auto* file = std::get_if<FileStep>(&example.Steps[index].What);
            if (file == nullptr) {
                continue;
            }
            std::set<std::string> read;
            // Starts after the file's own step, as a command that ran earlier cannot have read the
            // block. If a name is written twice, each of the two blocks needs a command after it.
            for (std::size_t later = index + 1; later < example.Steps.size(); ++later) {
                if (const auto* command = std::get_if<CommandStep>(&example.Steps[later].What)) {
                    read.merge(NamesReadBy(*command));
                }
            }
            std::size_t known = 0;
            // Repeats until a pass adds no name, since a listed file may list others and may stand
            // before or after the one that names it. If a command reads load.txt and that holds
            // "maps/a", then maps/a.txt is read, and the next pass looks at the quotes in
            // maps/a.txt. It ends because the files hold a finite number of quoted texts.
            do {
                known = read.size();
                for (const Step& step : example.Steps) {
                    const auto* other = std::get_if<FileStep>(&step.What);
                    if (other != nullptr && read.contains(NormalName(other->Name))) {
                        for (const std::string& listed : QuotedTexts(other->Text)) {
                            read.insert(NormalName(listed + ".txt"));
                        }
                    }
                }
            } while (read.size() != known);
            if (!read.contains(NormalName(file->Name))) {
                Problem(example.Steps[index].Line,
                        "no command of example " + example.Name + " after it reads " + file->Name);
            }
        }
        if (!has_command) {
            Problem(example.Line, "example " + example.Name + " runs no command");
        }
    }

    // The one way into an example's steps, so their order is the order of the document. A block
    // before the first marker has no example to belong to and is reported.
    void AddStep(int line, std::variant<FileStep, CommandStep, ExpectFileStep> what) {
        if (!Current) {
            Problem(line, "a block of an example before the first <!-- example: NAME -->");
            return;
        }
        Current->Steps.push_back({line, std::move(what)});
    }

    // Decides by the info text what a block is. A first word without "=" is the language, and each
    // later word has to be a known attribute: text file=a.txt newline=crlf has the language text
    // and two attributes. A block with no attributes that is not a console block is ordinary
    // documentation and is passed over.
    void ReadBlock(int line, const std::string& info, const std::vector<NumberedLine>& content) {
        std::vector<std::string> words = SplitOnBlanks(info);
        std::string language;
        if (!words.empty() && words.front().find('=') == std::string::npos) {
            language = words.front();
            words.erase(words.begin());
        }
        std::map<std::string, std::string> attributes;
        for (const std::string& word : words) {
            const std::size_t equals = word.find('=');
            const std::string key = word.substr(0, equals);
            // A key without a value, as in file=, is refused here, so the code below never meets
            // an empty value. If a key is given twice, the last value holds.
            if (equals == std::string::npos || equals + 1 == word.size() ||
                (key != "file" && key != "expect" && key != "encoding" && key != "newline")) {
                Problem(line, "an unknown attribute " + word +
                                  " (known: file=NAME, expect=NAME, encoding=, newline=)");
                return;
            }
            attributes[key] = word.substr(equals + 1);
        }
        std::string text;
        for (const NumberedLine& content_line : content) {
            // Every line gets "\n", the last one too, so the text of a block that is not empty
            // always ends in a newline.
            text += content_line.Text + "\n";
        }

        if (language == "console") {
            if (!attributes.empty()) {
                Problem(line, "a console block takes no attributes");
                return;
            }
            ReadConsole(line, content);
        } else if (attributes.contains("file")) {
            ReadFileBlock(line, attributes, text);
        } else if (attributes.contains("expect")) {
            if (attributes.size() != 1) {
                Problem(line, "an expect= block takes no other attribute");
                return;
            }
            if (!StaysInFolder(attributes["expect"])) {
                Problem(line, "the file " + attributes["expect"] + " lies outside the folder");
                return;
            }
            AddStep(line, ExpectFileStep{attributes["expect"], text});
        } else if (!attributes.empty()) {
            Problem(line, "encoding= and newline= belong to a file= block");
        }
    }

    void ReadFileBlock(int line, std::map<std::string, std::string>& attributes,
                       const std::string& text) {
        const std::string& name = attributes["file"];
        if (attributes.contains("expect")) {
            Problem(line, "a block is either file= or expect=");
            return;
        }
        if (!StaysInFolder(name)) {
            Problem(line, "the file " + name + " lies outside the example's folder");
            return;
        }
        const std::string encoding =
            attributes.contains("encoding") ? attributes["encoding"] : "utf-8";
        const std::string newline = attributes.contains("newline") ? attributes["newline"] : "lf";
        if (encoding != "utf-8" && encoding != "utf-16le") {
            Problem(line, "encoding= is utf-8 or utf-16le");
            return;
        }
        const std::map<std::string, std::string> line_ends = {
            {"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
        if (!line_ends.contains(newline)) {
            Problem(line, "newline= is lf, crlf or cr");
            return;
        }
        std::string with_line_ends;
        for (const char character : text) {
            // Done before the placeholders are resolved, so newline= changes only the line ends
            // the document itself shows. A {U+000A} in the text stays a bare line feed even with
            // newline=crlf.
            with_line_ends += character == '\n' ? line_ends.at(newline) : std::string(1, character);
        }
        // Keeps the text as shown beside the encoded bytes: CheckEveryFileIsRead() searches it for
        // quoted names, which it could not do in UTF-16 bytes.
        AddStep(line, FileStep{name, Encoded(with_line_ends, encoding == "utf-16le"), text});
    }

    // Goes through the block line by line with one command open at a time. A "$ " line closes the
    // command before it and opens the next; the other lines fill its expected output, then its
    // expected error output after [stderr], and [exit N] ends it. After a problem the rest of the
    // block is dropped along with the open command, while commands already finished stay in the
    // example.
    void ReadConsole(int line, const std::vector<NumberedLine>& content) {
        if (content.empty()) {
            Problem(line, "an empty console block");
            return;
        }
        std::optional<CommandStep> command;
        int command_line = 0;
        bool in_stderr = false;
        bool exit_given = false;
        // Hands over the open command, if there is one. It runs at each "$ " line and once after
        // the loop, since nothing follows the last command to close it.
        auto finish = [&] {
            if (command) {
                AddStep(command_line, std::move(*command));
                command.reset();
            }
        };
        for (const NumberedLine& entry : content) {
            const std::string& text = entry.Text;
            if (text == "$" || text.rfind("$ ", 0) == 0) {
                finish();
                command =
                    ReadCommand(entry.Number, text.substr(std::min<std::size_t>(2, text.size())));
                command_line = entry.Number;
                // The stream and the exit state belong to one command, so each new one starts
                // again with standard output and an expected exit code of 0.
                in_stderr = false;
                exit_given = false;
                if (!command) {
                    return;
                }
                continue;
            }
            if (!command) {
                Problem(entry.Number, "output before the first \"$ tqmigrate ...\" line");
                return;
            }
            if (exit_given) {
                Problem(entry.Number, "only a new \"$ \" line may follow [exit N]");
                return;
            }
            if (text == kStderrMarker) {
                if (in_stderr) {
                    Problem(entry.Number, "a second [stderr] for one command");
                    return;
                }
                in_stderr = true;
            } else if (std::optional<int> code = ExitCodeOf(text)) {
                command->ExpectedExit = *code;
                exit_given = true;
            } else {
                (in_stderr ? command->ExpectedErr : command->ExpectedOut) += text + "\n";
            }
        }
        finish();
    }

    std::optional<CommandStep> ReadCommand(int line, const std::string& text) {
        std::string problem;
        const std::optional<std::vector<Word>> words = SplitCommand(text, problem);
        if (!words) {
            Problem(line, problem);
            return std::nullopt;
        }
        // The program's name must stand unquoted as the first word. Testing for an empty list
        // first is what allows front() to be called.
        if (words->empty() || words->front().Quoted || words->front().Text != kProgram) {
            Problem(line, "a command runs tqmigrate: \"$ tqmigrate ...\"");
            return std::nullopt;
        }
        CommandStep command;
        command.Line = text;
        for (std::size_t index = 1; index < words->size(); ++index) {
            const Word& word = (*words)[index];
            if (!word.Quoted && word.Text == "<") {
                // With the words tqmigrate, a, < and in.txt the sign has index 2, and 2 + 2 equals
                // the count of 4. A missing file name or a further word breaks the equation.
                if (index + 2 != words->size()) {
                    Problem(line, "< FILE ends a command, with one word after the <");
                    return std::nullopt;
                }
                command.InputFile = (*words)[index + 1].Text;
                break;
            }
            if (!word.Quoted && std::any_of(word.Text.begin(), word.Text.end(), IsShellCharacter)) {
                Problem(line, "quote the word " + word.Text + ": a shell reads it otherwise");
                return std::nullopt;
            }
            // Applies to quoted words as well, because quoting in the document does not help
            // against what cmd.exe does with these characters.
            if (!PassesEveryShell(word.Text)) {
                Problem(line,
                        "the word " + word.Text +
                            " holds a '%', or a '\"' beside one of & | < > ^, which not every "
                            "platform's shell passes on");
                return std::nullopt;
            }
            command.Arguments.push_back(word.Text);
        }
        return command;
    }

    Document Result;
    // Empty until the first well-formed marker, and again once an example has been closed.
    std::optional<Example> Current;
    // The names of all examples so far; unlike Current it is kept for the whole document, which is
    // how a repeated name is noticed.
    std::set<std::string> Names;
};

}  // namespace

// Uses a new reader for each call, so no names or problems carry over from one document to the
// next.
Document ReadDocument(std::string label, std::string_view text) {
    return DocumentReader(std::move(label)).Read(text);
}

std::string WithCharacters(std::string_view text) {
    // Uses the same conversion as the UTF-8 file blocks, so a placeholder in an expected text
    // gives exactly the bytes it gives in such a file.
    return Encoded(text, false);
}

}  // namespace tq::docs
