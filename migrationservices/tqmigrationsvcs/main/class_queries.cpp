// The queries that read the store alone: classes, enumerations, enumeration options, scripts.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <diagnostics/method_frame.h>
#include <tqplatform/safearray.h>

#include "classmapping/class_queries.h"
#include "main/main.h"

namespace tq {

namespace {

// A name the array cannot hold for want of memory still takes its place, as an error, so
// that the others keep their indexes.
void StoreName(VARIANT& element, const CNameString& name) noexcept {
    try {
        // The string is made before the type is set, so when ToBstr throws the element has not
        // been marked as holding a string that was never made.
        V_BSTR(&element) = name.ToBstr();
        V_VT(&element) = VT_BSTR;
    } catch (const std::bad_alloc&) {
        V_VT(&element) = VT_ERROR;
        V_ERROR(&element) = E_OUTOFMEMORY;
    }
}

// These overloads of Count and ForEachName give both kinds of list one shape, so that
// MakeNameArray is written once. For either kind the two must agree: the array is sized by the
// first and filled by the second.
std::size_t Count(const CNameList& names) noexcept {
    return static_cast<std::size_t>(names.Count());
}
std::size_t Count(const CIndexedScriptNames& names) {
    return names.Count();
}
template <class Each>
void ForEachName(const CNameList& names, Each each) {
    for (const CNameString& name : names) {
        each(name);
    }
}
template <class Each>
void ForEachName(const CIndexedScriptNames& names, Each each) {
    names.ForEach(each);
}

// Scripting hosts index from 1. `names` is a CNameList or CIndexedScriptNames.
template <class Names>
SAFEARRAY* MakeNameArray(TQComException& record, const Names& names) {
    auto count = static_cast<ULONG>(Count(names));
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_VARIANT, 1, count));
    if (!array) {
        RaiseCode(record, E_OUTOFMEMORY);
    }
    // An empty list skips the lock and is returned as an array without elements, not as a null
    // pointer.
    if (count > 0) {
        // The lock lives in this inner block so that it is released before the array is detached
        // or destroyed; a locked safe array cannot be destroyed.
        SafeArrayDataLock lock(array.Get());
        if (!lock.Locked()) {
            RaiseCode(record, E_UNEXPECTED);
        }
        auto* element = lock.Data<VARIANT>();
        // The pointer moves on once per name with no bounds check, relying on the count taken
        // above. StoreName does not throw, so one failed string does not end the walk.
        ForEachName(names, [&](const CNameString& name) { StoreName(*element++, name); });
    }
    // From here the caller owns the array; a failure raised earlier leaves it to the holder, which
    // destroys it.
    return array.Detach();
}

}  // namespace

HRESULT STDMETHODCALLTYPE Main::MapClass(BSTR bstrClassName, BSTR* bstrTranslatedClassName) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::MapClass"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedClassName);
            // A name without a mapping is no failure: nothing is raised and no string is assigned
            // here. A null index makes the lookup walk the revisions instead.
            if (const CNameString* mapped =
                    MapClassName(Revisions, NameKey::OfBstr(bstrClassName), Index())) {
                *bstrTranslatedClassName = mapped->ToBstr();
            }
        });
}

HRESULT STDMETHODCALLTYPE Main::MapEnumeration(BSTR bstrEnumName, BSTR* bstrTranslatedEnumName) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::MapEnumeration"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedEnumName);
            if (const CNameString* mapped =
                    MapEnumName(Revisions, NameKey::OfBstr(bstrEnumName), Index())) {
                *bstrTranslatedEnumName = mapped->ToBstr();
            }
        });
}

HRESULT STDMETHODCALLTYPE Main::MapEnumerationOption(BSTR bstrEnumName, BSTR bstrOption,
                                                     BSTR* bstrTranslatedOption) {
    return RunOperation(OLESTR("TQMigrationSvcs::MapEnumerationOption"), 1, TQ_HERE,
                        [&](TQComException& record) {
                            CheckPointer(record, bstrTranslatedOption);
                            // The option is looked up under its enumeration, so both names go into
                            // the query.
                            if (const CNameString* mapped =
                                    MapEnumOptionName(Revisions, NameKey::OfBstr(bstrEnumName),
                                                      NameKey::OfBstr(bstrOption), Index())) {
                                *bstrTranslatedOption = mapped->ToBstr();
                            }
                        });
}

HRESULT STDMETHODCALLTYPE Main::get_ScriptNames(BSTR bstrClassName, SAFEARRAY** ScriptNames) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::get_ScriptNames"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, ScriptNames);
            if (const CRevisionNameIndex* index = UsableIndex(Index())) {
                *ScriptNames = MakeNameArray(
                    record, CIndexedScriptNames(*index, NameKey::OfBstr(bstrClassName)));
                // This leaves the lambda only; RunOperation still finishes the call.
                return;
            }
            const CNameString class_name = CNameString::FromBstr(bstrClassName);
            *ScriptNames = MakeNameArray(record, ScriptNamesOf(Revisions, class_name));
        });
}

