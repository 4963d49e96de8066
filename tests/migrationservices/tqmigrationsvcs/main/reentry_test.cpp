// Tests of a host that calls back into the service from inside its callbacks, and of the
// error information a call finds on the thread when it starts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <tqplatform/safearray.h>

#include "main/main.h"
#include "modulestate/module_state.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::TakeCurrentError;
using tq::test::Utf8OrNull;

// A host on the heap that is destroyed when its last reference goes, as a real one is. Class A
// has the superclasses S1 and S2; no attribute is valid. On its first call it runs Reenter.
class ReentrantHost final : public tq::test::HeapCounted<ITQMigrationCB> {
  public:
    // The flag is kept by reference and written in the destructor, so the bool passed in must
    // outlive the host.
    explicit ReentrantHost(bool& destroyed) : destroyed_(destroyed) {}
    ReentrantHost(const ReentrantHost&) = delete;
    ReentrantHost& operator=(const ReentrantHost&) = delete;
    ~ReentrantHost() override { destroyed_ = true; }

    // Must be set before the query under test, since only the first callback looks at it; an empty
    // function is skipped.
    std::function<void()> Reenter;
    int Calls = 0;

    // Reenter has returned before the array is built, so the inner call runs to its end while the
    // outer query still waits for its superclasses. Classes other than A get an empty array, not a
    // null one.
    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override {
        Called();
        const std::vector<std::string> names = Utf8OrNull(strClassName) == "A"
                                                   ? std::vector<std::string>{"S1", "S2"}
                                                   : std::vector<std::string>{};
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
        for (LONG index = 0; index < static_cast<LONG>(names.size()); ++index) {
            UniqueBstr name = tq::test::MakeBstr(names[static_cast<std::size_t>(index)]);
            // The array takes its own copy of the string, so name can free its text at the end of
            // each pass.
            SafeArrayPutElement(array, &index, name.Get());
        }
        *SuperClasses = array;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR /*strClassName*/, BSTR /*strAttribute*/,
                                                BSTR /*strIndex*/, VARIANT_BOOL* pbIsValid,
                                                BSTR* /*strReturnClass*/) override {
        Called();
        *pbIsValid = VARIANT_FALSE;
        return S_OK;
    }

  private:
    void Called() {
        // The count goes up before Reenter runs. A route query made by Reenter calls back into
        // this host in turn, finds Calls at 2 and is answered plainly instead of nesting again.
        if (++Calls == 1 && Reenter) {
            Reenter();
        }
    }

    bool& destroyed_;
};

// The store every case runs over: A is renamed B, and only its superclass S2 maps Size.
void FillStore(Main& service) {
    // A maps Other but not Size, so a query for Size on A cannot be answered without asking the
    // host for superclasses, and that is what gives Reenter its chance to run. S1 has no entry
    // here; S2 turns Size into Second and its option Big into Large.
    CRevisionStore& store = MainInternals::Revisions(service);
    tq::test::AddClass(store, OLESTR("1"), OLESTR("A"), OLESTR("B"),
                       {{OLESTR("Other"), OLESTR("Thing")}});
    tq::test::AddClass(
        store, OLESTR("1"), OLESTR("S2"), OLESTR("S2"),
        {{OLESTR("Size"), OLESTR("Second"), nullptr, {{OLESTR("Big"), OLESTR("Large")}}}});
}

// What one call gave back. Text stays empty for calls that have no output string, such as a load.
struct Answer {
    HRESULT Result = S_OK;
    std::string Text;
};

// Asks for A's Size, or for the option Big of that route. The output starts as null because a
// route query leaves an output that is already set alone. Over the store above the answers are
// Second without the option and Large with it.
Answer AskRoute(ITQMigrationSvcs* service, bool with_option) {
    UniqueBstr class_name(OLESTR("A"));
    UniqueBstr route(OLESTR("Size"));
    UniqueBstr option(OLESTR("Big"));
    UniqueBstr out;
    Answer answer;
    answer.Result = with_option ? service->MapRouteOption(class_name.Get(), route.Get(),
                                                          option.Get(), out.Put())
                                : service->MapRoute(class_name.Get(), route.Get(), out.Put());
    answer.Text = Utf8OrNull(out.Get());
    return answer;
}

Answer AskClass(ITQMigrationSvcs* service) {
    UniqueBstr class_name(OLESTR("A"));
    UniqueBstr out;
    Answer answer;
    answer.Result = service->MapClass(class_name.Get(), out.Put());
    answer.Text = Utf8OrNull(out.Get());
    return answer;
}

