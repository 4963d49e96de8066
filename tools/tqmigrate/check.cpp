// The checker's reading of a load: the component's own steps (main/loading.h) with an observer
// attached, the findings that the observer's calls and the files' texts give, and their text.
#include "check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <system_error>
#include <utility>

#include <tqplatform/error_text.h>
#include <tqplatform/paths.h>

#include "diagnostics/tqcomexception.h"
#include "main/loading.h"
#include "parser/lexer.h"
#include "parser/parse_observer.h"
#include "parser/syntax_error.h"
#include "route_lint.h"
#include "text_scan.h"

namespace tq::check {

namespace {

// A raise leaves its error information on the thread; nothing that comes later may see it.
void ClearThreadError() noexcept {
    // GetErrorInfo hands the thread's error object over to the caller and clears it from the
    // thread. The smart pointer then releases the object at the end of the scope, so fetching it
    // is the whole work here and the pointer needs no reading.
    ComPtr<IErrorInfo> left;
    GetErrorInfo(0, left.Put());
}

std::string Quoted(OleStringView text) {
    return "\"" + Shown(text) + "\"";
}

std::string Quoted(const CNameString& name) {
    return Quoted(name.View());
}

// The comparison folds ASCII letters, so a keyword in the wrong case still matches. Callers that
// care about the exact spelling compare the text itself afterwards, as Hint does.
bool TextIs(OleStringView text, MappingKeyword keyword) noexcept {
    return EqualsIgnoringAsciiCase(text, KeywordOf(keyword).Spelling);
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    // Only a count of exactly 1 takes the singular: 1 gives "1 line", while 0 gives "0 lines" and
    // 5 gives "5 lines".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the user would see at the token, in words.
std::string FoundWords(const CToken& token) {
    // The tests run from the special tokens to the plain ones, and the first match decides. A
    // closing brace has to be recognised before the keyword test and the final fallback, or the
    // message would call it a keyword or a word.
    if (HasKind(token.Kind, TokenKind::EndOfFile)) {
        return "the end of the file";
    }
    if (HasKind(token.Kind, TokenKind::QuotedString)) {
        return "the quoted name " + Quoted(token.Text);
    }
    if (token.Kind == TokenKind::None) {
        // The text is shown with its opening quotation mark alone, because no closing one was
        // read.
        return "a quoted name that is never closed (\"" + Shown(token.Text) + ")";
    }
    if (IsClosingBrace(token)) {
        return "a closing brace \"}\"";
    }
    if (HasKind(token.Kind, TokenKind::Keyword)) {
        return "the keyword " + Shown(token.Text);
    }
    return "the word " + Shown(token.Text);
}

// The parsers' expectations in plain words.
std::string ExpectedWords(OleStringView expectation) {
    // The parsers name an expected keyword as "keyword " followed by its spelling, so "keyword
    // MapsTo" becomes "the keyword MapsTo". SyntaxError and Hint test for the same prefix; a
    // change to it has to reach all three places. An expectation without a rewording here is shown
    // as it came.
    const OleStringView keyword = OLESTR("keyword ");
    if (expectation.starts_with(keyword)) {
        return "the keyword " + Shown(expectation.substr(keyword.size()));
    }
    if (expectation == kExpectingSymbol) {
        return "a quoted name";
    }
    if (expectation == OleStringView(OLESTR("a symbol without U+0000"))) {
        return "a quoted name without the character U+0000 (no file name can hold it)";
    }
    return Shown(expectation);
}

// The file's own reading by the component's lexer, token by token to its end.
void LexWhole(TQComException& record, CheckedFile& file,
              std::span<const KeywordSpelling> keywords) {
    // The keywords passed in must be those of the file's kind, since the lexer marks tokens as
    // keywords by them. The tokens kept here are later matched by line and column with those the
    // parser reports, and that match needs both readings to split the text alike. A failure to
    // open or read leaves through the exception, with the tokens read so far still in the file.
    OpenedFile opened(record, file.ReadPath.c_str());
    CCharacterSource source(opened.Get());
    CLexer lexer(source, keywords);
    for (;;) {
        CToken token = lexer.NextToken();
        // The end-of-file token is stored too, so a finished reading has at least one token and
        // the list ends with that one. The list is in text order, which the binary search in
        // KeywordBefore depends on.
        file.Tokens.push_back({token.Text, token.Kind, token.StartLine, token.StartColumn});
        if (HasKind(token.Kind, TokenKind::EndOfFile)) {
            file.EndLine = token.StartLine;
            file.LastLine = token.StartColumn == 1 && token.StartLine > 1 ? token.StartLine - 1
                                                                          : token.StartLine;
            return;
        }
    }
}

std::string FailureText(const TQComException& failure) {
    // The system's text comes as a sentence of its own. Its closing periods and spaces are cut off
    // so that the code can follow in brackets, and a result without a text is called "error" so
    // that the message still reads as a phrase.
    const OleString message = SystemMessage(failure.Result);
    std::string text = message.empty() ? std::string("error") : Shown(message);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return text + " (" + HexCode(failure.Result, HexLetters::Lower, HexDigits::Eight) + ")";
}

FindingLocation At(const CheckedFile& file, const CToken& token) {
    return {file.Path, token.StartLine, token.StartColumn};
}

// The token just before the one at the place: the keyword of a statement whose name stands
// there.
FindingLocation KeywordBefore(const CheckedFile& file, const CToken& name) {
    // The search finds the first token that is not before the name, which is the name itself, and
    // the keyword is the one in front of it. With Class at 5:1 and its name at 5:7, the search
    // stops at 5:7 and the result is 5:1. The tokens must already be there from LexWhole and be
    // sorted by line, then column.
    const auto place = std::lower_bound(file.Tokens.begin(), file.Tokens.end(), name,
                                        [](const TokenPlace& token, const CToken& at) {
                                            return token.Line != at.StartLine
                                                       ? token.Line < at.StartLine
                                                       : token.Column < at.StartColumn;
                                        });
    // Without a token in front, or with no token at or after the place, there is no keyword to
    // point at, and the name's own place is used. This also keeps std::prev from stepping before
    // the beginning.
    if (place == file.Tokens.begin() || place == file.Tokens.end()) {
        return At(file, name);
    }
    const TokenPlace& keyword = *std::prev(place);
    return {file.Path, keyword.Line, keyword.Column};
}

// Every finding below is made by one of these, with the related places after it.
Finding Make(FindingLocation where, Severity level, std::string name, std::string message) {
    return {std::move(where), level, std::move(name), std::move(message), {}};
}

const char* const kLoadStopsHere =
    "the load itself stops at this error; the files after it are checked as if this one were "
    "left out";
const char* const kLoadStopsInTheList =
    "the load itself stops at this error and reads no mapping file; the files listed before it "
    "are checked as if the list ended here";

// The observer of one file's parse. Keeps what it is told as findings of the reading.
class FileObserver final : public ParseObserver {
  public:
    // The observer holds references to the reading and to one of its files. The vector of mapping
    // files must therefore have its final size before an observer is made, and must not grow while
    // one is in use; ReadLoad resizes it once, ahead of its loop.
    FileObserver(LoadReading& reading, std::size_t file_number)
        : Reading(reading),
          File(file_number == kLoadFile ? reading.LoadFile : reading.MappingFiles[file_number]) {}
    FileObserver(const FileObserver&) = delete;
    FileObserver& operator=(const FileObserver&) = delete;
    ~FileObserver() = default;

    // The largest size_t value serves as the number of the load file, as no index into the mapping
    // files can reach it.
    static constexpr std::size_t kLoadFile = static_cast<std::size_t>(-1);

    // Load files.
    struct Listed {
        OleString Name;
        FindingLocation Where;
    };
    // The names are kept in the order of the list, and they stay usable when the parse of the load
    // file raises halfway. ReadLoad then goes on with the names that were met before the error.
    std::vector<Listed> ListedNames;
    void OnListedName(const CToken& name) override {
        ListedNames.push_back({name.Text, At(File, name)});
    }

    void OnVersion(const CToken& name, const CRevisionMapping& revision, bool met_before) override {
        // The flag and the version name are set before the test for a merge, because later
        // messages need them for a new version just as for one declared before. The flag also
        // tells a second Version statement from a misspelt first one when the reading ends
        // quietly.
        VersionRead = true;
        CurrentVersion = revision.VersionName;
        if (met_before && revision.Origin.IsKnown()) {
            Finding finding = Make(KeywordBefore(File, name), Severity::Note, "version-merged",
                                   "the version " + Quoted(name.Text) +
                                       " was declared before: this file's statements are merged "
                                       "into that revision");
            Relate(finding, revision.Origin, MappingKeyword::Version,
                   "the version is first declared here");
            Add(std::move(finding));
        }
    }

    void OnClass(const CToken& name, const CToken& maps_to, const CClassTarget& /*target*/,
                 const CClassMapping* held) override {
        // The owner is noted before the early return, since the messages about routes that follow
        // need it whether or not the class is held already. It is a ready phrase, such as: of the
        // class "Order".
        CurrentOwner = "of the class " + Quoted(name.Text);
        if (held == nullptr) {
            return;
        }
        // The record held may come from an earlier file, as all mapping files of a load are read
        // into the same store. The warning stands at this statement, and the mapping that stays is
        // given as the related place.
        AddSetAside(KeywordBefore(File, name), "duplicate-class",
                    "the class " + Quoted(name.Text) + " of version " + Quoted(CurrentVersion) +
                        " is mapped to " + Quoted(held->MapsTo) +
                        " already; this statement maps it to " + Quoted(maps_to.Text) +
                        " and is set aside, with all its routes",
                    held->Origin, MappingKeyword::Class);
    }

    void OnRoute(const CToken& route, const CToken& maps_to, const CRouteTarget* target,
                 const CRouteMapping* held) override {
        const FindingLocation where = KeywordBefore(File, route);
        // The phrase is set before any return so that a message about an option of this route can
        // name both the route and its class. It builds on the owner set by OnClass, so the class
        // has to be reported before its routes.
        CurrentOption = "of the route " + Quoted(route.Text) + " " + CurrentOwner;
        if (target == nullptr) {
            // Route "" MapsTo "" is how a class is renamed without a route of its own: a
            // statement needs one Route clause. Only one empty side looks like a slip.
            if (!route.Text.empty() || !maps_to.Text.empty()) {
                // A clause that maps "A" to "" or "" to "A" gets this warning, while "" to ""
                // passes without one. In all three cases the method ends here, so the name checks
                // below see no route that lacks a target.
                Add(Make(where, Severity::Warning, "empty-route",
                         "a route mapping with an empty text maps nothing: this Route clause " +
                             CurrentOwner + " is ignored, its OfClass and options with it"));
            }
            return;
        }
        const CNameString route_name{OleStringView(route.Text)};
        const CNameString maps_to_name{OleStringView(maps_to.Text)};
        // The checks of the names come before the test for a duplicate, so a clause that is set
        // aside is still checked, and one clause can give several findings at the same place. The
        // problem's texts are moved out, which is why the loop takes it by a reference that is not
        // const.
        for (RouteProblem& problem : LintRouteMapping(route_name, maps_to_name)) {
            Add(Make(where, Severity::Warning, std::move(problem.Name),
                     std::move(problem.Message)));
        }
        if (held != nullptr) {
            AddSetAside(where, "duplicate-route",
                        "the route " + Quoted(route.Text) + " " + CurrentOwner + " is mapped to " +
                            Quoted(held->MapsTo) + " already; this clause maps it to " +
                            Quoted(maps_to.Text) + " and is set aside",
                        held->Origin, MappingKeyword::Route);
        }
    }

    void OnOption(const CToken& option, const CToken& maps_to, OptionOutcome outcome,
                  const COptionMapping* held) override {
        // An option is reported when it was set aside and the record that stays is known. Any
        // other outcome gives no finding, and without the held record there would be nothing to
        // name in the message.
        if (outcome != OptionOutcome::SetAside || held == nullptr) {
            return;
        }
        AddSetAside(KeywordBefore(File, option), "option-conflict",
                    "the option " + Quoted(option.Text) + " " + CurrentOption + " is mapped to " +
                        Quoted(held->MapsTo) + " already; this clause maps it to " +
                        Quoted(maps_to.Text) + " and is set aside",
                    held->Origin, MappingKeyword::Option);
    }

    void OnEnum(const CToken& name, const CToken& maps_to, const CEnumTarget* /*target*/,
                const CEnumMapping* held) override {
        // Options stand in enumerations as well as in routes, so the same phrase is filled here.
        // OnOption then needs no knowledge of which kind of statement it is in.
        CurrentOption = "of the enumeration " + Quoted(name.Text);
        if (held == nullptr) {
            return;
        }
        AddSetAside(KeywordBefore(File, name), "duplicate-enum",
                    "the enumeration " + Quoted(name.Text) + " of version " +
                        Quoted(CurrentVersion) + " is mapped to " + Quoted(held->MapsTo) +
                        " already; this statement maps it to " + Quoted(maps_to.Text) +
                        " and is set aside, with its options",
                    held->Origin, MappingKeyword::Enum);
    }

    void OnQuietEnd(const CToken& token, QuietEnd why) override {
        // The token is only copied here. The finding is made in Finish, after the parse has ended,
        // from this copy and the file's stored tokens.
        QuietToken = token;
        QuietReason = why;
    }

    void OnSyntaxError(const CToken& token, OleStringView expectation) override {
        // The token and the expectation are kept because the exception that ReadLoad catches is
        // not asked for them. SyntaxError turns them into a finding in the handler, and a missing
        // token there means that the failure was of another kind.
        ErrorToken = token;
        Expectation = expectation;
    }

    // After the parse: the findings of its end, and the syntax error when it raised one.
    void Finish() {
        // A quiet end explains by itself why nothing more was read, so it takes precedence over
        // the warning about a missing Version. A syntax error silences that warning as well,
        // because ReadLoad has reported it already. The load file is told apart by its address,
        // and it needs no Version statement.
        if (QuietToken) {
            Add(QuietEndFinding());
        } else if (!ErrorToken && !VersionRead && &File != &Reading.LoadFile) {
            Add(Make({File.Path, 1, 1}, Severity::Warning, "no-version",
                     "the file has no Version statement and no other statement: it adds "
                     "nothing to the load"));
        }
    }

    // The syntax error raised, as a finding; none when the parse raised something else.
    std::optional<Finding> SyntaxError() const {
        if (!ErrorToken) {
            return std::nullopt;
        }
        const CToken& token = *ErrorToken;
        const bool load_file = &File == &Reading.LoadFile;
        const std::string expected = ExpectedWords(Expectation);
        std::string message;
        // After a listed name the load file may go on with a further keyword or close its list.
        // When the text ends there, the message names both choices, where the parser's expectation
        // names the keyword alone.
        if (load_file && HasKind(token.Kind, TokenKind::EndOfFile) &&
            Expectation.starts_with(OLESTR("keyword "))) {
            message = "the load file's closing brace is missing: expected " + expected +
                      " or \"}\", found the end of the file";
        } else {
            message = "expected " + expected + ", found " + FoundWords(token);
            message += Hint(token);
        }
        return Make(At(File, token), Severity::Error, "syntax-error", message);
    }

    LoadReading& Reading;
    CheckedFile& File;

  private:
    // What may have been meant, after the plain expectation.
    std::string Hint(const CToken& token) const {
        if (HasKind(token.Kind, TokenKind::EndOfFile)) {
            return &File == &Reading.LoadFile ? "" : " (is a closing \"}\" missing?)";
        }
        // These two keywords are read by their exact spelling. A token that matches when case is
        // ignored but differs as written was most likely meant as the keyword, so this test comes
        // before the one for misspellings, which rejects a distance of 0.
        for (const MappingKeyword exact : {MappingKeyword::SuperClasses, MappingKeyword::Option}) {
            const OLECHAR* spelling = KeywordOf(exact).Spelling;
            if (TextIs(token.Text, exact) && token.Text != OleStringView(spelling)) {
                return " (" + Shown(spelling) + " is read only when written exactly " +
                       Shown(spelling) + ", not " + Shown(token.Text) + ")";
            }
        }
        const OleStringView keyword = OLESTR("keyword ");
        if (Expectation.starts_with(keyword) && (HasKind(token.Kind, TokenKind::Identifier) ||
                                                 HasKind(token.Kind, TokenKind::Keyword))) {
            const OleStringView wanted = OleStringView(Expectation).substr(keyword.size());
            const std::size_t distance = EditDistanceIgnoringAsciiCase(token.Text, wanted);
            // A distance of 0 would mean that the words differ in letter case at most, which is no
            // misspelling. Up to two edits count as a slip, provided that they are fewer than the
            // letters of the wanted word; otherwise a two-letter word would be proposed for any
            // other two-letter word.
            if (distance > 0 && distance <= 2 && distance < wanted.size()) {
                return " (is " + Shown(token.Text) + " a misspelling of " + Shown(wanted) + "?)";
            }
        }
        return "";
    }

    void Add(Finding finding) { Reading.Findings.push_back(std::move(finding)); }

    // The related place of a record's origin: its file, its line, and the column of the
    // first token on that line that is the statement's keyword.
    void Relate(Finding& finding, const SourceOrigin& origin, MappingKeyword keyword,
                std::string message) const {
        const MappingKeyword keywords[] = {keyword};
        // An origin that cannot be traced to a mapping file comes back with an empty file name.
        // The related place is then left out and the finding stands alone, so callers need not
        // test the origin first.
        FindingLocation where = OriginPlace(Reading, origin, keywords);
        if (!where.File.empty()) {
            finding.Related.push_back({std::move(where), std::move(message)});
        }
    }

    // A statement or clause set aside because the record `held` maps the same name otherwise.
    void AddSetAside(FindingLocation where, const char* name, std::string message,
                     const SourceOrigin& held, MappingKeyword keyword) {
        Finding finding = Make(std::move(where), Severity::Warning, name, std::move(message));
        Relate(finding, held, keyword, "the mapping that stays");
        Add(std::move(finding));
    }

    Finding QuietEndFinding() const {
        // QuietToken must be set, which Finish checks before it calls this. The branches below run
        // from the particular cases to the general ones, and their order matters: the reason given
        // by the parser comes first, then a Version that is repeated or misspelt, then the marks
        // of other comment styles, and the kinds of token last.
        const CToken& token = *QuietToken;
        std::string name = "unknown-statement";
        std::string why;
        // Set by the branches whose text already says that nothing of the file is read. It keeps
        // the addition after the branches from saying the same a second time.
        bool whole_file_told = false;
        if (QuietReason == QuietEnd::NoVersion) {
            name = "statement-before-version";
            why = "this " + Shown(token.Text) +
                  " statement comes before any Version statement: a file begins with "
                  "Version \"NAME\", and without one nothing of the file is read";
            whole_file_told = true;
        } else if (TextIs(token.Text, MappingKeyword::Version)) {
            // The text matched Version with case ignored, so the two cases are told apart by
            // whether a Version statement was read. After one, the word is a second Version;
            // before one, it can stand here only because its spelling was not accepted as the
            // first.
            if (VersionRead) {
                name = "second-version";
                why =
                    "a second Version statement: a file has one version, and a Version after "
                    "the first starts no statement; put another version's statements into a "
                    "file of their own";
            } else {
                name = "version-spelling";
                why = "the first word must be written exactly Version, not " + Shown(token.Text) +
                      ": spelled otherwise it starts no statement, and nothing of the file is "
                      "read";
                whole_file_told = true;
            }
        } else if (token.Text.starts_with(OLESTR("#"))) {
            name = "hash-comment";
            why =
                "\"#\" does not start a comment: comments start with \"!\" and run to the end "
                "of the line";
        } else if (token.Text.starts_with(OLESTR("//"))) {
            name = "slash-comment";
            why =
                "\"//\" does not start a comment: comments start with \"!\" and run to the end "
                "of the line";
        } else if (IsClosingBrace(token)) {
            name = "stray-brace";
            why = "this \"}\" closes nothing: every list before it has been closed";
        } else if (HasKind(token.Kind, TokenKind::Keyword)) {
            name = "misplaced-keyword";
            why = "the keyword " + Shown(token.Text) +
                  " starts no statement: at the top of a file stand only Class, Script and Enum "
                  "statements after the one Version";
            if (TextIs(token.Text, MappingKeyword::Route) ||
                TextIs(token.Text, MappingKeyword::SuperClasses)) {
                why += " (" + Shown(token.Text) + " belongs inside a Class statement's braces)";
            } else if (TextIs(token.Text, MappingKeyword::Option)) {
                why += " (Option belongs inside a Route's or an Enum's braces)";
            }
        } else if (HasKind(token.Kind, TokenKind::Identifier)) {
            why = "the word " + Shown(token.Text) +
                  " starts no statement (statements start with Class, Script or Enum)";
            static constexpr std::array kStatementKeywords = {
                MappingKeyword::Class, MappingKeyword::Script, MappingKeyword::Enum,
                MappingKeyword::Version};
            // Starting at 3 admits words at a distance of 2 at most. The comparison is strict, so
            // the nearest keyword wins and, on a tie, the one that stands first in the array. A
            // word with no keyword that near keeps the name "unknown-statement" and the general
            // text.
            std::size_t best = 3;
            const OLECHAR* nearest = nullptr;
            for (const MappingKeyword keyword : kStatementKeywords) {
                const OleStringView spelling = KeywordOf(keyword).Spelling;
                const std::size_t distance = EditDistanceIgnoringAsciiCase(token.Text, spelling);
                if (distance < best && distance < spelling.size() - 1) {
                    best = distance;
                    nearest = KeywordOf(keyword).Spelling;
                }
            }
            if (nearest != nullptr) {
                name = "misspelt-keyword";
                why = "the word " + Shown(token.Text) + " starts no statement: did you mean " +
                      Shown(nearest) + "?";
            }
        } else {
            why = FoundWords(token) +
                  " stands where a statement's keyword (Class, Script or Enum) was due";
        }
        if (!VersionRead && !whole_file_told) {
            why += "; no Version came before it, so nothing of the file is read";
        }

        // What stays unread: the lines from the token on and the statements among them.
        std::size_t statements = 0;
        // The count is taken from the stored tokens, since the parser has stopped by now. The
        // token at the stopping place is included, so a second Version counts as one of the
        // statements that stay unread. The match is by keyword token and not by a parse, so the
        // bodies of these statements are not looked at.
        for (const TokenPlace& later : File.Tokens) {
            const bool from_here =
                later.Line > token.StartLine ||
                (later.Line == token.StartLine && later.Column >= token.StartColumn);
            if (from_here && HasKind(later.Kind, TokenKind::Keyword) &&
                (TextIs(later.Text, MappingKeyword::Class) ||
                 TextIs(later.Text, MappingKeyword::Script) ||
                 TextIs(later.Text, MappingKeyword::Enum) ||
                 TextIs(later.Text, MappingKeyword::Version))) {
                ++statements;
            }
        }
        const int last = std::max(File.LastLine, token.StartLine);
        const int line_count = last - token.StartLine + 1;
        const auto lines = static_cast<std::size_t>(line_count);
        const std::string rest =
            "The load stops reading the file here without an error, so the rest is not read: " +
            Plural(lines, "line", "lines") + " (" +
            (lines == 1
                 ? "line " + std::to_string(token.StartLine)
                 : "lines " + std::to_string(token.StartLine) + " to " + std::to_string(last)) +
            ") holding " +
            (statements == 0 ? std::string("no statement")
                             : Plural(statements, "statement", "statements"));
        // An explanation that ends in a question mark already closes its sentence, so a space
        // follows it; any other gets a period first.
        return Make(At(File, token), Severity::Warning, name,
                    why + (why.ends_with('?') ? " " : ". ") + rest);
    }

    bool VersionRead = false;
    CNameString CurrentVersion;
    std::string CurrentOwner;
    std::string CurrentOption;
    std::optional<CToken> QuietToken;
    QuietEnd QuietReason = QuietEnd::NoStatement;
    std::optional<CToken> ErrorToken;
    OleString Expectation;
};

// The bytes that the reader replaced by U+FFFD, ten of them a file at most, and a count of
// the others.
void AddInvalidUtf8(LoadReading& reading, const CheckedFile& file) {
    // The file is read again as raw bytes, because the component's reader has put U+FFFD in place
    // of the bad ones and the originals can no longer be told from its text. Binary mode keeps the
    // line breaks as they are stored.
    std::ifstream stream(PathFromUtf8(Utf16ToUtf8(file.ReadPath)), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream),
                            std::istreambuf_iterator<char>()};
    const std::vector<InvalidUtf8> runs = FindInvalidUtf8(bytes);
    constexpr std::size_t kShown = 10;
    for (std::size_t index = 0; index < runs.size() && index < kShown; ++index) {
        std::string hex;
        for (const char byte : runs[index].Bytes) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            // A plain char may be signed, and a byte from 0x80 up would then give a negative index
            // into the digits. As an unsigned value, 0xC3 splits into 12 and 3 and is written as
            // "C3".
            const auto value = static_cast<unsigned char>(byte);
            hex += std::string(hex.empty() ? "" : " ") + kDigits[value >> 4] + kDigits[value & 0xF];
        }
        std::string message = "the bytes " + hex +
                              " are not valid UTF-8: the component reads them as U+FFFD, the "
                              "replacement character, and no name with them matches what the "
                              "host asks for";
        // The last finding shown carries the count of those left out. With 13 runs, the tenth says
        // that 3 more follow; with exactly 10, nothing is added.
        if (index + 1 == kShown && runs.size() > kShown) {
            message +=
                " (" +
                Plural(runs.size() - kShown, "more such run follows", "more such runs follow") +
                " in this file)";
        }
        reading.Findings.push_back(Make({file.Path, runs[index].Line, runs[index].Column},
                                        Severity::Warning, "invalid-utf8", std::move(message)));
    }
}

// The finding of the error that a load fails on, the first one noted as the load's failure.
// `stops_here` says what the load leaves unread, or is null when nothing follows.
void AddLoadError(LoadReading& reading, Finding finding, const char* stops_here) {
    // The first error is where a real load would end, so it becomes the load's failure, and later
    // errors are listed as plain findings. The failure is copied before the related note is added,
    // so the note about what stays unread appears in the list of findings and not in LoadFailure.
    if (!reading.LoadFailure) {
        reading.LoadFailure = finding;
        if (stops_here != nullptr) {
            finding.Related.push_back({finding.Where, stops_here});
        }
    }
    reading.Findings.push_back(std::move(finding));
}

// The folder part of the path as given, with its last separator; empty for none.
std::string GivenFolder(const std::string& given) {
    // Both the slash and the platform's own separator end a folder. The path "maps/load.txt" gives
    // "maps/", and "load.txt" gives an empty text, so a listed name can be appended to either
    // without a further test.
    const std::size_t separator =
        given.find_last_of(std::string("/") + static_cast<char>(kDirectorySeparator));
    return separator == std::string::npos ? std::string() : given.substr(0, separator + 1);
}

void CheckListedNames(LoadReading& reading, const std::vector<FileObserver::Listed>& names) {
    for (std::size_t index = 0; index < names.size(); ++index) {
        const FileObserver::Listed& listed = names[index];
        const OleStringView name = listed.Name;
        for (std::size_t earlier = 0; earlier < index; ++earlier) {
            // The names are compared exactly, letter case included. The loop stops at the first
            // equal name, so a name listed three times gives two findings, and both point to the
            // first listing.
            if (names[earlier].Name == listed.Name) {
                Finding finding = Make(listed.Where, Severity::Warning, "file-listed-twice",
                                       Quoted(name) +
                                           " is listed a second time: the load reads the file "
                                           "again, and its statements meet their own copies");
                finding.Related.push_back({names[earlier].Where, "first listed here"});
                reading.Findings.push_back(std::move(finding));
                break;
            }
        }
        // Both separators are looked for on each platform, as the list may have been written on
        // another one. The extension test below uses the part after the last separator, so the dot
        // in "v1.2/routes" does not count as the start of an extension.
        const std::size_t separator = name.find_last_of(OLESTR("/\\"));
        if (separator != OleStringView::npos) {
            reading.Findings.push_back(
                Make(listed.Where, Severity::Warning, "listed-name-path",
                     "the listed name " + Quoted(name) +
                         " holds a path separator: a listed name is a file name without a "
                         "folder, and the file lies in the load file's own folder"));
        }
        const OleStringView file_name =
            separator == OleStringView::npos ? name : name.substr(separator + 1);
        const std::size_t dot = file_name.rfind(OLESTR('.'));
        // A dot at the very start or the very end of the name makes no extension. For "routes.txt"
        // the dot is at 6 and the extension is ".txt", so the message says that the load opens
        // "routes.txt.txt".
        if (dot != OleStringView::npos && dot > 0 && dot + 1 < file_name.size()) {
            const OleStringView extension = file_name.substr(dot);
            std::string message = "the listed name " + Quoted(name) + " has the extension " +
                                  Quoted(extension) + ": the load adds \".txt\" itself";
            if (EqualsIgnoringAsciiCase(extension, OLESTR(".txt"))) {
                message += ", so it opens " + Quoted(OleString(name) + OLESTR(".txt")) +
                           "; list the name without \".txt\"";
            } else {
                message += " after it and opens " + Quoted(OleString(name) + OLESTR(".txt"));
            }
            reading.Findings.push_back(
                Make(listed.Where, Severity::Warning, "listed-name-extension", message));
        }
    }
}

// Anything after the load file's closing brace is never read.
void CheckAfterClosingBrace(LoadReading& reading, const std::vector<FileObserver::Listed>& names) {
    if (names.empty()) {
        return;
    }
    const std::vector<TokenPlace>& tokens = reading.LoadFile.Tokens;
    const FindingLocation& last = names.back().Where;
    // The last listed name is found again among the stored tokens by its place. In a list that was
    // read to its end the closing brace is the next token, which is why ReadLoad calls this after
    // a successful parse and not after an error.
    auto token = std::find_if(tokens.begin(), tokens.end(), [&](const TokenPlace& place) {
        return place.Line == last.Line && place.Column == last.Column;
    });
    if (token == tokens.end() || std::next(token) == tokens.end()) {
        return;
    }
    // The test above has shown that one more token exists, so a step of two goes to the end of the
    // vector at most. For the tokens "a", }, "b" and the end of the file, it lands on "b", which
    // is reported.
    token += 2;  // past the name and the closing brace
    if (token >= tokens.end() || HasKind(token->Kind, TokenKind::EndOfFile)) {
        return;
    }
    reading.Findings.push_back(
        Make({reading.LoadFile.Path, token->Line, token->Column}, Severity::Warning,
             "after-closing-brace",
             "the load file's list ends at its closing brace: what follows it is not read"));
}

const char* const kFoldingRule =
    "the component takes only A-Z and a-z for the same letters, so to it these are different "
    "names";

// Records of one kind of one revision whose names only Unicode case folding makes equal.
template <class Record, class NameOf>
void SameRevisionFolding(const LoadReading& reading, const std::vector<Record>& records,
                         NameOf name_of, const char* kind, const CNameString& version,
                         std::span<const MappingKeyword> keywords, std::vector<Finding>& findings) {
    // The key is the folded name and the value is the first record that has it; emplace leaves an
    // existing entry alone, so later records are compared with that first one. The map points into
    // the vector of records, which must not change during the loop.
    std::map<std::u32string, const Record*> first_of_key;
    for (const Record& record : records) {
        const CNameString& name = name_of(record);
        if (name.IsEmpty()) {
            continue;
        }
        auto [place, added] = first_of_key.emplace(FoldedKey(name.View()), &record);
        // Names that the component itself takes for equal are no surprise and are passed over.
        // What remains are names that fold to the same key but differ in letters outside A-Z, such
        // as "Ärt" and "ärt".
        if (added || NamesEqual(name_of(*place->second), name)) {
            continue;
        }
        Finding finding =
            Make(OriginPlace(reading, record.Origin, keywords), Severity::Warning, "case-folding",
                 std::string("the ") + kind + " " + Quoted(name) + " and the " + kind + " " +
                     Quoted(name_of(*place->second)) + " of version " + Quoted(version) +
                     " differ only in letter case: " + kFoldingRule);
        FindingLocation other = OriginPlace(reading, place->second->Origin, keywords);
        if (!other.File.empty()) {
            finding.Related.push_back({std::move(other), std::string("the other ") + kind});
        }
        findings.push_back(std::move(finding));
    }
}

const CNameString& ClassNameOf(const CClassMapping& record) {
    return record.ClassName;
}
const CNameString& EnumNameOf(const CEnumMapping& record) {
    return record.EnumName;
}

// A rename that a later revision means to continue under a name that only Unicode case
// folding makes equal: the chain ends there.
template <class Record, class NameOf, class Find>
void ChainFolding(const LoadReading& reading, NameOf name_of,
                  std::vector<Record> CRevisionMapping::*records, Find find, const char* kind,
                  std::span<const MappingKeyword> keywords, std::vector<Finding>& findings) {
    struct Rename {
        const Record* Mapping;
        const CNameString* Version;
    };
    // The map goes from the folded new name to the rename that produced it. Its entries point to
    // records and version names in the store, so the store has to stay unchanged while the
    // revisions are walked.
    std::map<std::u32string, Rename> renamed_to;
    for (const CRevisionMapping& revision : reading.Store) {
        for (const Record& record : revision.*records) {
            const CNameString& name = name_of(record);
            if (name.IsEmpty()) {
                continue;
            }
            const auto earlier = renamed_to.find(FoldedKey(name.View()));
            if (earlier == renamed_to.end()) {
                continue;
            }
            const CNameString& maps_to = earlier->second.Mapping->MapsTo;
            // The chain is in order when this record bears the new name by the component's own
            // rule, or when another record of the revision does. Suppose one version maps "Art" to
            // "Ärt" and a later one has the class "ärt": the warning is given unless the later
            // version also has a class "Ärt".
            if (NamesEqual(maps_to, name) || find(revision, maps_to) != nullptr) {
                continue;
            }
            Finding finding = Make(
                OriginPlace(reading, record.Origin, keywords), Severity::Warning, "case-folding",
                std::string("the ") + kind + " " + Quoted(name) + " of version " +
                    Quoted(revision.VersionName) + " does not continue the rename to " +
                    Quoted(maps_to) + " of version " + Quoted(*earlier->second.Version) + ": " +
                    kFoldingRule);
            FindingLocation other = OriginPlace(reading, earlier->second.Mapping->Origin, keywords);
            if (!other.File.empty()) {
                finding.Related.push_back({std::move(other), "the earlier rename"});
            }
            findings.push_back(std::move(finding));
        }
        // The revision's own renames are entered after its names have been looked up, so a name is
        // compared with renames of earlier revisions and not with those beside it. A later rename
        // to the same folded name replaces the earlier one, which makes the message refer to the
        // latest. An empty target is no rename and is left out.
        for (const Record& record : revision.*records) {
            if (!record.MapsTo.IsEmpty()) {
                renamed_to.insert_or_assign(FoldedKey(record.MapsTo.View()),
                                            Rename{&record, &revision.VersionName});
            }
        }
    }
}

}  // namespace