namespace {

// Name points at a string literal, so copies of the struct can share it without owning it.
struct SummaryCount {
    const OLECHAR* Name;
    std::size_t Count;
};

// The counts of what a store holds: the records kept, and the duplicates set aside.
std::vector<SummaryCount> StoreCounts(const CRevisionStore& revisions, std::size_t files) {
    std::size_t classes = 0;
    std::size_t routes = 0;
    std::size_t enumerations = 0;
    std::size_t options = 0;
    std::size_t scripts = 0;
    std::size_t duplicates = 0;
    for (const CRevisionMapping& revision : revisions) {
        classes += revision.ClassMappings.size();
        enumerations += revision.EnumMappings.size();
        // Duplicate classes, enumerations and routes share one total. A duplicate class counts
        // once; its own routes and scripts are not added to the other counts.
        duplicates +=
            revision.DuplicateClassMappings.size() + revision.DuplicateEnumMappings.size();
        for (const CClassMapping& mapping : revision.ClassMappings) {
            routes += mapping.RouteMappings.size();
            scripts += static_cast<std::size_t>(mapping.Scripts.Count());
            duplicates += mapping.DuplicateRouteMappings.size();
            for (const CRouteMapping& route : mapping.RouteMappings) {
                options += route.OptionMappings.size();
            }
        }
        for (const CEnumMapping& mapping : revision.EnumMappings) {
            options += mapping.OptionMappings.size();
        }
    }
    // The order here is the order hosts see: Files at index 1, Duplicates at index 8.
    return {{OLESTR("Files"), files},
            {OLESTR("Revisions"), static_cast<std::size_t>(revisions.size())},
            {OLESTR("Classes"), classes},
            {OLESTR("Routes"), routes},
            {OLESTR("Enumerations"), enumerations},
            {OLESTR("Options"), options},
            {OLESTR("Scripts"), scripts},
            {OLESTR("Duplicates"), duplicates}};
}

// A (name, count) pair as scripts index it: a safe array of two VARIANTs from 1.
void StorePair(TQComException& record, VARIANT& element, const SummaryCount& count) {
    UniqueSafeArray pair = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_VARIANT, 1, 2));
    if (!pair) {
        RaiseCode(record, E_OUTOFMEMORY);
    }
    {
        SafeArrayDataLock lock(pair.Get());
        if (!lock.Locked()) {
            RaiseCode(record, E_UNEXPECTED);
        }
        auto* fields = lock.Data<VARIANT>();
        // SysAllocString reports failure by returning null, so the result is tested before the
        // field is typed as a string.
        V_BSTR(&fields[0]) = SysAllocString(count.Name);
        if (V_BSTR(&fields[0]) == nullptr) {
            RaiseCode(record, E_OUTOFMEMORY);
        }
        V_VT(&fields[0]) = VT_BSTR;
        V_VT(&fields[1]) = VT_I4;
        // Counts too large for a VT_I4 stop at its maximum: 3,000,000,000 is reported as
        // 2,147,483,647 rather than wrapping to a negative number.
        V_I4(&fields[1]) = count.Count > static_cast<std::size_t>(INT32_MAX)
                               ? INT32_MAX
                               : static_cast<std::int32_t>(count.Count);
    }
    // The element takes over the pair only once both fields are filled, so a failure above leaves
    // the element untouched and the pair with its holder.
    V_ARRAY(&element) = pair.Detach();
    V_VT(&element) = VT_ARRAY | VT_VARIANT;
}

}  // namespace

HRESULT STDMETHODCALLTYPE Main::get_LoadSummary(SAFEARRAY** LoadSummary) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::get_LoadSummary"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, LoadSummary);
            // The counts are taken afresh on each call. A store without revisions still gives all
            // eight pairs, with zeros for everything counted from the store.
            const std::vector<SummaryCount> counts = StoreCounts(Revisions, FilesLoaded);
            UniqueSafeArray array = UniqueSafeArray::Adopt(
                SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(counts.size())));
            if (!array) {
                RaiseCode(record, E_OUTOFMEMORY);
            }
            {
                SafeArrayDataLock lock(array.Get());
                if (!lock.Locked()) {
                    RaiseCode(record, E_UNEXPECTED);
                }
                auto* element = lock.Data<VARIANT>();
                for (const SummaryCount& count : counts) {
                    // If a pair fails, the lock is released before the outer array is destroyed,
                    // and the pairs already stored go with it.
                    StorePair(record, *element++, count);
                }
            }
            *LoadSummary = array.Detach();
        });
}

}  // namespace tq
