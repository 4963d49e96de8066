// The route queries at the automation boundary: the host's strings in, the engine's answer
// out, written only when it differs from what the caller passed.
#include "classmapping/route_queries.h"
#include "diagnostics/method_frame.h"
#include "main/host_class_model.h"
#include "main/main.h"

namespace tq {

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

// For the length of a route query the service keeps itself and the host's callback
// referenced, whatever the host does from inside its callbacks, and counts as running.
class Main::RunningQuery {
  public:
    explicit RunningQuery(Main& service) noexcept
        : Service(service),
          Self(static_cast<ITQMigrationSvcs*>(&service)),
          Host(service.MigrationCB) {
        ++Service.QueriesRunning;
    }
    RunningQuery(const RunningQuery&) = delete;
    RunningQuery& operator=(const RunningQuery&) = delete;
    ~RunningQuery() { --Service.QueriesRunning; }

    ITQMigrationCB* Callback() const noexcept { return Host.Get(); }

  private:
    Main& Service;
    // Let go after the count is given back: the count lives in the object.
    ComPtr<ITQMigrationSvcs> Self;
    ComPtr<ITQMigrationCB> Host;
};

void Main::RequireNoQueryRunning(TQComException& record, const OLECHAR* refused) const {
    if (QueriesRunning > 0) {
        RaiseCode(record, E_UNEXPECTED,
                  tq::Format(OLESTR("%ls while a route query of this service is running (called "
                                    "from inside a host callback)"),
                             refused));
    }
}

void Main::RequireCallback(TQComException& record) const {
    // Every route query asks the host: for superclasses and to validate what a pattern produced.
    if (!MigrationCB) {
        RaiseCode(record, E_UNEXPECTED,
                  OLESTR("No host callback has been given; call Initialise before route queries"));
    }
}

HRESULT STDMETHODCALLTYPE Main::MapRoute(BSTR bstrClassName, BSTR bstrRoute,
                                         BSTR* bstrTranslatedRoute) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedRoute);
            if (bstrClassName == nullptr || bstrRoute == nullptr) {
                return;
            }
            RequireCallback(record);
            const RunningQuery running(*this);
            CHostClassModel model(running.Callback());
            const CNameString passed = CNameString::FromBstr(*bstrTranslatedRoute);
            const RouteAnswer answer =
                ResolveRoute(record, Revisions, &model, NameKey::OfBstr(bstrClassName),
                             NameKey::OfBstr(bstrRoute), passed, Index());
            WriteBack(bstrTranslatedRoute, passed, answer.Route);
        });
}

HRESULT STDMETHODCALLTYPE Main::MapRouteOption(BSTR bstrClassName, BSTR bstrRoute, BSTR bstrOption,
                                               BSTR* bstrTranslatedEnumOption) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::MapRouteOption"), 1, TQ_HERE, [&](TQComException& record) {
            CheckPointer(record, bstrTranslatedEnumOption);
            RequireCallback(record);
            const RunningQuery running(*this);
            CHostClassModel model(running.Callback());
            // A null class name is an absent name, which no class mapping has.
            const CNameString passed = CNameString::FromBstr(*bstrTranslatedEnumOption);
            const RouteAnswer answer = ResolveRouteOption(
                record, Revisions, &model, NameKey::OfBstr(bstrClassName),
                NameKey::OfBstr(bstrRoute), CNameString::FromBstr(bstrOption), passed, Index());
            WriteBack(bstrTranslatedEnumOption, passed, answer.Option);
        });
}

}  // namespace tq
