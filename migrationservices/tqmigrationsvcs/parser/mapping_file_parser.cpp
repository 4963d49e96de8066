// The grammar of revision mapping files and the merge operations that its statements call.
#include "parser/mapping_file_parser.h"

#include <optional>
#include <utility>

#include "parser/syntax_error.h"

namespace tq {

CMappingFileParser::CMappingFileParser(CCharacterSource& input, CRevisionStore store)
    : Revisions(std::move(store)), Lexer(input, kMappingFileKeywords) {}

void CMappingFileParser::Parse() {
    // Only the very first token may open the VERSION statement, and only spelled exactly so;
    // a file that starts otherwise has no version and so adds nothing.
    if (NextTextIs(MappingKeyword::Version)) {
        ReadVersionStatement();
    }
    for (;;) {
        const CToken next = Lexer.PeekToken();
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
            return;
        }
        const std::optional<std::size_t> found = FindRevision(Revisions, CurrentVersion);
        if (!found) {
            // No VERSION statement came first, so the statement has no revision to go into.
            // It ends the parse here, unread, like a word that starts no statement: nothing
            // further is read, so nothing can be added, and no error is raised.
            return;
        }
        CRevisionMapping& revision = Revisions[*found];
        if (is_class) {
            ReadClassStatement(revision);
        } else if (is_script) {
            ReadScriptStatement(revision);
        } else {
            ReadEnumerationBlock(revision);
        }
    }
}

void CMappingFileParser::ReadVersionStatement() {
    ExpectKeyword(MappingKeyword::Version);
    CNameString name = ExpectSymbol();
    CurrentVersion = name;
    FindOrAddRevision(Revisions, name);
}

void CMappingFileParser::ReadClassStatement(CRevisionMapping& revision) {
    ExpectKeyword(MappingKeyword::Class);
    const CNameString class_name = ExpectSymbol();
    ExpectKeyword(MappingKeyword::MapsTo);
    const CNameString maps_to = ExpectSymbol();
    CClassTarget target = MergeClassMapping(revision, class_name, maps_to);

    if (NextTextIs(MappingKeyword::SuperClasses)) {
        ExpectKeyword(MappingKeyword::SuperClasses);
        do {
            AddSuperClass(target, ExpectSymbol());
        } while (!NextIsClosingBrace());
        Lexer.NextToken();
    }

    do {
        ExpectKeyword(MappingKeyword::Route);
        const CNameString route = ExpectSymbol();
        ExpectKeyword(MappingKeyword::MapsTo);
        const CNameString new_route = ExpectSymbol();
        // With an empty route or new route nothing is recorded, and neither OfClass nor an
        // option list is looked for: they would have nowhere to go.
        if (std::optional<CRouteTarget> route_target =
                MergeRouteMapping(target, route, new_route)) {
            if (NextTextIsIgnoringCase(MappingKeyword::OfClass)) {
                ExpectKeyword(MappingKeyword::OfClass);
                SetOfClass(*route_target, ExpectSymbol());
            }
            if (NextTextIs(MappingKeyword::Option)) {
                ReadOptionList(*route_target);
            }
            FinishRouteMapping(target, *route_target);
        }
    } while (!NextIsClosingBrace());

    FinishClassMapping(revision, target);
    Lexer.NextToken();
}

void CMappingFileParser::ReadScriptStatement(CRevisionMapping& revision) {
    ExpectKeyword(MappingKeyword::Script);
    const CNameString script = ExpectSymbol();
    ExpectKeyword(MappingKeyword::AppliesTo);
    do {
        ApplyScript(revision, script, ExpectSymbol());
    } while (!NextIsClosingBrace());
    Lexer.NextToken();
}

void CMappingFileParser::ReadEnumerationBlock(CRevisionMapping& revision) {
    do {
        ExpectKeyword(MappingKeyword::Enum);
        const CNameString enum_name = ExpectSymbol();
        ExpectKeyword(MappingKeyword::MapsTo);
        const CNameString maps_to = ExpectSymbol();
        if (std::optional<CEnumTarget> enum_target =
                MergeEnumMapping(revision, enum_name, maps_to)) {
            if (NextTextIs(MappingKeyword::Option)) {
                ReadOptionList(*enum_target);
            }
            FinishEnumMapping(revision, *enum_target);
        }
    } while (!NextIsClosingBrace());
    Lexer.NextToken();
}

template <class Target>
void CMappingFileParser::ReadOptionList(Target& target) {
    do {
        ExpectKeyword(MappingKeyword::Option);
        const CNameString option = ExpectSymbol();
        ExpectKeyword(MappingKeyword::MapsTo);
        const CNameString maps_to = ExpectSymbol();
        MergeOptionMapping(target, option, maps_to);
    } while (!NextIsClosingBrace());
    Lexer.NextToken();
}

void CMappingFileParser::ExpectKeyword(MappingKeyword keyword) {
    const OLECHAR* spelling = KeywordOf(keyword).Spelling;
    const CToken token = Lexer.NextToken();
    if (!HasKind(token.Kind, TokenKind::Keyword) ||
        !tq::EqualsIgnoringAsciiCase(token.Text, spelling) || !Lexer.IsKeyword(token.Text)) {
        // Whatever stands where a keyword was due is quoted as a keyword.
        RaiseSyntaxError(TQ_HERE, &ListedName, token, TokenKind::Keyword,
                         ExpectingKeyword(spelling));
    }
}

CNameString CMappingFileParser::ExpectSymbol() {
    const CToken token = Lexer.NextToken();
    if (!HasKind(token.Kind, TokenKind::QuotedString)) {
        RaiseSyntaxError(TQ_HERE, &ListedName, token, token.Kind, kExpectingSymbol);
    }
    return CNameString(OleStringView(token.Text));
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
