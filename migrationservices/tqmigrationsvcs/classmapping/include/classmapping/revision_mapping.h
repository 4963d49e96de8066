// The mapping store: value records of every loaded revision and the merge operations that
// the revision mapping file parser fills them with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "classmapping/name_index.h"
#include "classmapping/name_list.h"
#include "classmapping/name_string.h"

namespace tq {

// Every record is a value: copying one copies all that it holds, and it owns all of it.
// The indices are kept by the merge operations below; an array filled some other way is
// searched from its start instead.
// Where a record was first written: the file's number in its load's list (from 0) and the
// line of the statement's first word. A record made otherwise (by a test, say) has none. Only
// tools read it, to say where a mapping came from; no query looks at it. Eight bytes, which the
// records take without padding: a column too would cost each record eight more, and a tool
// finds the statement on its line among the file's tokens.
struct SourceOrigin {
    static constexpr std::int32_t kNoFile = -1;
    std::int32_t File = kNoFile;
    std::int32_t Line = 0;
    bool IsKnown() const noexcept { return File != kNoFile; }
};

struct COptionMapping {
    CNameString Option;
    CNameString MapsTo;
    SourceOrigin Origin;
};

struct CRouteMapping {
    std::vector<COptionMapping> OptionMappings;
    CNameString Route;
    CNameString MapsTo;
    CNameString OfClass;  // absent when no OFCLASS clause gave one
    CNameIndex OptionIndex;
    SourceOrigin Origin;
};

struct CEnumMapping {
    std::vector<COptionMapping> OptionMappings;
    CNameString EnumName;
    CNameString MapsTo;
    CNameIndex OptionIndex;
    SourceOrigin Origin;
};

struct CClassMapping {
    CNameString ClassName;
    CNameList SuperClasses;
    CNameString MapsTo;  // absent for a class that only a SCRIPT statement named
    std::vector<CRouteMapping> RouteMappings;
    CNameList Scripts;
    std::vector<CRouteMapping> DuplicateRouteMappings;
    CNameIndex RouteIndex;
    SourceOrigin Origin;
};

struct CRevisionMapping {
    CNameString VersionName;
    std::vector<CClassMapping> ClassMappings;
    std::vector<CEnumMapping> EnumMappings;
    std::vector<CClassMapping> DuplicateClassMappings;
    std::vector<CEnumMapping> DuplicateEnumMappings;
    CNameIndex ClassIndex;
    CNameIndex EnumIndex;
    SourceOrigin Origin;  // of the first VERSION statement that named it
};

// The store: one revision per distinct version name, in the order each was first met.
// Copying it is a deep copy. Assigning one replaces the whole content or, when memory runs
// out, leaves the target exactly as it was (an array's own assignment reuses the target's
// elements and could stop halfway).
class CRevisionStore {
  public:
    CRevisionStore() = default;
    CRevisionStore(const CRevisionStore&) = default;
    CRevisionStore(CRevisionStore&&) noexcept = default;
    CRevisionStore& operator=(const CRevisionStore& other) {
        if (this != &other) {
            std::vector<CRevisionMapping> copy = other.Revisions;
            CNameIndex index_copy = other.VersionIndex;
            Revisions.swap(copy);
            std::swap(VersionIndex, index_copy);
        }
        return *this;
    }
    CRevisionStore& operator=(CRevisionStore&&) noexcept = default;
    ~CRevisionStore() = default;

    std::size_t size() const noexcept { return Revisions.size(); }
    bool empty() const noexcept { return Revisions.empty(); }
    CRevisionMapping& operator[](std::size_t index) noexcept { return Revisions[index]; }
    const CRevisionMapping& operator[](std::size_t index) const noexcept {
        return Revisions[index];
    }
    CRevisionMapping& back() noexcept { return Revisions.back(); }
    auto begin() noexcept { return Revisions.begin(); }
    auto end() noexcept { return Revisions.end(); }
    auto begin() const noexcept { return Revisions.begin(); }
    auto end() const noexcept { return Revisions.end(); }
    void push_back(CRevisionMapping revision) {
        AppendIndexed(Revisions, VersionIndex, std::move(revision), VersionNameOf);
    }
    void clear() noexcept {
        Revisions.clear();
        VersionIndex.Clear();
    }
    // Drops the last revision. The version index is cleared, since it could point past the
    // end or, after the next append, at another revision; RebuildIndex brings it back.
    void DropLast() noexcept {
        Revisions.pop_back();
        VersionIndex.Clear();
    }
    // Throws std::bad_alloc and then leaves the index unused (never wrong).
    void RebuildIndex() { VersionIndex.Update(Revisions, VersionNameOf); }
    // The revision of that version name, by name equality, or none.
    std::optional<std::size_t> Find(const CNameString& version) const noexcept {
        return VersionIndex.Find(Revisions, version, VersionNameOf);
    }

