// The store's invariants that every parse must keep. Stores are compared by the dump that the
// tests compare them by, which shows every record and field.
#pragma once

#include <cstddef>
#include <optional>

#include "classmapping/revision_mapping.h"
#include "store_dump.h"

namespace tq::fuzz {

// Each revision is found again under its own version name: a parse never files two
// revisions under one version.
inline bool RevisionsAreDistinct(const CRevisionStore& store) {
    for (std::size_t index = 0; index < store.size(); ++index) {
        const std::optional<std::size_t> found = FindRevision(store, store[index].VersionName);
        if (!found || *found != index) {
            return false;
        }
    }
    return true;
}

// The store's copy holds the same content, and both copies can be destroyed.
inline bool StoreIsValid(const CRevisionStore& store) {
    if (!RevisionsAreDistinct(store)) {
        return false;
    }
    CRevisionStore copy = store;
    const bool same = tq::test::DumpStore(copy) == tq::test::DumpStore(store);
    copy = CRevisionStore();
    return same;
}

}  // namespace tq::fuzz
