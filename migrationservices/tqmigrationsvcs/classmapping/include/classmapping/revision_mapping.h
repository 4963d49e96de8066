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

// Where the clauses of one statement go: the record held in the store, or a pending
// duplicate that the statement's finish operation files among the duplicates. A target is
// used only while its statement is read; nothing else changes the store meanwhile.
template <class Record>
class CMappingTarget {
  public:
    static CMappingTarget Stored(Record& record) noexcept { return CMappingTarget(&record); }
    static CMappingTarget Duplicate(Record pending) noexcept {
        return CMappingTarget(std::move(pending));
    }

    Record& Get() noexcept { return Pending ? *Pending : *StoredRecord; }
    const Record& Get() const noexcept { return Pending ? *Pending : *StoredRecord; }
    Record* operator->() noexcept { return &Get(); }
    bool IsDuplicate() const noexcept { return Pending.has_value(); }

  private:
    template <class R>
    friend void FileDuplicate(std::vector<R>& duplicates, CMappingTarget<R>& target);

    explicit CMappingTarget(Record* stored) noexcept : StoredRecord(stored) {}
    explicit CMappingTarget(Record&& pending) noexcept : Pending(std::move(pending)) {}

    Record* StoredRecord = nullptr;
    std::optional<Record> Pending;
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

// Read-only lookups: the first record whose name is equal by name equality, or null.
const CClassMapping* FindClassMapping(const CRevisionMapping& revision, const CNameString& name);
const CEnumMapping* FindEnumMapping(const CRevisionMapping& revision, const CNameString& name);
const CRouteMapping* FindRouteMappingByText(const CClassMapping& mapping, const CNameString& route);
const COptionMapping* FindOptionMapping(const CRouteMapping& mapping, const CNameString& option);
const COptionMapping* FindOptionMapping(const CEnumMapping& mapping, const CNameString& option);

}  // namespace tq
