// End-to-end runs of tqregsvr on the test server: what it registers and removes, its output
// lines and its exit codes; on POSIX against a registry file of the test's own, under Wine
// against the real registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <tqplatform/automation.h>
#include <tqplatform/paths.h>
#include <tqplatform/process.h>
#include <tqplatform/regkey.h>

#if !defined(_WIN32)
#include <csignal>
#endif

#include "scratch_folder.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Text written on Windows ends its lines with CR LF.
std::string WithoutCarriageReturns(const std::string& text) {
    std::string plain;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\r' || index + 1 >= text.size() || text[index + 1] != '\n') {
            plain += text[index];
        }
    }
    return plain;
}

std::string Text(const fs::path& path) {
    return tq::Utf16ToUtf8(tq::PathToOle(path));
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

const std::string kServer = TQ_TEST_SERVER_PATH;
const std::string kNotAServer = TQ_NOT_A_SERVER_PATH;

std::string MissingLibrary() {
    std::string path = kServer;
    return path.insert(path.find_last_of("/\\") + 1, "TQNoSuch");
}

OleString RegisteredClassKey() {
    OLECHAR text[40];
    StringFromGUID2(tq::test::TestClass(tq::test::kRegisteredMember), text, 40);
    return OLESTR("CLSID\\") + OleString(text);
}

// What the server registered as its library, or "" when its class is not registered.
std::string RegisteredLibrary() {
    UniqueRegKey key;
    OleString path = RegisteredClassKey() + OLESTR("\\InprocServer32");
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) {
        return {};
    }
    OLECHAR library[1024] = {};
    DWORD size = sizeof library - sizeof(OLECHAR);
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(library),
                         &size) != ERROR_SUCCESS) {
        return {};
    }
    return tq::Utf16ToUtf8(library);
}

void RemoveRegistration() {
    for (const OleString& key : {RegisteredClassKey(), OleString(tq::test::kRegisteredProgId),
                                 OleString(tq::test::kIndependentProgId)}) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    }
}

class TqregsvrTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if !defined(_WIN32)
        setenv("TQ_REGISTRY_FILE", (folder_ / "registry").c_str(), 1);
#endif
        RemoveRegistration();
    }
    void TearDown() override {
        RemoveRegistration();
        SetEnvironmentVariableW(tq::test::kFailRegistration, nullptr);
#if !defined(_WIN32)
        unsetenv("TQ_REGISTRY_FILE");
#endif
    }

    // Each run has files of its own: under Wine a run's handles on them can outlive the run
    // for a moment, and the next run's shell could not open them.
    Outcome Tqregsvr(const std::string& arguments) {
        const std::string run_name = std::to_string(++runs_);
        const fs::path out = folder_ / ("stdout-" + run_name + ".txt");
        const fs::path err = folder_ / ("stderr-" + run_name + ".txt");
        const std::string command = shell_setup_ + Quoted(TQREGSVR_PATH) + " " + arguments + " > " +
                                    Quoted(Text(out)) + " 2> " + Quoted(Text(err));
        Outcome run;
        run.ExitCode = tq::RunCommand(command);
        run.Out = WithoutCarriageReturns(ReadWhole(out));
        run.Err = WithoutCarriageReturns(ReadWhole(err));
        return run;
    }

    tq::test::ScratchFolder scratch_{"tqregsvr_test_"};
    const fs::path& folder_ = scratch_.Path();
    int runs_ = 0;
    // Run by the same shell before tqregsvr, e.g. "ulimit -f 1; " to limit what it may write.
    std::string shell_setup_;
};

TEST_F(TqregsvrTest, RegistersAndUnregisters) {
    struct Case {
        const char* Register;
        const char* Unregister;
    };
    const Case cases[] = {{"", "/u"}, {"--", "-u"}, {"", "--unregister"}, {"", "/U"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Unregister);
        Outcome registered = Tqregsvr(std::string(test.Register) + " " + Quoted(kServer));
        EXPECT_EQ(registered.ExitCode, 0) << registered.Err;
        EXPECT_EQ(registered.Out, "Registered " + kServer + "\n");
        EXPECT_EQ(registered.Err, "");
        EXPECT_EQ(RegisteredLibrary(), kServer);
        CLSID found = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(tq::test::kRegisteredProgId, &found), S_OK);
        EXPECT_TRUE(IsEqualCLSID(found, tq::test::TestClass(tq::test::kRegisteredMember)));

        Outcome unregistered = Tqregsvr(std::string(test.Unregister) + " " + Quoted(kServer));
        EXPECT_EQ(unregistered.ExitCode, 0) << unregistered.Err;
        EXPECT_EQ(unregistered.Out, "Unregistered " + kServer + "\n");
        EXPECT_EQ(unregistered.Err, "");
        EXPECT_EQ(RegisteredLibrary(), "");
        EXPECT_EQ(CLSIDFromProgID(tq::test::kRegisteredProgId, &found), CO_E_CLASSSTRING);
    }
}

TEST_F(TqregsvrTest, SilentPrintsNothing) {
    for (const char* silent : {"/s", "-s", "--silent"}) {
        SCOPED_TRACE(silent);
        Outcome registered = Tqregsvr(std::string(silent) + " " + Quoted(kServer));
        EXPECT_EQ(registered.ExitCode, 0);
        EXPECT_EQ(registered.Out + registered.Err, "");
        EXPECT_EQ(RegisteredLibrary(), kServer);

        Outcome failed = Tqregsvr(std::string(silent) + " " + Quoted(MissingLibrary()));
        EXPECT_EQ(failed.ExitCode, 1);
        EXPECT_EQ(failed.Out + failed.Err, "");

        Outcome unregistered = Tqregsvr(std::string(silent) + " /u " + Quoted(kServer));
        EXPECT_EQ(unregistered.ExitCode, 0);
        EXPECT_EQ(unregistered.Out + unregistered.Err, "");
        EXPECT_EQ(RegisteredLibrary(), "");
    }
}