FindingLocation OriginPlace(const LoadReading& reading, const SourceOrigin& origin,
                            std::span<const MappingKeyword> keywords) {
    // The origin's file number is an index into the mapping files. An unknown origin or a number
    // out of range gives an empty location, which callers recognise by its empty file name.
    if (!origin.IsKnown() || static_cast<std::size_t>(origin.File) >= reading.MappingFiles.size()) {
        return {};
    }
    const CheckedFile& file = reading.MappingFiles[static_cast<std::size_t>(origin.File)];
    // The column starts at 0, meaning that it is not known, and stays so when none of the keywords
    // stands on the line. LocationText then writes the file and the line alone.
    FindingLocation where{file.Path, origin.Line, 0};
    for (const TokenPlace& token : file.Tokens) {
        if (token.Line == origin.Line && HasKind(token.Kind, TokenKind::Keyword) &&
            std::any_of(keywords.begin(), keywords.end(),
                        [&](MappingKeyword keyword) { return TextIs(token.Text, keyword); })) {
            where.Column = token.Column;
            break;
        }
    }
    return where;
}

std::filesystem::path AbsoluteLoadFile(const std::string& load_file_as_given) {
    std::error_code ignored;
    // The overload with an error code is used so that a failure does not throw a filesystem
    // exception. The normal form is worked out from the text alone: "." and ".." are resolved
    // without looking at the disk or following links.
    return std::filesystem::absolute(PathFromUtf8(load_file_as_given), ignored).lexically_normal();
}

