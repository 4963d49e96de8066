// tqmigrate --registered: the service created by program identifier through the registry only
// after the component's file has registered itself, and not after it has unregistered.
#include <gtest/gtest.h>

#include <string>

#include <tqplatform/modules.h>
#include <tqplatform/oletext.h>
#include <tqplatform/scope_exit.h>

#include "component_support.h"
#include "test_support.h"
#include "tqmigrate_runner.h"

namespace {

using tq::test::Outcome;
using tq::test::Text;

// Both tests change registration that outlasts the process, so each first unregisters the
// service's component, then registers a library loaded into the test itself and leaves a scope
// guard to undo that. In between, tqmigrate runs as a separate program and can reach the component
// only through what was registered. The first test compares its behaviour before, during and after
// registration. The second puts an older component under the same program identifier, through a
// small loader class that calls the library's exported entry points. Because they share one
// identifier, the tests must not run at the same time.
class TqmigrateRegistrationTest : public tq::test::TqmigrateFixture {};

// Queries of every kind that needs no class model, and their answers from the fixture's files.
constexpr const char* kQueries =
    "class\tA\nenum\tE\nenum-option\tE\tx\nscripts\tA\nroute\tA\tSize\n";
// Each answer passes through both revisions of the fixture's files: class A becomes B in the first
// and C in the second, and route Size becomes Length, then Extent. Scripts accumulate instead, so
// A lists S1 and S2.
constexpr const char* kAnswers = "C\nG\nz\nS1, S2\nExtent\n";

TEST_F(TqmigrateRegistrationTest, CreatesTheServiceByProgramIdentifierOnlyWhileRegistered) {
    tq::test::ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    // Whatever an interrupted earlier run left behind goes first; nothing may be registered.
    static_cast<void>(component.UnregisterServer());

    // The leading space separates the flag from --registered, which it is appended to. The flags
    // are spelled out here because this fixture leaves binding_flags_ empty.
    const char* const bindings[] = {"", " --late-bound"};
    // Shared by the checks before and after registration, so that both demand the same failure.
    // The query stands on the command line and would answer C if the service could be created.
    auto expect_not_registered = [&](const char* when) {
        for (const char* binding : bindings) {
            SCOPED_TRACE(std::string(when) + binding);
            Outcome run = Tqmigrate("query --registered" + std::string(binding) + " " + LoadFile() +
                                    " class A");
            EXPECT_EQ(run.ExitCode, 4);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err.rfind("tqmigrate: the program identifier "
                                    "TQMigrationSvcs.TQMigrationSvcs is not registered: error "
                                    "0x800401f3",
                                    0),
                      0U)
                << run.Err;
        }
    };
    expect_not_registered("before registration");

    ASSERT_HR(S_OK, component.RegisterServer());
    // A failed ASSERT returns from the test at once, and the guard then still unregisters. It is
    // declared after the library object, so it is destroyed first, while the library's code is
    // still loaded.
    tq::ScopeExit unregister([&] { static_cast<void>(component.UnregisterServer()); });
    // The same answers as from the component's file beside tqmigrate, either way it is called.
    Outcome from_file = Tqmigrate("query " + LoadFile(), kQueries);
    EXPECT_EQ(from_file.ExitCode, 0) << from_file.Err;
    EXPECT_EQ(from_file.Out, kAnswers);
    for (const char* binding : bindings) {
        SCOPED_TRACE(std::string("registered") + binding);
        Outcome run =
            Tqmigrate("query --registered" + std::string(binding) + " " + LoadFile(), kQueries);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, kAnswers);
        Outcome load = Tqmigrate("load --registered" + std::string(binding) + " " + LoadFile());
        EXPECT_EQ(load.ExitCode, 0) << load.Err;
        EXPECT_EQ(load.Out.rfind("loaded ", 0), 0U) << load.Out;
    }
    // The registered component's version, read from the file that the registry names.
    Outcome version = Tqmigrate("--version --registered");
    EXPECT_EQ(version.ExitCode, 0) << version.Err;
    EXPECT_NE(version.Out.find("\ncomponent: TQMigrationSvcs 380.0 (TQMigrationSvcs Version "
                               "38.0) in "),
              std::string::npos)
        << version.Out;
    // The line end joined to the file name makes the match require that the component's line ends
    // with that name.
    EXPECT_NE(version.Out.find(TQ_COMPONENT_FILE_NAME "\n"), std::string::npos) << version.Out;

    // The explicit call takes over from the guard because its result has to be checked, and the
    // guard discards its own.
    unregister.Release();
    ASSERT_HR(S_OK, component.UnregisterServer());
    expect_not_registered("after unregistration");
    Outcome unregistered = Tqmigrate("--version --registered");
    EXPECT_EQ(unregistered.ExitCode, 0);
    EXPECT_NE(unregistered.Out.find("\ncomponent: unknown: the program identifier "
                                    "TQMigrationSvcs.TQMigrationSvcs is not registered: error "
                                    "0x800401f3"),
              std::string::npos)
        << unregistered.Out;
}

