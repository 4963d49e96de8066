// ParseObserver: what a tool for the authors of mapping files learns while the parsers read.
#pragma once

#include <tqplatform/oletext.h>

#include "classmapping/revision_mapping.h"
#include "parser/lexer.h"

namespace tq {

// Why a revision mapping file's parse ended before the end of its text, without an error.
enum class QuietEnd : std::uint8_t {
    // At the top of the statement loop stood a token that starts no statement.
    NoStatement,
    // A CLASS, SCRIPT or ENUM statement came while the file had no VERSION statement.
    NoVersion,
};

// What became of one OPTION clause.
enum class OptionOutcome : std::uint8_t {
    Added,
    // The option was mapped to the same name already; the later letter case was taken.
    Renewed,
    // The option was mapped to another name already: that first mapping stays.
    SetAside,
    // The option or its new name is empty: nothing is recorded.
    Empty,
};

// The service never attaches an observer: the parsers call one only when a tool has given it,
// so that the tool sees exactly what the component's own reading does, with no second parser
// that could drift from it. Every call tells what the parser has just done; the records passed
// are the parser's working copy, valid only during the call. The default of each is to do
// nothing.
class ParseObserver {
  public:
    // Every token as it is first read from the source, in file order; a token read again after
    // a look-ahead is not told again.
    virtual void OnToken(const CToken& /*token*/) {}

    // Load files: one FileName entry's name, as the load will use it.
    virtual void OnListedName(const CToken& /*name*/) {}

    // A VERSION statement; `met_before` when an earlier file or statement named the version.
    virtual void OnVersion(const CToken& /*name*/, const CRevisionMapping& /*revision*/,
                           bool /*met_before*/) {}
    // A CLASS statement's names. For a statement set aside as a duplicate, `held` is the class
    // mapping of the revision that it conflicts with; otherwise null.
    virtual void OnClass(const CToken& /*name*/, const CToken& /*maps_to*/,
                         const CClassTarget& /*target*/, const CClassMapping* /*held*/) {}
    virtual void OnSuperClass(const CToken& /*name*/) {}
    // A ROUTE clause of the class statement told last. `target` is null when either text is
    // empty and nothing was recorded; `held` is the route mapping that a route set aside
    // conflicts with.
    virtual void OnRoute(const CToken& /*route*/, const CToken& /*maps_to*/,
                         const CRouteTarget* /*target*/, const CRouteMapping* /*held*/) {}
    virtual void OnOfClass(const CToken& /*class_name*/) {}
    // An OPTION clause of the route or enumeration told last; `held` is the option mapping that
    // one set aside conflicts with.
    virtual void OnOption(const CToken& /*option*/, const CToken& /*maps_to*/,
                          OptionOutcome /*outcome*/, const COptionMapping* /*held*/) {}
    // An ENUM statement, told as ROUTE clauses are.
    virtual void OnEnum(const CToken& /*name*/, const CToken& /*maps_to*/,
                        const CEnumTarget* /*target*/, const CEnumMapping* /*held*/) {}
    // A SCRIPT statement's script name, then each class it applies to.
    virtual void OnScript(const CToken& /*script*/) {}
    virtual void OnScriptClass(const CToken& /*class_name*/) {}

    // The parse of a revision mapping file ends at `token`, which stays unread with the rest.
    virtual void OnQuietEnd(const CToken& /*token*/, QuietEnd /*why*/) {}
    // Just before either parser raises its syntax error at `token`.
    virtual void OnSyntaxError(const CToken& /*token*/, OleStringView /*expectation*/) {}

  protected:
    ParseObserver() = default;
    ParseObserver(const ParseObserver&) = default;
    ParseObserver& operator=(const ParseObserver&) = default;
    ~ParseObserver() = default;
};

}  // namespace tq