std::string ShownMappingFilePath(const std::string& load_file_as_given, OleStringView listed_name) {
    return GivenFolder(load_file_as_given) + Utf16ToUtf8(listed_name) + ".txt";
}

LoadReading ReadLoad(const std::string& load_file_as_given) {
    LoadReading reading;
    CheckedFile& load_file = reading.LoadFile;
    load_file.Path = load_file_as_given;
    // Two paths are kept for a file. Path is what the user gave and is used in findings; ReadPath
    // is absolute and is what gets opened.
    load_file.ReadPath = PathToOle(AbsoluteLoadFile(load_file_as_given));

    try {
        TQComException record;
        // The tokens are gathered before the component's own reading, because the observer's
        // findings look up keywords and last lines among them. This holds for the mapping files
        // below as well. A load file that cannot be read ends the check here, since there are no
        // names to go on with.
        LexWhole(record, load_file, kLoadFileKeywords);
        load_file.Readable = true;
    } catch (const TQComException& failure) {
        ClearThreadError();
        AddLoadError(reading,
                     Make({load_file.Path, 0, 0}, Severity::Error, "unreadable-file",
                          "cannot read the load file: " + FailureText(failure)),
                     nullptr);
        return reading;
    }
    AddInvalidUtf8(reading, load_file);

    FileObserver load_observer(reading, FileObserver::kLoadFile);
    bool list_read = false;
    try {
        TQComException record;
        ReadLoadFile(record, load_file.ReadPath.c_str(), &load_observer);
        // Reached when the parse did not raise. CheckAfterClosingBrace relies on it, as after an
        // error the token behind the last name need not be the closing brace.
        list_read = true;
    } catch (const TQComException& failure) {
        ClearThreadError();
        std::optional<Finding> error = load_observer.SyntaxError();
        // When the observer saw no syntax error, the failure came from reading the file and is
        // reported with the system's text. The note that the listed files are left unread is added
        // when at least one name was met before the error.
        AddLoadError(reading,
                     error ? *error
                           : Make({load_file.Path, 0, 0}, Severity::Error, "unreadable-file",
                                  "cannot read the load file: " + FailureText(failure)),
                     load_observer.ListedNames.empty() ? nullptr : kLoadStopsInTheList);
    }
    CheckListedNames(reading, load_observer.ListedNames);
    if (list_read) {
        CheckAfterClosingBrace(reading, load_observer.ListedNames);
    }

    OleStringView folder;
    try {
        TQComException record;
        folder = LoadFileFolder(record, load_file.ReadPath);
    } catch (const TQComException&) {
        // An absolute path always has a folder; without one no listed file can be found.
        ClearThreadError();
        return reading;
    }
    const std::string given_folder = GivenFolder(load_file_as_given);
    const std::size_t count = load_observer.ListedNames.size();
    // All entries are made at once, before the first observer takes a reference to one of them. It
    // also lets OriginPlace use a file's number as its index while the later files are still
    // unread.
    reading.MappingFiles.resize(count);
    for (std::size_t number = 0; number < count; ++number) {
        const FileObserver::Listed& listed = load_observer.ListedNames[number];
        const CNameString listed_name{OleStringView(listed.Name)};
        CheckedFile& file = reading.MappingFiles[number];
        file.ListedName = listed.Name;
        file.Listing = listed.Where;
        file.Path = ShownMappingFilePath(load_file_as_given, listed.Name);
        file.ReadPath = MappingFilePath(folder, listed_name);
        // The last file of the list has nothing after it that could stay unread, so it gets no
        // note.
        const char* stops_here = number + 1 < count ? kLoadStopsHere : nullptr;
        try {
            TQComException record;
            LexWhole(record, file, kMappingFileKeywords);
            file.Readable = true;
        } catch (const TQComException& failure) {
            ClearThreadError();
            // A failure in the middle of the file leaves the tokens read up to then. They are
            // dropped so that nothing is looked up in a partial list, and the loop goes on with
            // the next file, with Readable left unset.
            file.Tokens.clear();
            AddLoadError(reading,
                         Make(listed.Where, Severity::Error, "unreadable-file",
                              "cannot read the mapping file " + file.Path +
                                  " listed here: " + FailureText(failure)),
                         stops_here);
            continue;
        }
        AddInvalidUtf8(reading, file);
        FileObserver observer(reading, number);
        try {
            TQComException record;
            // The number passed here has to be the file's index in MappingFiles, as OriginPlace
            // uses a record's file number to find the file again. The store is shared by all
            // files, so statements of this one meet what earlier files have put there.
            ReadMappingFile(record, file.ReadPath.c_str(), listed_name,
                            static_cast<std::int32_t>(number), reading.Store, &observer);
        } catch (const TQComException& failure) {
            ClearThreadError();
            std::optional<Finding> error = observer.SyntaxError();
            AddLoadError(reading,
                         error ? *error
                               : Make(listed.Where, Severity::Error, "unreadable-file",
                                      "cannot read the mapping file " + file.Path +
                                          " listed here: " + FailureText(failure)),
                         stops_here);
        }
        // Runs after a failed parse as well as after a good one, because a quiet end is turned
        // into a finding here. The syntax error has been added by then.
        observer.Finish();
    }
    return reading;
}