  private:
    static const CNameString& VersionNameOf(const CRevisionMapping& revision) noexcept {
        return revision.VersionName;
    }

    std::vector<CRevisionMapping> Revisions;
    CNameIndex VersionIndex;
};

class CStoreJournal;

// Where a record of the store stands, for the journal of the file being read: positions, not
// pointers, since pointers move when an array grows. Without a journal the record's changes
// need no entries: none is kept, or the file itself made the record (or the revision holding
// it), and undoing that drops the record whole.
struct CRecordPlace {
    CStoreJournal* Journal = nullptr;
    std::size_t Revision = 0;
    std::size_t Record = 0;  // the class or the enumeration in its revision's primary array
    std::size_t Route = 0;   // the route in its class's primary array
};

// Where the clauses of one statement go: the record held in the store, or a pending
// duplicate that the statement's finish operation files among the duplicates. A target is
// used only while its statement is read; nothing else changes the store meanwhile.
template <class Record>
class CMappingTarget {
  public:
    static CMappingTarget Stored(Record& record, CRecordPlace place = {}) noexcept {
        return CMappingTarget(&record, place);
    }
    static CMappingTarget Duplicate(Record pending) noexcept {
        return CMappingTarget(std::move(pending));
    }

    Record& Get() noexcept { return Pending ? *Pending : *StoredRecord; }
    const Record& Get() const noexcept { return Pending ? *Pending : *StoredRecord; }
    Record* operator->() noexcept { return &Get(); }
    bool IsDuplicate() const noexcept { return Pending.has_value(); }
    // A pending duplicate is new, so it has no journal.
    const CRecordPlace& Place() const noexcept { return RecordPlace; }

  private:
    template <class R>
    friend void FileDuplicate(std::vector<R>& duplicates, CMappingTarget<R>& target);

    CMappingTarget(Record* stored, CRecordPlace place) noexcept
        : StoredRecord(stored), RecordPlace(place) {}
    explicit CMappingTarget(Record&& pending) noexcept : Pending(std::move(pending)) {}

    Record* StoredRecord = nullptr;
    std::optional<Record> Pending;
    CRecordPlace RecordPlace;
};

using CClassTarget = CMappingTarget<CClassMapping>;
using CRouteTarget = CMappingTarget<CRouteMapping>;
using CEnumTarget = CMappingTarget<CEnumMapping>;

// Every operation below either happens whole or, when memory runs out (std::bad_alloc), leaves
// the store as it was.

std::optional<std::size_t> FindRevision(const CRevisionStore& store, const CNameString& version);
std::size_t FindOrAddRevision(CRevisionStore& store, const CNameString& version);
void ClearRevisions(CRevisionStore& store) noexcept;

CClassTarget MergeClassMapping(CRevisionMapping& revision, const CNameString& class_name,
                               const CNameString& maps_to);
void AddSuperClass(CClassTarget& target, const CNameString& name);
// Nothing is recorded, and there is no target, when either text is empty.
std::optional<CRouteTarget> MergeRouteMapping(CClassTarget& target, const CNameString& route,
                                              const CNameString& maps_to);
void SetOfClass(CRouteTarget& target, const CNameString& class_name);
void MergeOptionMapping(CRouteTarget& target, const CNameString& option,
                        const CNameString& maps_to);
void MergeOptionMapping(CEnumTarget& target, const CNameString& option, const CNameString& maps_to);
void FinishRouteMapping(CClassTarget& class_target, CRouteTarget& route_target);
void FinishClassMapping(CRevisionMapping& revision, CClassTarget& target);
std::optional<CEnumTarget> MergeEnumMapping(CRevisionMapping& revision,
                                            const CNameString& enum_name,
                                            const CNameString& maps_to);
void FinishEnumMapping(CRevisionMapping& revision, CEnumTarget& target);
// Returns the class entry that the script now applies to.
CClassMapping& ApplyScript(CRevisionMapping& revision, const CNameString& script,
                           const CNameString& class_name);

// The undo journal of one file merged straight into the live store: every change that the
// file makes to a record that existed before it, newest last, so that a parse that does not
// finish (a syntax error, a failed read, std::bad_alloc, any exception) can take the file back
// exactly. A revision that the file added has one entry, "drop it"; nothing inside a record
// that the file added needs one. Room for an entry is made before its change, so a change
// that happened is always in the journal and an allocation failure anywhere rolls back whole.
// Undoing is newest first and never fails. Destroyed uncommitted, the journal rolls back.
class CStoreJournal {
  public:
    explicit CStoreJournal(CRevisionStore& store) noexcept
        : Store(store), RevisionsBefore(store.size()) {}
    CStoreJournal(const CStoreJournal&) = delete;
    CStoreJournal& operator=(const CStoreJournal&) = delete;
    ~CStoreJournal() { Rollback(); }

