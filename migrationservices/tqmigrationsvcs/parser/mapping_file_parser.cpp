// The grammar of revision mapping files and the merge operations that its statements call.
#include "parser/mapping_file_parser.h"

#include <optional>
#include <utility>

#include "parser/syntax_error.h"

namespace tq {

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
        const bool is_class =
            tq::EqualsIgnoringAsciiCase(next.Text, KeywordOf(MappingKeyword::Class).Spelling);
        const bool is_script =
            tq::EqualsIgnoringAsciiCase(next.Text, KeywordOf(MappingKeyword::Script).Spelling);
        const bool is_enum =
            tq::EqualsIgnoringAsciiCase(next.Text, KeywordOf(MappingKeyword::Enum).Spelling);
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
    const CToken keyword = ExpectKeyword(MappingKeyword::Version);
    const CToken name_token = ExpectSymbol();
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
    const CToken keyword = ExpectKeyword(MappingKeyword::Class);
    const CToken class_token = ExpectSymbol();
    const CNameString class_name = NameOf(class_token);
    ExpectKeyword(MappingKeyword::MapsTo);
    const CToken maps_to_token = ExpectSymbol();
    CClassTarget target = MergeClassMapping(journal, revision, class_name, NameOf(maps_to_token));
    SetOrigin(target, OriginAt(keyword));
    if (Observer != nullptr) {
        Observer->OnClass(
            class_token, maps_to_token, target,
            target.IsDuplicate() ? FindClassMapping(Revisions[revision], class_name) : nullptr);
    }

    if (NextTextIs(MappingKeyword::SuperClasses)) {
        ExpectKeyword(MappingKeyword::SuperClasses);
        do {
            const CToken superclass = ExpectSymbol();
            AddSuperClass(target, NameOf(superclass));
            if (Observer != nullptr) {
                Observer->OnSuperClass(superclass);
            }
        } while (!NextIsClosingBrace());
        Lexer.NextToken();
    }

    do {
        const CToken route_keyword = ExpectKeyword(MappingKeyword::Route);
        const CToken route_token = ExpectSymbol();
        const CNameString route = NameOf(route_token);
        ExpectKeyword(MappingKeyword::MapsTo);
        const CToken new_route_token = ExpectSymbol();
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
                ExpectKeyword(MappingKeyword::OfClass);
                const CToken of_class = ExpectSymbol();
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
    Lexer.NextToken();
}

void CMappingFileParser::ReadScriptStatement(CStoreJournal& journal, std::size_t revision) {
    const CToken keyword = ExpectKeyword(MappingKeyword::Script);
    const CToken script_token = ExpectSymbol();
    const CNameString script = NameOf(script_token);
    if (Observer != nullptr) {
        Observer->OnScript(script_token);
    }
    ExpectKeyword(MappingKeyword::AppliesTo);
    do {
        const CToken class_token = ExpectSymbol();
        CClassTarget applied = ApplyScript(journal, revision, script, NameOf(class_token));
        SetOrigin(applied, OriginAt(keyword));
        if (Observer != nullptr) {
            Observer->OnScriptClass(class_token);
        }
    } while (!NextIsClosingBrace());
    Lexer.NextToken();
}

void CMappingFileParser::ReadEnumerationBlock(CStoreJournal& journal, std::size_t revision) {
    do {
        const CToken keyword = ExpectKeyword(MappingKeyword::Enum);
        const CToken enum_token = ExpectSymbol();
        const CNameString enum_name = NameOf(enum_token);
        ExpectKeyword(MappingKeyword::MapsTo);
        const CToken maps_to_token = ExpectSymbol();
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
    Lexer.NextToken();
}

template <class Target>
void CMappingFileParser::ReadOptionList(Target& target) {
    do {
        const CToken keyword = ExpectKeyword(MappingKeyword::Option);
        const CToken option_token = ExpectSymbol();
        const CNameString option = NameOf(option_token);
        ExpectKeyword(MappingKeyword::MapsTo);
        const CToken maps_to_token = ExpectSymbol();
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
    Lexer.NextToken();
}

CToken CMappingFileParser::ExpectKeyword(MappingKeyword keyword) {
    const OLECHAR* spelling = KeywordOf(keyword).Spelling;
    CToken token = Lexer.NextToken();
    if (!HasKind(token.Kind, TokenKind::Keyword) ||
        !tq::EqualsIgnoringAsciiCase(token.Text, spelling) || !Lexer.IsKeyword(token.Text)) {
        // Whatever stands where a keyword was due is quoted as a keyword.
        FailAt(TQ_HERE, token, TokenKind::Keyword, ExpectingKeyword(spelling));
    }
    return token;
}

CToken CMappingFileParser::ExpectSymbol() {
    CToken token = Lexer.NextToken();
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
    return Lexer.PeekToken().Text == KeywordOf(keyword).Spelling;
}

bool CMappingFileParser::NextTextIsIgnoringCase(MappingKeyword keyword) {
    return tq::EqualsIgnoringAsciiCase(Lexer.PeekToken().Text, KeywordOf(keyword).Spelling);
}

bool CMappingFileParser::NextIsClosingBrace() {
    return IsClosingBrace(Lexer.PeekToken());
}

}  // namespace tq