std::vector<Finding> NameFoldingFindings(const LoadReading& reading) {
    std::vector<Finding> findings;
    // A class mapping is looked up under both keywords, so the place is found whether a Class or a
    // Script statement stands on the line.
    static constexpr std::array kClassKeywords = {MappingKeyword::Class, MappingKeyword::Script};
    static constexpr std::array kEnumKeywords = {MappingKeyword::Enum};
    for (const CRevisionMapping& revision : reading.Store) {
        SameRevisionFolding(reading, revision.ClassMappings, ClassNameOf, "class",
                            revision.VersionName, kClassKeywords, findings);
        SameRevisionFolding(reading, revision.EnumMappings, EnumNameOf, "enumeration",
                            revision.VersionName, kEnumKeywords, findings);
    }
    ChainFolding(reading, ClassNameOf, &CRevisionMapping::ClassMappings, FindClassMapping, "class",
                 kClassKeywords, findings);
    ChainFolding(reading, EnumNameOf, &CRevisionMapping::EnumMappings, FindEnumMapping,
                 "enumeration", kEnumKeywords, findings);
    return findings;
}

void SortInFileOrder(std::vector<Finding>& findings, const LoadReading& reading) {
    std::map<std::string, std::size_t> order;
    // The load file has rank 0 and the mapping files follow in the order of the list. A path that
    // is listed again keeps its first rank, since emplace does not replace an entry.
    order.emplace(reading.LoadFile.Path, 0);
    for (const CheckedFile& file : reading.MappingFiles) {
        order.emplace(file.Path, order.size());
    }
    auto rank = [&](const Finding& finding) {
        const auto place = order.find(finding.Where.File);
        // A finding in a file outside the load gets the size of the map, which is larger than any
        // rank given out, and so comes last. A line of 0, used for a file as a whole, sorts before
        // the file's numbered lines.
        return std::make_tuple(place == order.end() ? order.size() : place->second,
                               finding.Where.Line, finding.Where.Column);
    };
    // The sort is stable, so findings at the same place stay in the order in which they were made.
    std::stable_sort(
        findings.begin(), findings.end(),
        [&](const Finding& left, const Finding& right) { return rank(left) < rank(right); });
}