    CRevisionStore& Revisions() noexcept { return Store; }
    // Keeps what the file merged; the journal is empty afterwards.
    void Commit() noexcept { Entries.clear(); }
    // Takes back every change not yet committed, newest first. The name indices of the arrays
    // it shortened are rebuilt when memory allows, and left unused (never wrong) otherwise.
    void Rollback() noexcept;

    // What an entry undoes, and which of its positions it uses.
    enum class Undo : std::uint8_t {
        DropRevision,              // the store's last revision
        DropClass,                 // Revision: the last class
        DropDuplicateClass,        // Revision: the last duplicate class
        DropEnum,                  // Revision: the last enumeration
        DropDuplicateEnum,         // Revision: the last duplicate enumeration
        DropSuperClass,            // Revision, Record: the class's last superclass
        DropScript,                // Revision, Record: the class's last script
        DropRoute,                 // Revision, Record: the class's last route
        DropDuplicateRoute,        // Revision, Record: the class's last duplicate route
        DropRouteOption,           // Revision, Record, Route: the route's last option
        DropEnumOption,            // Revision, Record: the enumeration's last option
        RestoreClassMapsTo,        // Revision, Record
        RestoreRouteMapsTo,        // Revision, Record, Route
        RestoreOfClass,            // Revision, Record, Route
        RestoreRouteOptionMapsTo,  // Revision, Record, Route, Option
        RestoreEnumMapsTo,         // Revision, Record
        RestoreEnumOptionMapsTo,   // Revision, Record, Option
        ClearRevisionOrigin,       // Revision
        ClearClassOrigin,          // Revision, Record
        ClearRouteOrigin,          // Revision, Record, Route
        ClearEnumOrigin,           // Revision, Record
    };

    // The place of a record in that revision: journalled when the revision existed before
    // the file, without a journal when the file added it.
    CRecordPlace PlaceIn(std::size_t revision, std::size_t record = 0) noexcept {
        return CRecordPlace{revision < RevisionsBefore ? this : nullptr, revision, record, 0};
    }
    // Room for one more entry; throws std::bad_alloc before anything changed.
    void Reserve();
    // Enters a change made after Reserve; never fails.
    void Enter(Undo what, const CRecordPlace& place, std::size_t option = 0,
               CNameString old_name = {}) noexcept;
    std::size_t EntryCount() const noexcept { return Entries.size(); }

  private:
    struct Entry {
        Undo What = Undo::DropRevision;
        std::size_t Revision = 0;
        std::size_t Record = 0;
        std::size_t Route = 0;
        std::size_t Option = 0;
        CNameString OldName;  // what a respelling replaced
    };
    void UndoEntry(Entry& entry) noexcept;
    void RebuildIndex(const Entry& entry);

    CRevisionStore& Store;
    std::size_t RevisionsBefore;
    std::vector<Entry> Entries;
};

// The same operations on the store of a journal, each change to a record that existed before
// the file entered in the journal first. `revision` is a position in the journal's store.
std::size_t FindOrAddRevision(CStoreJournal& journal, const CNameString& version);
CClassTarget MergeClassMapping(CStoreJournal& journal, std::size_t revision,
                               const CNameString& class_name, const CNameString& maps_to);
void FinishClassMapping(CStoreJournal& journal, std::size_t revision, CClassTarget& target);
std::optional<CEnumTarget> MergeEnumMapping(CStoreJournal& journal, std::size_t revision,
                                            const CNameString& enum_name,
                                            const CNameString& maps_to);
void FinishEnumMapping(CStoreJournal& journal, std::size_t revision, CEnumTarget& target);
// The target is the class entry that the script now applies to.
CClassTarget ApplyScript(CStoreJournal& journal, std::size_t revision, const CNameString& script,
                         const CNameString& class_name);
// A record's first origin stays: these set one only where none is known yet, and only a
// known origin.
void SetOrigin(CStoreJournal& journal, std::size_t revision, const SourceOrigin& origin);
void SetOrigin(CClassTarget& target, const SourceOrigin& origin);
void SetOrigin(CRouteTarget& target, const SourceOrigin& origin);
void SetOrigin(CEnumTarget& target, const SourceOrigin& origin);

// Read-only lookups: the first record whose name is equal by name equality, or null.
const CClassMapping* FindClassMapping(const CRevisionMapping& revision, const CNameString& name);
const CEnumMapping* FindEnumMapping(const CRevisionMapping& revision, const CNameString& name);
const CRouteMapping* FindRouteMappingByText(const CClassMapping& mapping, const CNameString& route);
const COptionMapping* FindOptionMapping(const CRouteMapping& mapping, const CNameString& option);
const COptionMapping* FindOptionMapping(const CEnumMapping& mapping, const CNameString& option);
// The same for a name as a view, which needs no name made of the text asked for.
const CRouteMapping* FindRouteMappingByText(const CClassMapping& mapping, NameKey route);
const COptionMapping* FindOptionMapping(const CEnumMapping& mapping, NameKey option);

}  // namespace tq
