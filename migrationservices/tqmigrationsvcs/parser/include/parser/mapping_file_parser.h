// CMappingFileParser: merges one revision mapping file into the mapping store.
#pragma once

#include <diagnostics/tracer.h>

#include "classmapping/name_pool.h"
#include "classmapping/name_string.h"
#include "classmapping/revision_mapping.h"
#include "parser/lexer.h"
#include "parser/parse_observer.h"

namespace tq {

class CMappingFileParser {
  public:
    // Merges straight into the caller's store, which must outlive the parser, as must the
    // source, which stays its creator's.
    CMappingFileParser(CCharacterSource& input, CRevisionStore& store);

    // Reads the statements to the end of the file, or to the first word that starts no
    // statement, into Revisions. Raises a syntax error (0x80040200) at the first token that
    // does not fit, and passes on whatever else stops the parse (a failed read, std::bad_alloc);
    // the store is then exactly as it was before the parse: only a file read whole stays.
    void Parse();

    // The file's name as the load file lists it; set by the caller, quoted in syntax errors.
    CNameString ListedName;
    // The file's number in its load's list (from 0), which the records it adds carry with
    // their line as their origin; none by default.
    std::int32_t FileNumber = SourceOrigin::kNoFile;
    // Absent until the VERSION statement has been read.
    CNameString CurrentVersion;
    // Where the names read are made, so that every record holding a text shares one block:
    // the load's pool, which its caller keeps alive for the parse, or when null the parser's
    // own.
    CNamePool* NamePool = nullptr;
    // The caller's store.
    CRevisionStore& Revisions;
    CLexer Lexer;

    // Told what the parse does; null unless a tool attached one (it is given to the lexer
    // too). It must outlive the parser.
    void Attach(ParseObserver* observer) noexcept {
        Observer = observer;
        Lexer.Observer = observer;
    }

  private:
    // The statements, each merged through the journal that takes the file back if the parse
    // does not finish; `revision` is the current version's position in the store.
    void ReadStatements(CStoreJournal& journal);
    void ReadVersionStatement(CStoreJournal& journal);
    void ReadClassStatement(CStoreJournal& journal, std::size_t revision);
    void ReadScriptStatement(CStoreJournal& journal, std::size_t revision);
    void ReadEnumerationBlock(CStoreJournal& journal, std::size_t revision);
    template <class Target>
    void ReadOptionList(Target& target);

    // Each reads the next token into `token`, reusing its text's storage, and gives it back.
    const CToken& ExpectKeyword(MappingKeyword keyword, CToken& token);
    const CToken& ExpectSymbol(CToken& token);
    [[noreturn]] void FailAt(const SourceLocation& location, const CToken& token,
                             TokenKind described_as, OleStringView expectation);
    // The place of the statement starting at `first`, which a record it made takes as its
    // origin (one made earlier keeps its own); none without a file number.
    SourceOrigin OriginAt(const CToken& first) const noexcept;
    // Looks at the next token and leaves it unread.
    bool NextTextIs(MappingKeyword keyword);
    bool NextTextIsIgnoringCase(MappingKeyword keyword);
    bool NextIsClosingBrace();

    // The name of a symbol's text, made through the pool.
    CNameString NameOf(const CToken& symbol);

    // The tokens of one statement or list entry: "<Keyword> <Name> MapsTo <MapsTo>".
    struct CEntryTokens {
        CToken Keyword;
        CToken Name;
        CToken MapsToKeyword;
        CToken MapsTo;
    };

    ParseObserver* Observer = nullptr;
    CNamePool OwnNames;
    // Where the tokens are read, one set for each level of a statement, so that a token stays
    // valid while its statement needs it and its text's storage serves the next one: no
    // allocation per token once the longest texts have been met.
    CEntryTokens Statement;
    CEntryTokens Route;
    CEntryTokens Option;
    // A superclass, a class a script applies to, an OfClass and the keywords before them.
    CEntryTokens Member;
};

}  // namespace tq