TEST_F(TqregsvrTest, UsageErrors) {
    struct Case {
        const char* Arguments;
        const char* Problem;
    };
    const Case cases[] = {
        {"", "tqregsvr: PATH is missing\n"},
        {"/u", "tqregsvr: PATH is missing\n"},
        {"--frobnicate x", "tqregsvr: unknown option --frobnicate\n"},
        {"one two", "tqregsvr: only one PATH may be given\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Arguments);
        Outcome run = Tqregsvr(test.Arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.rfind(test.Problem, 0), 0U) << run.Err;
        EXPECT_NE(run.Err.find("usage: tqregsvr [/u] [/s] PATH\n"), std::string::npos);
    }
    for (const char* help : {"-h", "--help", "/?"}) {
        SCOPED_TRACE(help);
        Outcome run = Tqregsvr(help);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Out.rfind("usage: tqregsvr [/u] [/s] PATH\n", 0), 0U) << run.Out;
        EXPECT_EQ(run.Err, "");
    }
    // The product's version, and nothing loaded.
    Outcome version = Tqregsvr("--version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "tqregsvr " TQ_PROJECT_VERSION "\n");
    EXPECT_EQ(version.Err, "");
}

// A failure is one line: what failed, the code in hexadecimal and the system's words for it.
TEST_F(TqregsvrTest, FailuresSayWhatFailed) {
    struct Case {
        const char* What;
        std::string Arguments;
        bool FailRegistration;
        int ExitCode;
        std::string Line;
    };
    const Case cases[] = {
        {"missing library", Quoted(MissingLibrary()), false, 1,
         "tqregsvr: cannot load " + MissingLibrary() + ": error 0x8007007E: "},
        {"no DllRegisterServer", Quoted(kNotAServer), false, 3,
         "tqregsvr: " + kNotAServer + " has no entry point DllRegisterServer: error 0x8007007F: "},
        {"no DllUnregisterServer", "/u " + Quoted(kNotAServer), false, 3,
         "tqregsvr: " + kNotAServer +
             " has no entry point DllUnregisterServer: error 0x8007007F: "},
        {"registration refused", Quoted(kServer), true, 4,
         "tqregsvr: DllRegisterServer of " + kServer + " failed: error 0x80040201: "},
        {"unregistration refused", "/u " + Quoted(kServer), true, 4,
         "tqregsvr: DllUnregisterServer of " + kServer + " failed: error 0x80040201: "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        SetEnvironmentVariableW(tq::test::kFailRegistration,
                                test.FailRegistration ? OLESTR("1") : nullptr);
        Outcome run = Tqregsvr(test.Arguments);
        EXPECT_EQ(run.ExitCode, test.ExitCode);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.rfind(test.Line, 0), 0U) << run.Err;
        // The system's message follows the code, and the line ends there.
        EXPECT_GT(run.Err.size(), test.Line.size() + 1) << run.Err;
        EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
        EXPECT_EQ(RegisteredLibrary(), "");
    }
}

#if !defined(_WIN32)
// A registry that cannot grow past the file size limit fails the registration, which tqregsvr
// reports, where the limit's signal would end it before it said anything.
TEST_F(TqregsvrTest, ARegistryBeyondTheFileSizeLimitFailsTheCall) {
    // One block of 512 bytes (or of 1,024 in some shells): room for tqregsvr's line, not for
    // the registry of the test server's class. tqregsvr inherits the signal's disposition from
    // this process, which whoever started the tests may have left ignored.
    shell_setup_ = "ulimit -f 1; ";
    auto previous_handler = std::signal(SIGXFSZ, SIG_DFL);
    Outcome run = Tqregsvr(Quoted(kServer));
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(run.ExitCode, 4) << run.Err;
    EXPECT_EQ(run.Err.rfind("tqregsvr: DllRegisterServer of " + kServer + " failed: error 0x", 0),
              0U)
        << run.Err;
}

const std::string kComponent = TQ_COMPONENT_PATH;

// The component's type library was never registered in this registry: unregistering it fails,
// and the line says in words that the registry could not be worked on.
TEST_F(TqregsvrTest, UnregisteringWhatIsNotRegisteredSaysWhy) {
    Outcome run = Tqregsvr("/u " + Quoted(kComponent));
    EXPECT_EQ(run.ExitCode, 4);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "tqregsvr: DllUnregisterServer of " + kComponent +
                           " failed: error 0x8002801C: Error accessing the OLE registry.\n");
}

// Our own texts, and the loader's words for a library that does not load.
TEST_F(TqregsvrTest, MessagesOfThisLayer) {
    Outcome missing = Tqregsvr(Quoted(MissingLibrary()));
    EXPECT_EQ(missing.Err, "tqregsvr: cannot load " + MissingLibrary() +
                               ": error 0x8007007E: The specified module could not be found. (" +
                               MissingLibrary() +
                               ": cannot open shared object file: No such file or directory)\n");
    Outcome no_entry = Tqregsvr(Quoted(kNotAServer));
    EXPECT_EQ(no_entry.Err, "tqregsvr: " + kNotAServer +
                                " has no entry point DllRegisterServer: error 0x8007007F: The "
                                "specified procedure could not be found.\n");
}
#endif

}  // namespace
