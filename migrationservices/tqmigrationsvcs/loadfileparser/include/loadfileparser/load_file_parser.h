// CLoadFileParser: reads the list of revision mapping file names from a load file.
#pragma once

#include "classmapping/name_list.h"
#include "parser/lexer.h"

namespace tq {

class CLoadFileParser : public CLexer {
  public:
    // The source stays its creator's and must outlive the parser.
    explicit CLoadFileParser(CCharacterSource& input);

    // Appends each name, in file order, duplicates and empty names included, up to the
    // closing brace, which stays unread with everything after it. Raises a syntax error
    // (0x80040200) at the first token that does not fit, and at a name that holds a U+0000,
    // which no path can carry; the names appended before it stay. Throws std::bad_alloc.
    void Parse(CNameList& names);
};

}  // namespace tq
