// The grammar of revision mapping files and the merge operations that its statements call.
#include "parser/mapping_file_parser.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "parser/syntax_error.h"

namespace tq {

namespace {

// Whether the text is the keyword, A-Z and a-z taken for the same letters and nothing else, as
// EqualsIgnoringAsciiCase compares it with the spelling: the keyword is letters only, so a
// unit matches exactly when raised to upper case it is the upper-case form's.
bool IsSpelledAs(OleStringView text, const KeywordSpelling& keyword) noexcept {
    const OleStringView upper = keyword.Upper;
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const OLECHAR unit = text[index];
        const OLECHAR raised =
            unit >= 'a' && unit <= 'z' ? static_cast<OLECHAR>(unit - 'a' + 'A') : unit;
        if (raised != upper[index]) {
            return false;
        }
    }
    return true;
}

}  // namespace

CNameString CMappingFileParser::NameOf(const CToken& symbol) {
    CNamePool& pool = NamePool != nullptr ? *NamePool : OwnNames;
    return pool.Intern(OleStringView(symbol.Text));
}

CMappingFileParser::CMappingFileParser(CCharacterSource& input, CRevisionStore& store)
    : Revisions(store), Lexer(input, kMappingFileKeywords) {}

void CMappingFileParser::Parse() {
    // Whatever leaves ReadStatements by an exception leaves the journal uncommitted, and its
    // end takes the file back.
    CStoreJournal journal(Revisions);
    ReadStatements(journal);
    journal.Commit();
}

void CMappingFileParser::ReadStatements(CStoreJournal& journal) {
    // Only the very first token may open the VERSION statement, and only spelled exactly so;
    // a file that starts otherwise has no version and so adds nothing.
    if (NextTextIs(MappingKeyword::Version)) {
        ReadVersionStatement(journal);
    }
    for (;;) {
        const CToken& next = Lexer.PeekToken();
        if (HasKind(next.Kind, TokenKind::EndOfFile)) {
            return;
        }
        const bool is_class = IsSpelledAs(next.Text, KeywordOf(MappingKeyword::Class));
        const bool is_script = IsSpelledAs(next.Text, KeywordOf(MappingKeyword::Script));
        const bool is_enum = IsSpelledAs(next.Text, KeywordOf(MappingKeyword::Enum));
        if (!is_class && !is_script && !is_enum) {
            // A word that starts no statement ends the parse without an error; it and the rest
            // of the file stay unread, and what came before stays in the store.
            if (Observer != nullptr) {
                Observer->OnQuietEnd(next, QuietEnd::NoStatement);
            }
            return;
        }
        const std::optional<std::size_t> found = FindRevision(Revisions, CurrentVersion);
        if (!found) {
            // No VERSION statement came first, so the statement has no revision to go into.
            // It ends the parse here, unread, like a word that starts no statement: nothing
            // further is read, so nothing can be added, and no error is raised.
            if (Observer != nullptr) {
                Observer->OnQuietEnd(next, QuietEnd::NoVersion);
            }
            return;
        }
        if (is_class) {
            ReadClassStatement(journal, *found);
        } else if (is_script) {
            ReadScriptStatement(journal, *found);
        } else {
            ReadEnumerationBlock(journal, *found);
        }
    }
}

void CMappingFileParser::ReadVersionStatement(CStoreJournal& journal) {
    const CToken& keyword = ExpectKeyword(MappingKeyword::Version, Statement.Keyword);
    const CToken& name_token = ExpectSymbol(Statement.Name);
    CNameString name = NameOf(name_token);
    CurrentVersion = name;
    const bool met_before = FindRevision(Revisions, name).has_value();
    const std::size_t revision = FindOrAddRevision(journal, name);
    SetOrigin(journal, revision, OriginAt(keyword));
    if (Observer != nullptr) {
        Observer->OnVersion(name_token, Revisions[revision], met_before);
    }
}

