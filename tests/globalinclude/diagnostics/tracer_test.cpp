// Tests of the trace line formats, the threshold and the sink.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "diagnostics/tracer.h"
#include "tracer_fixture.h"

namespace tq {

namespace {

using tq::test::U8;

class TracerTest : public tq::test::TracedTest {};

// Level 2 is just above the initial threshold of 1, so each case is written. Kind 'a' adds a line
// feed only if the text has none at its end. An unknown kind writes the tag and nothing more,
// neither text nor line feed.
TEST_F(TracerTest, KindsWriteTheirPrefixesAfterTheTag) {
    struct Case {
        OLECHAR Kind;
        const OLECHAR* Text;
        const char* Expected;
    };
    const Case cases[] = {
        {OLESTR('>'), OLESTR("TQMigrationSvcs::MapRoute"),
         "&TQCE& >>>> Enter TQMigrationSvcs::MapRoute()\n"},
        {OLESTR('<'), OLESTR("TQMigrationSvcs::MapRoute"),
         "&TQCE& <<<< Leave TQMigrationSvcs::MapRoute()\n"},
        {OLESTR('!'), OLESTR("<TQError HR=\"E_FAIL\" />"),
         "&TQCE& !!!! <TQError HR=\"E_FAIL\" />\n"},
        {OLESTR('.'), OLESTR("note"), "&TQCE& ....      note\n"},
        {OLESTR('a'), OLESTR("module"), "&TQCE& .... ATL: module\n"},
        {OLESTR('a'), OLESTR("ends in a line feed\n"), "&TQCE& .... ATL: ends in a line feed\n"},
        {OLESTR('?'), OLESTR("ignored"), "&TQCE&"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Expected);
        sink_.Clear();
        Trace(2, test_case.Kind, test_case.Text);
        EXPECT_EQ(sink_.Text(), test_case.Expected);
    }
}

// The sink gets the parts of a line one by one, in this order. Other tests join them with Text(),
// so this is the place that shows a change in how a line is split.
TEST_F(TracerTest, WritesEachPieceSeparately) {
    Trace(3, OLESTR('>'), OLESTR("Op"));
    std::vector<std::string> expected = {"&TQCE&", " >>>> Enter ", "Op", "()", "\n"};
    EXPECT_EQ(sink_.Pieces(), expected);
}

// A level has to be greater than the threshold, not equal to it: with 1 set, levels 0 and 1 are
// dropped and 2 is written. A dropped call leaves no trace at all, not even the tag.
TEST_F(TracerTest, InitialThresholdDropsLevelsOneAndBelow) {
    EXPECT_EQ(Tracer::Instance().GetThreshold(), 1);
    EXPECT_EQ(U8(Tracer::Instance().GetTag()), "&TQCE&");
    Trace(0, OLESTR('>'), OLESTR("TQXMLFileReader::Open"));
    Trace(1, OLESTR('>'), OLESTR("TQMigrationSvcs::MapClass"));
    EXPECT_EQ(sink_.Text(), "");
    Trace(2, OLESTR('!'), OLESTR("x"));
    EXPECT_EQ(sink_.Text(), "&TQCE& !!!! x\n");
}

TEST_F(TracerTest, ThresholdCanBeLoweredForDiagnosis) {
    LONG previous = Tracer::Instance().SetThreshold(0);
    Trace(1, OLESTR('>'), OLESTR("TQMigrationSvcs::MapClass"));
    // Restored before the expectation, using the value SetThreshold handed back, so the shared
    // tracer is as it was for the next test.
    Tracer::Instance().SetThreshold(previous);
    EXPECT_EQ(sink_.Text(), "&TQCE& >>>> Enter TQMigrationSvcs::MapClass()\n");
}

// Location lines go out whatever the threshold is. A null text leaves the rest of the line in
// place, whereas a null file name drops the whole line, its text included. The line number is
// written as given, even -7.
TEST_F(TracerTest, LocationLinesHaveNoTagAndNoLevel) {
    TraceLocation(SourceLocation{OLESTR("main/service.cpp"), 42},
                  OLESTR("~~~~ Caught TQComException ~~~~"));
    EXPECT_EQ(sink_.Text(), "main/service.cpp(42) : ~~~~ Caught TQComException ~~~~\n");
    sink_.Clear();
    TraceLocation(SourceLocation{OLESTR("a.cpp"), -7}, nullptr);
    EXPECT_EQ(sink_.Text(), "a.cpp(-7) : \n");
    sink_.Clear();
    TraceLocation(SourceLocation{nullptr, 42}, OLESTR("dropped"));
    EXPECT_EQ(sink_.Text(), "");
}

// The search allows for a folder in front of the file name, and it ends at the bracket so that
// moving this test does not break it.
TEST_F(TracerTest, HereNamesThisFile) {
    TraceLocation(TQ_HERE, OLESTR("x"));
    EXPECT_NE(sink_.Text().find("tracer_test.cpp("), std::string::npos) << sink_.Text();
}

TEST(TracerWithoutSinkTest, WritesNothingAnywhere) {
    tq::test::RecordingSink detached;
    // Attaching and detaching at once leaves the tracer with the sink it had before. Both calls
    // below would be written if detached were still attached, so the empty text shows that it was
    // let go.
    TraceSink* previous = Tracer::Instance().AttachSink(&detached);
    Tracer::Instance().AttachSink(previous);
    Trace(3, OLESTR('!'), OLESTR("line"));
    TraceLocation(SourceLocation{OLESTR("f"), 1}, OLESTR("text"));
    EXPECT_EQ(detached.Text(), "");
}

TEST(TracerInstanceTest, IsOneObjectForEveryThread) {
    Tracer* seen = nullptr;
    // join() has to finish before seen is read, both for the value to be there and to avoid a
    // race. The pointers match only if the instance is not one per thread.
    std::thread([&seen] { seen = &Tracer::Instance(); }).join();
    EXPECT_EQ(seen, &Tracer::Instance());
}

}  // namespace

}  // namespace tq
