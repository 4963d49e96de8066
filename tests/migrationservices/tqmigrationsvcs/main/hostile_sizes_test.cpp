// Hostile sizes: huge files, names and routes, endless superclass chains. Each case must end
// in bounded time and memory with a defined answer or error; the time and the process's peak
// memory after each case are recorded as test properties (ctest -L hostile --verbose shows
// them) rather than checked, since speed is never a pass mark here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <tqplatform/paths.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

#include <sys/resource.h>

#include "fake_host.h"
#include "main/main.h"
#include "scratch_folder.h"
#include "test_support.h"

namespace tq {

namespace {

namespace fs = std::filesystem;
using tq::test::MakeBstr;
using tq::test::TakeCurrentError;
using tq::test::U8;

constexpr HRESULT kSyntaxError = static_cast<HRESULT>(0x80040200);

// Records the seconds a case took and the process's peak resident size so far when it ended
// (the peak of the largest case before it, or its own if larger).
class Measured {
  public:
    explicit Measured(
        std::string label = ::testing::UnitTest::GetInstance()->current_test_info()->name())
        : label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}
    Measured(const Measured&) = delete;
    Measured& operator=(const Measured&) = delete;
    ~Measured() {
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        ::testing::Test::RecordProperty("seconds", std::to_string(seconds.count()));
        ::testing::Test::RecordProperty("peak_mb", std::to_string(usage.ru_maxrss / 1024));
        std::printf("%s: %.2f s, peak %ld MB\n", label_.c_str(), seconds.count(),
                    usage.ru_maxrss / 1024);
    }

  private:
    std::string label_;
    std::chrono::steady_clock::time_point start_;
};

class HostileSizesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service_ = tq::MakeObject<Main>();
        TakeCurrentError();
    }
    void TearDown() override {
        service_->Initialise(nullptr);
        TakeCurrentError();
    }

    void Write(const std::string& name, const std::string& content) {
        scratch_.Write(name, content);
    }
    // Loads load.txt listing one mapping file, rev.txt, with the given content.
    HRESULT LoadMapping(const std::string& mapping) {
        Write("load.txt", "FileName \"rev\" }");
        Write("rev.txt", mapping);
        UniqueBstr path(OleStringView(tq::PathToOle(folder_ / "load.txt")));
        return service_->LoadRevisionMappingFiles(path.Get());
    }
    std::string MapClass(const std::string& name) {
        UniqueBstr argument = MakeBstr(name);
        UniqueBstr answer;
        EXPECT_HR(S_OK, service_->MapClass(argument.Get(), answer.Put()));
        return U8(answer.View());
    }
    HRESULT MapRoute(const std::string& class_name, const std::string& route, UniqueBstr& out) {
        UniqueBstr name = MakeBstr(class_name);
        UniqueBstr text = MakeBstr(route);
        return service_->MapRoute(name.Get(), text.Get(), out.Put());
    }

    tq::test::ScratchFolder scratch_{"tq_hostile_"};
    const fs::path& folder_ = scratch_.Path();
    // Declared before the service so that it outlives the service's reference to it.
    tq::test::FakeHost host_;
    ComPtr<Main> service_;
};

