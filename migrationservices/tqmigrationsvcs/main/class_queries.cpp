// The queries that read the store alone: classes, enumerations, enumeration options, scripts.
#include <cstddef>
#include <cstdint>
#include <new>

#include <diagnostics/method_frame.h>
#include <tqplatform/safearray.h>

#include "main/main.h"

namespace {

// Follows a name through every revision, oldest first. The result points into the store, or is
// null when no revision maps the name. A mapping without a target (a class that only a SCRIPT
// statement named) ends the search in its revision without mapping anything.
template <class Find>
const CNameString* FollowName(const CRevisionStore& revisions, const CNameString& name,
                              Find find) noexcept {
    const CNameString* current = &name;
    const CNameString* mapped = nullptr;
    for (const CRevisionMapping& revision : revisions) {
        const auto* mapping = find(revision, *current);
        if (mapping != nullptr && !mapping->MapsTo.IsEmpty()) {
            current = &mapping->MapsTo;
            mapped = current;
        }
    }
    return mapped;
}

// The option is looked up under the enumeration's name in each revision, which the
// enumeration's own mappings carry forward; null when no revision maps the option.
const CNameString* FollowOption(const CRevisionStore& revisions, const CNameString& enum_name,
                                const CNameString& option) noexcept {
    const CNameString* current_enum = &enum_name;
    const CNameString* current_option = &option;
    const CNameString* mapped_option = nullptr;
    for (const CRevisionMapping& revision : revisions) {
        const CEnumMapping* mapping = FindEnumMapping(revision, *current_enum);
        if (mapping == nullptr) {
            continue;
        }
        if (current_option->IsPresent()) {
            const COptionMapping* found = FindOptionMapping(*mapping, *current_option);
            if (found != nullptr) {
                mapped_option = &found->MapsTo;
            }
        }
        current_enum = &mapping->MapsTo;
        if (mapped_option != nullptr) {
            current_option = mapped_option;
        }
    }
    return mapped_option;
}

// A name the array cannot hold for want of memory still takes its place, as an error, so
// that the others keep their indexes.
void StoreName(VARIANT& element, const CNameString& name) noexcept {
    try {
        V_BSTR(&element) = name.ToBstr();
        V_VT(&element) = VT_BSTR;
    } catch (const std::bad_alloc&) {
        V_VT(&element) = VT_ERROR;
        V_ERROR(&element) = E_OUTOFMEMORY;
    }
}

// Scripting hosts index from 1.
SAFEARRAY* MakeNameArray(TQComException& record, const CNameList& names) {
    auto count = static_cast<ULONG>(names.Count());
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_VARIANT, 1, count));
    if (!array) {
        RaiseCode(record, E_OUTOFMEMORY);
    }
    if (count > 0) {
        SafeArrayDataLock lock(array.Get());
        if (!lock.Locked()) {
            RaiseCode(record, E_UNEXPECTED);
        }
        VARIANT* elements = lock.Data<VARIANT>();
        for (std::size_t index = 0; index < count; ++index) {
            StoreName(elements[index], names[static_cast<std::int32_t>(index)]);
        }
    }
    return array.Detach();
}

}  // namespace

HRESULT STDMETHODCALLTYPE Main::MapClass(BSTR bstrClassName, BSTR* bstrTranslatedClassName) {
    return RunInFrame(OLESTR("TQMigrationSvcs::MapClass"), 1, TQ_HERE, [&](TQComException& record) {
        CheckPointer(record, bstrTranslatedClassName);
        const CNameString class_name = CNameString::FromBstr(bstrClassName);
        if (const CNameString* mapped = FollowName(Revisions, class_name, FindClassMapping)) {
            *bstrTranslatedClassName = mapped->ToBstr();
        }
    });
}

HRESULT STDMETHODCALLTYPE Main::MapEnumeration(BSTR bstrEnumName, BSTR* bstrTranslatedEnumName) {
    return RunInFrame(
        OLESTR("TQMigrationSvcs::MapEnumeration"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedEnumName);
            const CNameString enum_name = CNameString::FromBstr(bstrEnumName);
            if (const CNameString* mapped = FollowName(Revisions, enum_name, FindEnumMapping)) {
                *bstrTranslatedEnumName = mapped->ToBstr();
            }
        });
}

HRESULT STDMETHODCALLTYPE Main::MapEnumerationOption(BSTR bstrEnumName, BSTR bstrOption,
                                                     BSTR* bstrTranslatedOption) {
    return RunInFrame(
        OLESTR("TQMigrationSvcs::MapEnumerationOption"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedOption);
            const CNameString enum_name = CNameString::FromBstr(bstrEnumName);
            const CNameString option = CNameString::FromBstr(bstrOption);
            if (const CNameString* mapped = FollowOption(Revisions, enum_name, option)) {
                *bstrTranslatedOption = mapped->ToBstr();
            }
        });
}

// Scripts are found under the name as given: a script written for a class's new name belongs
// to the revision that introduced it.
HRESULT STDMETHODCALLTYPE Main::get_ScriptNames(BSTR bstrClassName, SAFEARRAY** ScriptNames) {
    return RunInFrame(
        OLESTR("TQMigrationSvcs::get_ScriptNames"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, ScriptNames);
            const CNameString class_name = CNameString::FromBstr(bstrClassName);
            CNameList names;
            for (const CRevisionMapping& revision : Revisions) {
                if (const CClassMapping* mapping = FindClassMapping(revision, class_name)) {
                    for (const CNameString& script : mapping->Scripts) {
                        names.Append(script);
                    }
                }
            }
            *ScriptNames = MakeNameArray(record, names);
        });
}
