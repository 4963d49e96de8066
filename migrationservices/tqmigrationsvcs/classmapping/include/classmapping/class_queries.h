// The queries that read the store alone: classes, enumerations, enumeration options, scripts.
// Each follows a name through every revision, oldest first, so the last revision loaded has
// the last word; a result points into the store and is null when no revision maps the name.
//
// Given the store's name index (made over the store as it stands), a query visits only the
// revisions that hold the names it carries, or takes an answer composed when the index was made;
// without one, or while a query observer is active (which is told every revision), it walks
// every revision. Both give the same answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classmapping/name_list.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/revision_name_index.h"

namespace tq {

const CNameString* MapClassName(const CRevisionStore& revisions, const CNameString& class_name,
                                const CRevisionNameIndex* index = nullptr);
const CNameString* MapEnumName(const CRevisionStore& revisions, const CNameString& enum_name,
                               const CRevisionNameIndex* index = nullptr);
// The same for a name as a host passed it: with the index used, the answer needs no copy of it.
const CNameString* MapClassName(const CRevisionStore& revisions, NameKey class_name,
                                const CRevisionNameIndex* index);
const CNameString* MapEnumName(const CRevisionStore& revisions, NameKey enum_name,
                               const CRevisionNameIndex* index);
// The option is looked up under the enumeration's name in each revision, which the
// enumeration's own mappings carry forward.
const CNameString* MapEnumOptionName(const CRevisionStore& revisions, const CNameString& enum_name,
                                     const CNameString& option,
                                     const CRevisionNameIndex* index = nullptr);
// The same for names as a host passed them: with the index used, neither is copied.
const CNameString* MapEnumOptionName(const CRevisionStore& revisions, NameKey enum_name,
                                     NameKey option, const CRevisionNameIndex* index);
// Scripts are found under the name as given: a script written for a class's new name belongs
// to the revision that introduced it.
CNameList ScriptNamesOf(const CRevisionStore& revisions, const CNameString& class_name,
                        const CRevisionNameIndex* index = nullptr);

// The index when a query may use it: none while a query observer is active.
const CRevisionNameIndex* UsableIndex(const CRevisionNameIndex* index) noexcept;

// The scripts of a class as ScriptNamesOf lists them, taken from the index without a copy of
// any: the store's own names, revision after revision.
class CIndexedScriptNames {
  public:
    CIndexedScriptNames(const CRevisionNameIndex& index, NameKey class_name) noexcept
        : Index(index), Range(index.ClassOccurrencesOf(class_name)) {}

    // How many there are; std::bad_alloc when a list of them could not be held either.
    std::size_t Count() const;
    template <class Each>
    void ForEach(Each each) const {
        for (std::uint32_t at = Range.First; at < Range.End; ++at) {
            for (const CNameString& script : Index.ClassAt(at).Record->Scripts) {
                each(script);
            }
        }
    }

  private:
    const CRevisionNameIndex& Index;
    CRevisionNameIndex::OccurrenceRange Range;
};

}  // namespace tq