// 100 MB of one kind of statement, every one valid and distinct: a merge that searched what
// it had so far for each new name would be quadratic in them. Each case then asks for what
// the last statement mapped.
TEST_F(HostileSizesTest, AHundredMegabyteMappingFileLoads) {
    struct Case {
        const char* Name;
        std::string Head;
        std::function<std::string(const std::string&)> Statement;
        std::string Tail;
        std::function<void(const std::string&)> CheckLast;
    };
    const Case cases[] = {
        {"routes of one class", "Version \"1\"\nClass \"Big\" MapsTo \"Bigger\"\n{\n",
         [](const std::string& n) {
             return "    Route \"Attribute" + n + "\" MapsTo \"Renamed" + n + "\"\n";
         },
         "}\n",
         [this](const std::string& n) {
             EXPECT_EQ(MapClass("Big"), "Bigger");
             ASSERT_HR(S_OK, service_->Initialise(&host_));
             UniqueBstr out;
             EXPECT_HR(S_OK, MapRoute("Big", "Attribute" + n, out));
             EXPECT_EQ(U8(out.View()), "Renamed" + n);
             EXPECT_HR(S_OK, service_->Initialise(nullptr));
         }},
        {"classes", "Version \"1\"\n",
         [](const std::string& n) {
             return "Class \"C" + n + "\" MapsTo \"D" + n + "\" { Route \"a\" MapsTo \"b\" }\n";
         },
         "", [this](const std::string& n) { EXPECT_EQ(MapClass("C" + n), "D" + n); }},
        {"options of one enumeration", "Version \"1\"\n{ Enum \"E\" MapsTo \"F\"\n{\n",
         [](const std::string& n) { return "    Option \"o" + n + "\" MapsTo \"p" + n + "\"\n"; },
         "} }\n",
         [this](const std::string& n) {
             UniqueBstr enum_name = MakeBstr("E");
             UniqueBstr option = MakeBstr("o" + n);
             UniqueBstr out;
             EXPECT_HR(S_OK,
                       service_->MapEnumerationOption(enum_name.Get(), option.Get(), out.Put()));
             EXPECT_EQ(U8(out.View()), "p" + n);
         }},
        {"enumerations", "Version \"1\"\n{\n",
         [](const std::string& n) {
             return "    Enum \"E" + n + "\" MapsTo \"F" + n + "\" { Option \"a\" MapsTo \"b\" }\n";
         },
         "}\n",
         [this](const std::string& n) {
             UniqueBstr enum_name = MakeBstr("E" + n);
             UniqueBstr out;
             EXPECT_HR(S_OK, service_->MapEnumeration(enum_name.Get(), out.Put()));
             EXPECT_EQ(U8(out.View()), "F" + n);
         }},
        {"scripts, each for a class of its own", "Version \"1\"\n",
         [](const std::string& n) {
             return "Script \"S" + n + "\" AppliesTo { \"C" + n + "\" }\n";
         },
         "",
         [this](const std::string& n) {
             UniqueBstr class_name = MakeBstr("C" + n);
             UniqueSafeArray scripts;
             ASSERT_HR(S_OK, service_->get_ScriptNames(class_name.Get(), scripts.Put()));
             LONG lower = 0;
             LONG upper = -1;
             ASSERT_HR(S_OK, SafeArrayGetLBound(scripts.Get(), 1, &lower));
             ASSERT_HR(S_OK, SafeArrayGetUBound(scripts.Get(), 1, &upper));
             ASSERT_EQ(upper, lower);
             // The names come as variants holding strings.
             UniqueVariant script;
             ASSERT_HR(S_OK, SafeArrayGetElement(scripts.Get(), &lower, script.Get()));
             ASSERT_EQ(V_VT(script.Get()), VT_BSTR);
             EXPECT_EQ(U8(OleStringView(V_BSTR(script.Get()), SysStringLen(V_BSTR(script.Get())))),
                       "S" + n);
         }},
    };
    constexpr std::size_t kTarget = std::size_t{100} * 1024 * 1024;
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        std::string mapping = test_case.Head;
        mapping.reserve(kTarget + 256);
        std::size_t statements = 0;
        while (mapping.size() < kTarget) {
            mapping += test_case.Statement(std::to_string(statements++));
        }
        mapping += test_case.Tail;
        std::printf("%s: %zu statements\n", test_case.Name, statements);
        {
            Measured measured(test_case.Name);
            ASSERT_HR(S_OK, LoadMapping(mapping));
        }
        test_case.CheckLast(std::to_string(statements - 1));
    }
}