// Each case runs one outer route query and makes one inner call from the first callback. Loads and
// changes of callback must fail with E_UNEXPECTED; passing the callback already in place, or
// asking another query, must succeed. In both groups the outer query still gets its usual answer.
TEST(ReentryTest, CallsFromInsideACallbackThatWouldReplaceTheStoreOrCallbackAreRefused) {
    struct Case {
        const char* name;
        bool outer_asks_option;
        // What the host does from inside its first callback; gives the inner call's answer.
        std::function<Answer(ITQMigrationSvcs*, ReentrantHost*)> reenter;
        HRESULT inner_result;
        std::string inner_text;         // the inner query's answer, when it is one
        std::string inner_description;  // a part of the inner failure's description
    };
    const Case cases[] = {
        {"load from MapRoute", false,
         [](ITQMigrationSvcs* service, ReentrantHost*) {
             // The case expects the text of the refusal, so a mere failure to open this path would
             // not satisfy it.
             UniqueBstr path(OLESTR("/nowhere/load.txt"));
             return Answer{service->LoadRevisionMappingFiles(path.Get()), ""};
         },
         E_UNEXPECTED, "",
         "Mapping files cannot be loaded while a route query of this service is running"},
        {"load from MapRouteOption", true,
         [](ITQMigrationSvcs* service, ReentrantHost*) {
             UniqueBstr path(OLESTR("/nowhere/load.txt"));
             return Answer{service->LoadRevisionMappingFiles(path.Get()), ""};
         },
         E_UNEXPECTED, "",
         "Mapping files cannot be loaded while a route query of this service is running"},
        {"no callback", false,
         [](ITQMigrationSvcs* service, ReentrantHost*) {
             return Answer{service->Initialise(nullptr), ""};
         },
         E_UNEXPECTED, "",
         "The host callback cannot be replaced while a route query of this service is running"},
        {"another callback", true,
         [](ITQMigrationSvcs* service, ReentrantHost*) {
             // The new host starts with one reference, owned here. If Initialise had taken
             // another, the Release below would not destroy it and the flag would stay false.
             bool other_destroyed = false;
             auto* other = new ReentrantHost(other_destroyed);
             Answer answer{service->Initialise(other), ""};
             other->Release();
             EXPECT_TRUE(other_destroyed) << "the refused callback was kept";
             return answer;
         },
         E_UNEXPECTED, "", "The host callback cannot be replaced"},
        {"the same callback", false,
         [](ITQMigrationSvcs* service, ReentrantHost* host) {
             // Nothing is replaced here, so the call is accepted. It must not leave an extra
             // reference either, or the host would survive the final Initialise(nullptr).
             return Answer{service->Initialise(host), ""};
         },
         S_OK, "", ""},
        {"a class query", false,
         [](ITQMigrationSvcs* service, ReentrantHost*) { return AskClass(service); }, S_OK, "B",
         ""},
        {"a route query", true,
         [](ITQMigrationSvcs* service, ReentrantHost*) { return AskRoute(service, false); }, S_OK,
         "Second", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared again once the inner block has let the service go, so that an object still
        // holding the module shows up as a difference.
        const LONG locks = ModuleState().GetLockCount();
        {
            ComPtr<ITQMigrationSvcs> service;
            ASSERT_EQ(S_OK, CreateMigrationService(IID_ITQMigrationSvcs, service.PutVoid()));
            FillStore(static_cast<Main&>(*service.Get()));
            bool host_destroyed = false;
            auto* host = new ReentrantHost(host_destroyed);
            ASSERT_EQ(S_OK, service->Initialise(host));
            // Both are declared outside the lambda because it fills them during the outer query
            // and they are read after that query returns.
            Answer inner;
            tq::test::ErrorSnapshot inner_error;
            host->Reenter = [&] {
                inner = c.reenter(service.Get(), host);
                // Taken inside the callback, directly after the inner call, because the outer
                // query goes on using the same thread's error information.
                inner_error = TakeCurrentError();
            };
            // Were a replacement accepted from here on, the host would be destroyed in the middle
            // of its own callback, and host_destroyed would show it.
            host->Release();  // the service's reference is the only one now

            const Answer outer = AskRoute(service.Get(), c.outer_asks_option);
            EXPECT_EQ(outer.Result, S_OK);
            EXPECT_EQ(outer.Text, c.outer_asks_option ? "Large" : "Second");
            EXPECT_EQ(inner.Result, c.inner_result);
            EXPECT_EQ(inner.Text, c.inner_text);
            // An empty expected description means that the inner call must leave no error
            // information at all.
            if (c.inner_description.empty()) {
                EXPECT_FALSE(inner_error.Present) << inner_error.Description;
            } else {
                EXPECT_NE(inner_error.Description.find(c.inner_description), std::string::npos)
                    << inner_error.Description;
                EXPECT_NE(inner_error.Description.find("HR=\"E_UNEXPECTED\""), std::string::npos)
                    << inner_error.Description;
            }
            // The store and the callback are those of before.
            EXPECT_FALSE(host_destroyed);
            EXPECT_EQ(MainInternals::Callback(static_cast<Main&>(*service.Get())), host);
            EXPECT_EQ(AskClass(service.Get()).Text, "B");
            // Dropping the callback has to destroy the host, which shows that the service held
            // exactly one reference to it throughout.
            ASSERT_EQ(S_OK, service->Initialise(nullptr));
            EXPECT_TRUE(host_destroyed);
        }
        EXPECT_EQ(ModuleState().GetLockCount(), locks);
    }
}

TEST(ReentryTest, AHostThatLetsTheServiceGoFromInsideACallbackGetsItsAnswerFirst) {
    const LONG locks = ModuleState().GetLockCount();
    // A raw pointer, because the callback gives up the only reference; a ComPtr would release the
    // service a second time.
    ITQMigrationSvcs* service = nullptr;
    ASSERT_EQ(S_OK,
              CreateMigrationService(IID_ITQMigrationSvcs, reinterpret_cast<void**>(&service)));
    FillStore(static_cast<Main&>(*service));
    bool host_destroyed = false;
    auto* host = new ReentrantHost(host_destroyed);
    ASSERT_EQ(S_OK, service->Initialise(host));
    // This Release happens while MapRoute is still running on the object, so the query has to keep
    // the service alive until its answer is written. The test must not use service after the
    // query.
    host->Reenter = [&] { service->Release(); };

    const Answer answer = AskRoute(service, false);
    EXPECT_EQ(answer.Result, S_OK);
    EXPECT_EQ(answer.Text, "Second");
    // The service went with the query's end, and let the callback go.
    EXPECT_EQ(ModuleState().GetLockCount(), locks);
    // The test kept its own reference, so the host is still there. That the next Release destroys
    // it proves the service gave up its reference.
    EXPECT_FALSE(host_destroyed);
    host->Release();
    EXPECT_TRUE(host_destroyed);
}

// A host that fails without error information of its own.
class FailingHost final : public tq::test::Counting<ITQMigrationCB> {
  public:
    // Fails without touching the thread's error information, so text from an earlier call would
    // still be there if the query had not cleared it.
    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR /*strClassName*/,
                                               SAFEARRAY** SuperClasses) override {
        *SuperClasses = nullptr;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR /*strClassName*/, BSTR /*strAttribute*/,
                                                BSTR /*strIndex*/, VARIANT_BOOL* /*pbIsValid*/,
                                                BSTR* /*strReturnClass*/) override {
        return E_NOTIMPL;
    }
};