std::vector<Finding> CheckLoad(const std::string& load_file_as_given,
                               const std::vector<FindingSource>& more) {
    LoadReading reading = ReadLoad(load_file_as_given);
    // The findings are moved out of the reading, and those of name folding and of the further
    // sources are appended to them. These sources work from the reading's files and store, so they
    // should not look for earlier findings in it.
    std::vector<Finding> findings = std::move(reading.Findings);
    for (Finding& finding : NameFoldingFindings(reading)) {
        findings.push_back(std::move(finding));
    }
    for (const FindingSource& source : more) {
        for (Finding& finding : source(reading)) {
            findings.push_back(std::move(finding));
        }
    }
    SortInFileOrder(findings, reading);
    // A file listed twice is read twice and tells the same things twice: once is enough.
    auto same = [](const Finding& left, const Finding& right) {
        // The level and the related places take no part in the comparison. Of two findings that
        // agree in place, name and message, the first in sorted order is kept with its own related
        // places.
        return left.Where.File == right.Where.File && left.Where.Line == right.Where.Line &&
               left.Where.Column == right.Where.Column && left.Name == right.Name &&
               left.Message == right.Message;
    };
    std::vector<Finding> distinct;
    for (Finding& finding : findings) {
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const Finding& kept) { return same(kept, finding); })) {
            distinct.push_back(std::move(finding));
        }
    }
    return distinct;
}