// The test's older component, registered under the service's program identifier: a component
// that hosts met before the second interface.
class OlderComponentLibrary {
  public:
    using PlainFunction = HRESULT(STDAPICALLTYPE*)();

    // A failed load leaves the handle null. Tests must check Loaded() before they call the
    // registration methods, which do not check it themselves.
    OlderComponentLibrary()
        : module_(LoadLibraryW(tq::Utf8ToUtf16(TQ_OLDER_COMPONENT_PATH).c_str())) {}
    // A copy would hold the same handle and free the library a second time.
    OlderComponentLibrary(const OlderComponentLibrary&) = delete;
    OlderComponentLibrary& operator=(const OlderComponentLibrary&) = delete;
    ~OlderComponentLibrary() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    bool Loaded() const { return module_ != nullptr; }
    HRESULT RegisterServer() const { return Call("DllRegisterServer"); }
    HRESULT UnregisterServer() const { return Call("DllUnregisterServer"); }

  private:
    HRESULT Call(const char* name) const {
        auto entry = tq::ProcedureAs<PlainFunction>(GetProcAddress(module_, name));
        // A missing export becomes a failure code, so the caller's check for S_OK fails instead of
        // a null pointer being called.
        return entry == nullptr ? E_NOTIMPL : entry();
    }
    HMODULE module_;
};

TEST_F(TqmigrateRegistrationTest, ARegisteredOlderComponentSaysWhatItCannotDo) {
    tq::test::ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    // Clears entries an interrupted run may have left for the same identifier, so that what
    // tqmigrate finds comes from the older component's registration.
    static_cast<void>(component.UnregisterServer());
    OlderComponentLibrary older;
    ASSERT_TRUE(older.Loaded());
    ASSERT_HR(S_OK, older.RegisterServer());
    tq::ScopeExit unregister([&] { static_cast<void>(older.UnregisterServer()); });

    for (const char* binding : {"", " --late-bound"}) {
        SCOPED_TRACE(binding);
        Outcome run =
            Tqmigrate("query --registered" + std::string(binding) + " " + LoadFile(), kQueries);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, kAnswers);
        // Only --log takes a path, which is added when the command is built. The expected message
        // names the bare option, so it can be put together from the same string.
        for (const std::string& option : {std::string("--no-log"), std::string("--log")}) {
            Outcome refused =
                Tqmigrate("load --registered" + std::string(binding) + " " + option +
                          (option == "--log" ? " \"" + Text(folder_ / "other.log") + "\"" : "") +
                          " " + LoadFile());
            EXPECT_EQ(refused.ExitCode, 4);
            EXPECT_EQ(refused.Out, "");
            EXPECT_EQ(refused.Err, "tqmigrate: " + option +
                                       " needs the interface ITQMigrationSvcs2, which this "
                                       "component does not have\n");
        }
    }
    // Its file has no type library of its own.
    Outcome version = Tqmigrate("--version --registered");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_NE(version.Out.find("\ncomponent: unknown: cannot read the type library of "),
              std::string::npos)
        << version.Out;
    // The older component's name in the output shows that the file was found through its
    // registration.
    EXPECT_NE(version.Out.find("TQOlderMigrationSvcs"), std::string::npos) << version.Out;
}

}  // namespace
