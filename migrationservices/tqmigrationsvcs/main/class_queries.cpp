// The queries that read the store alone: classes, enumerations, enumeration options, scripts.
#include <cstddef>
#include <cstdint>
#include <new>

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
        V_BSTR(&element) = name.ToBstr();
        V_VT(&element) = VT_BSTR;
    } catch (const std::bad_alloc&) {
        V_VT(&element) = VT_ERROR;
        V_ERROR(&element) = E_OUTOFMEMORY;
    }
}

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
    if (count > 0) {
        SafeArrayDataLock lock(array.Get());
        if (!lock.Locked()) {
            RaiseCode(record, E_UNEXPECTED);
        }
        auto* element = lock.Data<VARIANT>();
        ForEachName(names, [&](const CNameString& name) { StoreName(*element++, name); });
    }
    return array.Detach();
}

}  // namespace

HRESULT STDMETHODCALLTYPE Main::MapClass(BSTR bstrClassName, BSTR* bstrTranslatedClassName) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::MapClass"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedClassName);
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
                return;
            }
            const CNameString class_name = CNameString::FromBstr(bstrClassName);
            *ScriptNames = MakeNameArray(record, ScriptNamesOf(Revisions, class_name));
        });
}

}  // namespace tq
