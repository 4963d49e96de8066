// CMappingFileParser: reads one revision mapping file into a copy of the mapping store.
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
    // Works on its own copy of the store, so that a file with a syntax error leaves the
    // caller's store as it was. The source stays its creator's and must outlive the parser.
    CMappingFileParser(CCharacterSource& input, CRevisionStore store);

    // Reads the statements to the end of the file, or to the first word that starts no
    // statement, into Revisions. Raises a syntax error (0x80040200) at the first token that
    // does not fit; Revisions is then to be abandoned. Throws std::bad_alloc.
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
    // The working copy of the store, for the caller to take once Parse has returned.
    CRevisionStore Revisions;
    CLexer Lexer;

    // Told what the parse does; null unless a tool attached one (it is given to the lexer
    // too). It must outlive the parser.
    void Attach(ParseObserver* observer) noexcept {
        Observer = observer;
        Lexer.Observer = observer;
    }

  private:
    void ReadVersionStatement();
    void ReadClassStatement(CRevisionMapping& revision);
    void ReadScriptStatement(CRevisionMapping& revision);
    void ReadEnumerationBlock(CRevisionMapping& revision);
    template <class Target>
    void ReadOptionList(Target& target);

    CToken ExpectKeyword(MappingKeyword keyword);
    CToken ExpectSymbol();
    [[noreturn]] void FailAt(const SourceLocation& location, const CToken& token,
                             TokenKind described_as, OleStringView expectation);
    // A record that the statement starting at `first` made takes that place as its origin;
    // one made earlier keeps its own.
    void MarkOrigin(SourceOrigin& origin, const CToken& first) const noexcept;
    // Looks at the next token and leaves it unread.
    bool NextTextIs(MappingKeyword keyword);
    bool NextTextIsIgnoringCase(MappingKeyword keyword);
    bool NextIsClosingBrace();

    // The name of a symbol's text, made through the pool.
    CNameString NameOf(const CToken& symbol);

    ParseObserver* Observer = nullptr;
    CNamePool OwnNames;
};

}  // namespace tq