void CMappingFileParser::ReadClassStatement(CStoreJournal& journal, std::size_t revision) {
    const CToken& keyword = ExpectKeyword(MappingKeyword::Class, Statement.Keyword);
    const CToken& class_token = ExpectSymbol(Statement.Name);
    const CNameString class_name = NameOf(class_token);
    ExpectKeyword(MappingKeyword::MapsTo, Statement.MapsToKeyword);
    const CToken& maps_to_token = ExpectSymbol(Statement.MapsTo);
    CClassTarget target = MergeClassMapping(journal, revision, class_name, NameOf(maps_to_token));
    SetOrigin(target, OriginAt(keyword));
    if (Observer != nullptr) {
        Observer->OnClass(
            class_token, maps_to_token, target,
            target.IsDuplicate() ? FindClassMapping(Revisions[revision], class_name) : nullptr);
    }

    if (NextTextIs(MappingKeyword::SuperClasses)) {
        ExpectKeyword(MappingKeyword::SuperClasses, Member.Keyword);
        do {
            const CToken& superclass = ExpectSymbol(Member.Name);
            AddSuperClass(target, NameOf(superclass));
            if (Observer != nullptr) {
                Observer->OnSuperClass(superclass);
            }
        } while (!NextIsClosingBrace());
        Lexer.SkipToken();
    }

    do {
        const CToken& route_keyword = ExpectKeyword(MappingKeyword::Route, Route.Keyword);
        const CToken& route_token = ExpectSymbol(Route.Name);
        const CNameString route = NameOf(route_token);
        ExpectKeyword(MappingKeyword::MapsTo, Route.MapsToKeyword);
        const CToken& new_route_token = ExpectSymbol(Route.MapsTo);
        // With an empty route or new route nothing is recorded, and neither OfClass nor an
        // option list is looked for: they would have nowhere to go.
        std::optional<CRouteTarget> route_target =
            MergeRouteMapping(target, route, NameOf(new_route_token));
        if (route_target) {
            SetOrigin(*route_target, OriginAt(route_keyword));
        }
        if (Observer != nullptr) {
            Observer->OnRoute(route_token, new_route_token, route_target ? &*route_target : nullptr,
                              route_target && route_target->IsDuplicate()
                                  ? FindRouteMappingByText(target.Get(), route)
                                  : nullptr);
        }
        if (route_target) {
            if (NextTextIsIgnoringCase(MappingKeyword::OfClass)) {
                ExpectKeyword(MappingKeyword::OfClass, Member.Keyword);
                const CToken& of_class = ExpectSymbol(Member.Name);
                SetOfClass(*route_target, NameOf(of_class));
                if (Observer != nullptr) {
                    Observer->OnOfClass(of_class);
                }
            }
            if (NextTextIs(MappingKeyword::Option)) {
                ReadOptionList(*route_target);
            }
            FinishRouteMapping(target, *route_target);
        }
    } while (!NextIsClosingBrace());

    FinishClassMapping(journal, revision, target);
    Lexer.SkipToken();
}

void CMappingFileParser::ReadScriptStatement(CStoreJournal& journal, std::size_t revision) {
    const CToken& keyword = ExpectKeyword(MappingKeyword::Script, Statement.Keyword);
    const CToken& script_token = ExpectSymbol(Statement.Name);
    const CNameString script = NameOf(script_token);
    if (Observer != nullptr) {
        Observer->OnScript(script_token);
    }
    ExpectKeyword(MappingKeyword::AppliesTo, Statement.MapsToKeyword);
    do {
        const CToken& class_token = ExpectSymbol(Member.Name);
        CClassTarget applied = ApplyScript(journal, revision, script, NameOf(class_token));
        SetOrigin(applied, OriginAt(keyword));
        if (Observer != nullptr) {
            Observer->OnScriptClass(class_token);
        }
    } while (!NextIsClosingBrace());
    Lexer.SkipToken();
}

void CMappingFileParser::ReadEnumerationBlock(CStoreJournal& journal, std::size_t revision) {
    do {
        const CToken& keyword = ExpectKeyword(MappingKeyword::Enum, Statement.Keyword);
        const CToken& enum_token = ExpectSymbol(Statement.Name);
        const CNameString enum_name = NameOf(enum_token);
        ExpectKeyword(MappingKeyword::MapsTo, Statement.MapsToKeyword);
        const CToken& maps_to_token = ExpectSymbol(Statement.MapsTo);
        std::optional<CEnumTarget> enum_target =
            MergeEnumMapping(journal, revision, enum_name, NameOf(maps_to_token));
        if (enum_target) {
            SetOrigin(*enum_target, OriginAt(keyword));
        }
        if (Observer != nullptr) {
            Observer->OnEnum(enum_token, maps_to_token, enum_target ? &*enum_target : nullptr,
                             enum_target && enum_target->IsDuplicate()
                                 ? FindEnumMapping(Revisions[revision], enum_name)
                                 : nullptr);
        }
        if (enum_target) {
            if (NextTextIs(MappingKeyword::Option)) {
                ReadOptionList(*enum_target);
            }
            FinishEnumMapping(journal, revision, *enum_target);
        }
    } while (!NextIsClosingBrace());
    Lexer.SkipToken();
}