// A failure is never blamed on the error information that an earlier call left on the thread.
TEST(ReentryTest, AQueryStartsItsChainClean) {
    // Lives outside the loop so that it outlasts the services that are given it.
    FailingHost failing_host;
    struct Case {
        const char* name;
        ITQMigrationCB* host;
        bool with_option;
        HRESULT expected;
    };
    // Size is not mapped under A, so each query needs the host: with none set it fails with
    // E_UNEXPECTED, and otherwise the host's own E_FAIL comes back.
    const Case cases[] = {
        {"MapRoute without a callback", nullptr, false, E_UNEXPECTED},
        {"MapRouteOption without a callback", nullptr, true, E_UNEXPECTED},
        {"MapRoute with a host failing without error information", &failing_host, false, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITQMigrationSvcs> service;
        ASSERT_EQ(S_OK, CreateMigrationService(IID_ITQMigrationSvcs, service.PutVoid()));
        FillStore(static_cast<Main&>(*service.Get()));
        ASSERT_EQ(S_OK, service->Initialise(c.host));
        // Planted after Initialise, as the last step before the query, so that only the query
        // itself can have removed it.
        tq::test::SetForeignError(OLESTR("Text left by an earlier call"), OLESTR("Elsewhere"));
        EXPECT_EQ(AskRoute(service.Get(), c.with_option).Result, c.expected);
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        // Both checks are needed: the query must leave error information of its own, and none of
        // the planted text may be in it.
        EXPECT_TRUE(error.Present);
        EXPECT_EQ(error.Description.find("left by an earlier call"), std::string::npos)
            << error.Description;
        ASSERT_EQ(S_OK, service->Initialise(nullptr));
    }
}

}  // namespace

}  // namespace tq