TEST_F(HostileSizesTest, AMegabyteNameIsMappedWhole) {
    const std::string long_name(std::size_t{1024} * 1024, 'N');
    Measured measured;
    ASSERT_HR(S_OK, LoadMapping("Version \"1\" Class \"" + long_name +
                                "\" MapsTo \"Short\" { Route \"x\" MapsTo \"y\" }"));
    EXPECT_EQ(MapClass(long_name), "Short");
    // A name one character longer is a different, unmapped one: no answer. Compared as a
    // flag so that a failure does not print a megabyte.
    EXPECT_TRUE(MapClass(long_name + "X").empty());
}

TEST_F(HostileSizesTest, AMillionStepRouteEndsWithAnAnswer) {
    ASSERT_HR(S_OK,
              LoadMapping("Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }"));
    ASSERT_HR(S_OK, service_->Initialise(&host_));
    std::string route = "Step";
    route.reserve(std::size_t{5} * 1000000);
    for (int step = 1; step < 1000000; ++step) {
        route += ".Step";
    }
    Measured measured;
    UniqueBstr out;
    // Not mapped in any revision: S_OK and no answer.
    EXPECT_HR(S_OK, MapRoute("A", route, out));
    EXPECT_TRUE(out.View().empty());
}

TEST_F(HostileSizesTest, EndlessSuperclassesEndWithAnAnswer) {
    ASSERT_HR(
        S_OK,
        LoadMapping(
            "Version \"1\" Class \"Root\" MapsTo \"Root2\" { Route \"Deep.x\" MapsTo \"y\" }"));
    struct Case {
        const char* Name;
        std::function<std::vector<std::string>(const std::string&)> Rule;
    };
    const Case cases[] = {
        {"a chain 100000 deep",
         [](const std::string& name) -> std::vector<std::string> {
             int depth = std::stoi(name.substr(1));
             return depth < 100000 ? std::vector<std::string>{"C" + std::to_string(depth + 1)}
                                   : std::vector<std::string>{"Root"};
         }},
        {"a cycle",
         [](const std::string& name) -> std::vector<std::string> {
             return {name == "C0" ? "C1" : "C0"};
         }},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        host_.SetSuperClassRule(test_case.Rule);
        host_.ClearCalls();
        ASSERT_HR(S_OK, service_->Initialise(&host_));
        Measured measured;
        UniqueBstr out;
        // The walk stops at its class limit: S_OK and no answer, not a stack overflow.
        EXPECT_HR(S_OK, MapRoute("C0", "Deep.x", out));
        EXPECT_TRUE(out.View().empty());
        // The host was asked, and asked a bounded number of times.
        EXPECT_FALSE(host_.Calls().empty());
        EXPECT_LE(host_.Calls().size(), 100000u);
        RecordProperty("host_calls", static_cast<int>(host_.Calls().size()));
        std::printf("host calls: %zu\n", host_.Calls().size());
    }
}

TEST_F(HostileSizesTest, TruncatedFilesEndWithADefinedAnswer) {
    struct Case {
        const char* Name;
        std::string Content;
        HRESULT Expected;
    };
    // An opening brace is skipped like a blank: a mapping file of only "{" is an empty file,
    // which loads nothing. A load file must name a file, so there it is a syntax error.
    const Case cases[] = {
        {"only an opening brace", "{", S_OK},
        {"an unterminated 50 MB string",
         "Version \"" + std::string(std::size_t{50} * 1024 * 1024, 'q'), kSyntaxError},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        Measured measured;
        EXPECT_HR(test_case.Expected, LoadMapping(test_case.Content));
        EXPECT_TRUE(MainInternals::Revisions(*service_).empty());
        TakeCurrentError();
    }
    Write("load.txt", "{");
    UniqueBstr path(OleStringView(tq::PathToOle(folder_ / "load.txt")));
    Measured measured;
    EXPECT_HR(kSyntaxError, service_->LoadRevisionMappingFiles(path.Get()));
}

}  // namespace

}  // namespace tq
