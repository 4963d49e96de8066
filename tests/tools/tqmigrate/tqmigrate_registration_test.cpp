// tqmigrate --registered: the service created by program identifier through the registry only
// after the component's file has registered itself, and not after it has unregistered.
#include <gtest/gtest.h>

#include <string>

#include <tqplatform/scope_exit.h>

#include "component_support.h"
#include "test_support.h"
#include "tqmigrate_runner.h"

namespace {

using tq::test::Outcome;

class TqmigrateRegistrationTest : public tq::test::TqmigrateFixture {};

// Queries of every kind that needs no class model, and their answers from the fixture's files.
constexpr const char* kQueries =
    "class\tA\nenum\tE\nenum-option\tE\tx\nscripts\tA\nroute\tA\tSize\n";
constexpr const char* kAnswers = "C\nG\nz\nS1, S2\nExtent\n";

TEST_F(TqmigrateRegistrationTest, CreatesTheServiceByProgramIdentifierOnlyWhileRegistered) {
    tq::test::ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    // Whatever an interrupted earlier run left behind goes first; nothing may be registered.
    static_cast<void>(component.UnregisterServer());

    const char* const bindings[] = {"", " --late-bound"};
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

    unregister.Release();
    ASSERT_HR(S_OK, component.UnregisterServer());
    expect_not_registered("after unregistration");
}

}  // namespace