template <class Target>
void CMappingFileParser::ReadOptionList(Target& target) {
    do {
        const CToken& keyword = ExpectKeyword(MappingKeyword::Option, Option.Keyword);
        const CToken& option_token = ExpectSymbol(Option.Name);
        const CNameString option = NameOf(option_token);
        ExpectKeyword(MappingKeyword::MapsTo, Option.MapsToKeyword);
        const CToken& maps_to_token = ExpectSymbol(Option.MapsTo);
        const CNameString maps_to = NameOf(maps_to_token);
        auto& options = target->OptionMappings;
        const std::size_t count_before = options.size();
        const COptionMapping* held =
            Observer != nullptr ? FindOptionMapping(target.Get(), option) : nullptr;
        MergeOptionMapping(target, option, maps_to);
        const bool added = options.size() > count_before;
        if (added) {
            // The option is new, made by this statement: no journal entry for its origin.
            options.back().Origin = OriginAt(keyword);
        }
        if (Observer != nullptr) {
            OptionOutcome outcome = OptionOutcome::Added;
            if (option.IsEmpty() || maps_to.IsEmpty()) {
                outcome = OptionOutcome::Empty;
            } else if (!added) {
                outcome = held != nullptr && NamesEqual(held->MapsTo, maps_to)
                              ? OptionOutcome::Renewed
                              : OptionOutcome::SetAside;
            }
            Observer->OnOption(option_token, maps_to_token, outcome,
                               outcome == OptionOutcome::SetAside ? held : nullptr);
        }
    } while (!NextIsClosingBrace());
    Lexer.SkipToken();
}

const CToken& CMappingFileParser::ExpectKeyword(MappingKeyword keyword, CToken& token) {
    const KeywordSpelling& expected = KeywordOf(keyword);
    const OLECHAR* spelling = expected.Spelling;
    Lexer.ReadToken(token);
    // The spelling is one of the lexer's keywords, so a text equal to it, letter case aside, is
    // a keyword too, and the lexer, whose table is kMappingFileKeywords, has said which one it
    // found: the keyword is compared only in a token that the lexer did not read.
    const bool is_expected = token.KeywordNumber >= 0
                                 ? token.KeywordNumber == static_cast<std::int32_t>(keyword)
                                 : IsSpelledAs(token.Text, expected);
    if (!HasKind(token.Kind, TokenKind::Keyword) || !is_expected) {
        // Whatever stands where a keyword was due is quoted as a keyword.
        FailAt(TQ_HERE, token, TokenKind::Keyword, ExpectingKeyword(spelling));
    }
    return token;
}

const CToken& CMappingFileParser::ExpectSymbol(CToken& token) {
    Lexer.ReadToken(token);
    if (!HasKind(token.Kind, TokenKind::QuotedString)) {
        FailAt(TQ_HERE, token, token.Kind, kExpectingSymbol);
    }
    return token;
}

void CMappingFileParser::FailAt(const SourceLocation& location, const CToken& token,
                                TokenKind described_as, OleStringView expectation) {
    if (Observer != nullptr) {
        Observer->OnSyntaxError(token, expectation);
    }
    RaiseSyntaxError(location, &ListedName, token, described_as, expectation);
}

SourceOrigin CMappingFileParser::OriginAt(const CToken& first) const noexcept {
    if (FileNumber == SourceOrigin::kNoFile) {
        return SourceOrigin{};
    }
    return SourceOrigin{FileNumber, first.StartLine};
}

bool CMappingFileParser::NextTextIs(MappingKeyword keyword) {
    const KeywordSpelling& expected = KeywordOf(keyword);
    const OleString& text = Lexer.PeekToken().Text;
    // The spelling has the length of its upper-case form: no length to count on every call.
    return text.size() == expected.Upper.size() &&
           std::char_traits<OLECHAR>::compare(text.data(), expected.Spelling, text.size()) == 0;
}

bool CMappingFileParser::NextTextIsIgnoringCase(MappingKeyword keyword) {
    return IsSpelledAs(Lexer.PeekToken().Text, KeywordOf(keyword));
}

bool CMappingFileParser::NextIsClosingBrace() {
    return IsClosingBrace(Lexer.PeekToken());
}

}  // namespace tq
