// The route queries: a route, or an option of the value a route reaches, carried through every
// revision, then through the host's superclasses, then as a partial route.
#include "classmapping/route_resolution.h"
#include "diagnostics/method_frame.h"
#include "main/main.h"

namespace {

// The output counts as written only when its value changed; an output left as the caller
// passed it is not touched at all.
bool SameText(const CNameString& left, const CNameString& right) noexcept {
    return left.IsPresent() == right.IsPresent() && left.View() == right.View();
}

void WriteBack(BSTR* output, const CNameString& before, const CNameString& after) {
    if (!SameText(before, after)) {
        *output = after.ToBstr();
    }
}

}  // namespace

void Main::RequireCallback(TQComException& record) const {
    // Every route query asks the host: for superclasses and to validate what a pattern produced.
    if (!MigrationCB) {
        RaiseCode(record, E_UNEXPECTED,
                  OLESTR("No host callback has been given; call Initialise before route queries"));
    }
}

HRESULT Main::MapInheritedRoute(const CNameString& class_name, const CNameString& route,
                                CNameString& out_route, const CNameString& option,
                                CNameString& out_option) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
        const std::vector<CNameString> superclasses =
            ReadSuperClasses(record, MigrationCB.Get(), class_name);
        for (const CNameString& superclass : superclasses) {
            CNameString current_class = superclass;
            CNameString current_route = route;
            CNameString current_option = option;
            for (const CRevisionMapping& revision : Revisions) {
                CNameString new_class;
                if (MapRouteInRevision(revision, MigrationCB.Get(), current_class, current_route,
                                       current_option, new_class, out_route, out_option)) {
                    current_route = out_route;
                    if (!out_option.IsEmpty()) {
                        current_option = out_option;
                    }
                }
                // A revision's class rename is followed whether or not it mapped the route.
                if (!new_class.IsEmpty()) {
                    current_class = new_class;
                }
            }
            if (!out_route.IsEmpty()) {
                break;
            }
        }
    });
}

HRESULT STDMETHODCALLTYPE Main::MapRoute(BSTR bstrClassName, BSTR bstrRoute,
                                         BSTR* bstrTranslatedRoute) {
    return RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
        CheckPointer(record, bstrTranslatedRoute);
        if (bstrClassName == nullptr || bstrRoute == nullptr) {
            return;
        }
        RequireCallback(record);
        const CNameString class_name = CNameString::FromBstr(bstrClassName);
        const CNameString passed = CNameString::FromBstr(*bstrTranslatedRoute);
        CNameString translated = passed;
        CNameString current_class = class_name;
        CNameString current_route = CNameString::FromBstr(bstrRoute);
        // No option is asked for, so none can map.
        const CNameString no_option{OleStringView()};
        CNameString option_output;

        for (const CRevisionMapping& revision : Revisions) {
            CNameString new_class;
            if (MapRouteInRevision(revision, MigrationCB.Get(), current_class, current_route,
                                   no_option, new_class, translated, option_output)) {
                current_route = translated;
            }
            if (!new_class.IsEmpty()) {
                current_class = new_class;
            }
        }
        if (translated.IsEmpty()) {
            // The superclasses asked for are those of the class the host named.
            CheckResult(
                record,
                MapInheritedRoute(class_name, current_route, translated, no_option, option_output),
                TQ_HERE);
        }
        if (translated.IsEmpty()) {
            CheckResult(record,
                        MapPartialRoute(Revisions, MigrationCB.Get(), class_name, current_route,
                                        translated, no_option, option_output),
                        TQ_HERE);
        }
        WriteBack(bstrTranslatedRoute, passed, translated);
    });
}

HRESULT STDMETHODCALLTYPE Main::MapRouteOption(BSTR bstrClassName, BSTR bstrRoute, BSTR bstrOption,
                                               BSTR* bstrTranslatedEnumOption) {
    return RunInFrame(
        OLESTR("TQMigrationSvcs::MapRouteOption"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedEnumOption);
            RequireCallback(record);
            // A null class name is an absent name, which no class mapping has.
            const CNameString class_name = CNameString::FromBstr(bstrClassName);
            const CNameString passed = CNameString::FromBstr(*bstrTranslatedEnumOption);
            CNameString translated_option = passed;
            CNameString current_class = class_name;
            CNameString current_route = CNameString::FromBstr(bstrRoute);
            CNameString current_option = CNameString::FromBstr(bstrOption);
            CNameString translated_route{OleStringView()};

            for (const CRevisionMapping& revision : Revisions) {
                CNameString new_class;
                if (MapRouteInRevision(revision, MigrationCB.Get(), current_class, current_route,
                                       current_option, new_class, translated_route,
                                       translated_option)) {
                    current_route = translated_route;
                    if (translated_option.IsPresent()) {
                        current_option = translated_option;
                    }
                }
                if (!new_class.IsEmpty()) {
                    current_class = new_class;
                }
            }
            if (translated_option.IsEmpty()) {
                CheckResult(record,
                            MapInheritedRoute(class_name, current_route, translated_route,
                                              current_option, translated_option),
                            TQ_HERE);
            }
            if (translated_option.IsEmpty()) {
                // The partial route's own failure does not fail the option query; its error
                // chain stays the thread's current error information.
                static_cast<void>(MapPartialRoute(Revisions, MigrationCB.Get(), class_name,
                                                  current_route, translated_route, current_option,
                                                  translated_option));
            }
            WriteBack(bstrTranslatedEnumOption, passed, translated_option);
        });
}
