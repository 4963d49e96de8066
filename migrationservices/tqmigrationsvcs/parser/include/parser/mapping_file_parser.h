// CMappingFileParser: reads one revision mapping file into a copy of the mapping store.
#pragma once

#include "classmapping/name_string.h"
#include "classmapping/revision_mapping.h"
#include "parser/lexer.h"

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
    // Absent until the VERSION statement has been read.
    CNameString CurrentVersion;
    // The working copy of the store, for the caller to take once Parse has returned.
    CRevisionStore Revisions;
    CLexer Lexer;

  private:
    void ReadVersionStatement();
    void ReadClassStatement(CRevisionMapping& revision);
    void ReadScriptStatement(CRevisionMapping& revision);
    void ReadEnumerationBlock(CRevisionMapping& revision);
    template <class Target>
    void ReadOptionList(Target& target);

    void ExpectKeyword(MappingKeyword keyword);
    CNameString ExpectSymbol();
    // Looks at the next token and leaves it unread.
    bool NextTextIs(MappingKeyword keyword);
    bool NextTextIsIgnoringCase(MappingKeyword keyword);
    bool NextIsClosingBrace();
};

}  // namespace tq