const char* SeverityWord(Severity level) noexcept {
    switch (level) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    // Needed for a value outside the enumerators, which a cast could produce; it is written as a
    // note.
    return "note";
}

std::string LocationText(const FindingLocation& where) {
    std::string text = where.File;
    // A line of 0 means the file as a whole, and a column without a line is not written. The
    // results are "a.txt", "a.txt:12" and "a.txt:12:5".
    if (where.Line > 0) {
        text += ":" + std::to_string(where.Line);
        if (where.Column > 0) {
            text += ":" + std::to_string(where.Column);
        }
    }
    return text;
}

std::string FindingText(const Finding& finding) {
    // Each finding takes one line in the form that compilers use, with its name in square
    // brackets, and each related place adds a line marked as a note. Every line ends with a line
    // break, so the texts of several findings can be joined as they are.
    std::string text = LocationText(finding.Where) + ": " + SeverityWord(finding.Level) + ": " +
                       finding.Message + " [" + finding.Name + "]\n";
    for (const RelatedLocation& related : finding.Related) {
        text += LocationText(related.Where) + ": note: " + related.Message + "\n";
    }
    return text;
}

int ExitCodeOf(const std::vector<Finding>& findings, bool strict) noexcept {
    for (const Finding& finding : findings) {
        // An error gives 1 in either mode, a warning does so in strict mode, and a note never
        // does. An empty list gives 0.
        if (finding.Level == Severity::Error || (strict && finding.Level == Severity::Warning)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace tq::check
