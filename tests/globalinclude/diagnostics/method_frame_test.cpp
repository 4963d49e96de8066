// Tests of the frame: own raises, nested frames, foreign errors and every other exception.
#include <gtest/gtest.h>

#include <stdexcept>

#include "diagnostics/method_frame.h"
#include "tracer_fixture.h"

namespace tq {

namespace {

using tq::test::SetForeignError;
using tq::test::TakeCurrentError;

// The base attaches sink_ to the tracer and clears the current error around each test, so a chain
// starts from nothing unless the test itself sets an error first.
class MethodFrameTest : public tq::test::TracedTest {};

// An operation X that calls a host whose call fails with a plain foreign error.
HRESULT CallFailingHost(const OLECHAR* source) {
    return RunInFrame(source, 1, TQ_HERE, [](TQComException& record) {
        // Has to come before the check: CheckResult picks up the error that is current at that
        // moment and puts it at the bottom of the chain.
        SetForeignError(OLESTR("Class not found"), OLESTR("Host"));
        CheckResult(record, E_FAIL, TQ_HERE);
    });
}

// The foreign text becomes the bottom line, with its source moved into Src. The check puts a line
// of its own on top, with the same words but no Src, because the frame's name goes into the Source
// of the error object.
TEST_F(MethodFrameTest, ForeignErrorCheckedWithALocationGetsTwoLines) {
    EXPECT_HR(E_FAIL, CallFailingHost(OLESTR("X")));
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "X");
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

// X returns with two lines and the check in Y adds a third on top. Only the outermost frame is
// named, in Source; the line that X added does not carry its name.
TEST_F(MethodFrameTest, EveryCallerCheckingWithALocationAddsOneLine) {
    HRESULT hr = RunInFrame(OLESTR("Y"), 1, TQ_HERE, [](TQComException& record) {
        CheckResult(record, CallFailingHost(OLESTR("X")), TQ_HERE);
    });
    EXPECT_HR(E_FAIL, hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "Y");
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

// The raise writes the !!!! line and the frame then writes the line with the location. That
// location, frame.cpp(9), is the one handed to RunInFrame. Catching the exception of its own
// record adds nothing to the chain, so one raise stays one line.
TEST_F(MethodFrameTest, OwnRaiseIsCaughtWithoutAnotherLine) {
    HRESULT hr = RunInFrame(OLESTR("TQXMLFileReader::Open"), 0,
                            SourceLocation{OLESTR("frame.cpp"), 9}, [](TQComException& record) {
                                RaiseCode(record, E_INVALIDARG, OLESTR("No filename provided"));
                            });
    EXPECT_HR(E_INVALIDARG, hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "TQXMLFileReader::Open");
    EXPECT_EQ(current.Description, "<TQError Desc=\"No filename provided\" HR=\"E_INVALIDARG\" />");
    EXPECT_EQ(sink_.Text(),
              "&TQCE& !!!! <TQError Desc=\"No filename provided\" HR=\"E_INVALIDARG\" />\n"
              "frame.cpp(9) : ~~~~ Caught TQComException ~~~~\n");
}

TEST_F(MethodFrameTest, NamedFrameTracesItsEntryAtItsLevel) {
    // A line is written when its level is above the threshold, so -1 lets even level 0 through.
    // The frame without a name writes nothing although its level is 5.
    Tracer::Instance().SetThreshold(-1);
    RunInFrame(OLESTR("TQMigrationSvcs::MapClass"), 1, TQ_HERE, [](TQComException&) {});
    RunInFrame(OLESTR("TQXMLFileReader::Open"), 0, TQ_HERE, [](TQComException&) {});
    RunInFrame(nullptr, 5, TQ_HERE, [](TQComException&) {});
    // The tracer is shared by the whole process. With the threshold left at -1, later tests would
    // find entry lines in their sinks.
    Tracer::Instance().SetThreshold(Tracer::kInitialThreshold);
    EXPECT_EQ(sink_.Text(),
              "&TQCE& >>>> Enter TQMigrationSvcs::MapClass()\n"
              "&TQCE& >>>> Enter TQXMLFileReader::Open()\n");
}

// The message replaces the words of the new top line only. The two lines that came up from X keep
// theirs, so the original cause can still be read at the bottom.
TEST_F(MethodFrameTest, CheckWithAMessageGivesTheLineItsOwnWords) {
    HRESULT hr = RunInFrame(OLESTR("Log"), 1, TQ_HERE, [](TQComException& record) {
        CheckResult(record, CallFailingHost(OLESTR("X")), TQ_HERE,
                    OptionalMessage(OLESTR("Unable to open log file")));
    });
    EXPECT_HR(E_FAIL, hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "Log");
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Unable to open log file\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

// PassResultThrough raises the code without a line, and a frame without a name adds none either.
// The callee's two lines arrive unchanged and Source still reads X, as if this frame were not
// there.
TEST_F(MethodFrameTest, NamelessFramePassesACalleesChainThroughUnchanged) {
    HRESULT hr = RunInFrame(nullptr, 0, TQ_HERE, [](TQComException& record) {
        PassResultThrough(record, CallFailingHost(OLESTR("X")));
    });
    EXPECT_HR(E_FAIL, hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "X");
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

// The result of the inner call is dropped, but its error object stays current, and the raise
// chains onto whatever it finds there: one new line over the two that Inner left. Code that
// swallows a failure on purpose has to clear the current error before it raises something
// unrelated.
TEST_F(MethodFrameTest, RaiseOverAFoundChainAddsExactlyOneLine) {
    HRESULT hr = RunInFrame(OLESTR("Outer"), 1, TQ_HERE, [](TQComException& record) {
        CallFailingHost(OLESTR("Inner"));  // leaves its chain current
        RaiseCode(record, E_UNEXPECTED, OLESTR("Outer failed"));
    });
    EXPECT_HR(E_UNEXPECTED, hr);
    EXPECT_EQ(TakeCurrentError().Description,
              "<TQError Desc=\"Outer failed\" HR=\"E_UNEXPECTED\" />\r\n"
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

// The frame tells its own record from another. The raise on inner writes the first line; the frame
// then takes the foreign record over and adds a layer under its own name, which repeats the text
// and the code. That gives two lines from a single raise.
TEST_F(MethodFrameTest, ExceptionOfAnotherRecordIsAdoptedWithTheFramesLayer) {
    HRESULT hr = RunInFrame(OLESTR("Parse"), 1, TQ_HERE, [](TQComException&) {
        TQComException inner;  // a helper without a frame of its own
        RaiseCode(inner, static_cast<HRESULT>(0x80040200), OLESTR("Syntax error"));
    });
    EXPECT_HR(static_cast<HRESULT>(0x80040200), hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "Parse");
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Syntax error\" HR=\"0x80040200\" />\r\n"
              "<TQError Desc=\"Syntax error\" HR=\"0x80040200\" />");
}

// RaiseCodeAt takes the text as it stands. The message is full of things a formatter would act on:
// %ls and %d have no arguments here, and even the "% s" in "100% sure" has the shape of a
// conversion.
TEST_F(MethodFrameTest, FinishedMessageIsNeverReadAsAFormat) {
    HRESULT hr = RunInFrame(OLESTR("Parse"), 1, TQ_HERE, [](TQComException& record) {
        RaiseCodeAt(record, TQ_HERE, static_cast<HRESULT>(0x80040200),
                    OLESTR("Unexpected '%ls%d' in rev2, 100% sure"));
    });
    EXPECT_HR(static_cast<HRESULT>(0x80040200), hr);
    EXPECT_EQ(TakeCurrentError().Description,
              "<TQError Desc=\"Unexpected '%ls%d' in rev2, 100% sure\" HR=\"0x80040200\" />");
}

// RaiseCode formats its message, in contrast to RaiseCodeAt. ERROR_FILE_NOT_FOUND is 2, so the
// code becomes 0x80070002, which is written in hexadecimal where E_FAIL is written by name.
TEST_F(MethodFrameTest, FormattedMessageTakesItsArguments) {
    RunInFrame(OLESTR("TQXMLFileReader::Open"), 0, TQ_HERE, [](TQComException& record) {
        RaiseCode(record, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                  OLESTR("Unable to open file %ls"), OLESTR("maps/load.txt"));
    });
    EXPECT_EQ(TakeCurrentError().Description,
              "<TQError Desc=\"Unable to open file maps/load.txt\" HR=\"0x80070002\" />");
}

TEST_F(MethodFrameTest, NullOutArgumentGivesOneLineNamingTheMethod) {
    // This error must vanish: CheckPointer starts afresh instead of chaining, which is why a
    // single line is expected below.
    SetForeignError(OLESTR("An earlier error that must not be chained"), OLESTR("Elsewhere"));
    HRESULT hr = RunInFrame(OLESTR("TQMigrationSvcs::get_ScriptNames"), 1, TQ_HERE,
                            [](TQComException& record) {
                                SAFEARRAY** missing = nullptr;
                                CheckPointer(record, missing);
                                // Reached only if CheckPointer comes back, since for a null
                                // pointer it has to leave the body by an exception.
                                ADD_FAILURE() << "CheckPointer returned for a null pointer";
                            });
    EXPECT_HR(E_POINTER, hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "TQMigrationSvcs::get_ScriptNames");
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Invalid pointer passed to method TQMigrationSvcs::get_ScriptNames\" "
              "Src=\"TQMigrationSvcs::get_ScriptNames\" HR=\"E_POINTER\" />");
}

// Without a name there is no method to put into the text, so the system's words for E_POINTER
// stand in, and the line has no Src.
TEST_F(MethodFrameTest, NullOutArgumentInANamelessFrameUsesTheSystemMessage) {
    HRESULT hr = RunInFrame(nullptr, 0, TQ_HERE,
                            [](TQComException& record) { CheckPointer(record, nullptr); });
    EXPECT_HR(E_POINTER, hr);
    EXPECT_EQ(
        TakeCurrentError().Description,
        "<TQError Desc=\"" + tq::test::U8(SystemMessage(E_POINTER)) + "\" HR=\"E_POINTER\" />");
}

// What the body stores in record.Result is what RunInFrame returns. S_FALSE has to survive as it
// is, because callers tell it from S_OK.
TEST_F(MethodFrameTest, SetPointerPassesAndSuccessKeepsTheBodysResult) {
    int value = 0;
    HRESULT hr = RunInFrame(OLESTR("Op"), 1, TQ_HERE, [&value](TQComException& record) {
        CheckPointer(record, &value);
        record.Result = S_FALSE;
    });
    EXPECT_HR(S_FALSE, hr);
    EXPECT_FALSE(TakeCurrentError().Present);
}

TEST_F(MethodFrameTest, OtherExceptionsBecomeCodesWithoutALine) {
    struct Case {
        const char* Name;
        // The throwing code is kept as a plain function pointer, which a lambda converts to only
        // as long as it captures nothing.
        void (*Throw)();
        HRESULT Expected;
    };
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"runtime_error", [] { throw std::runtime_error("boom"); }, E_FAIL},
        {"int", [] { throw 7; }, E_FAIL},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        sink_.Clear();
        // Set anew in each round because TakeCurrentError() below removes it. The frame maps these
        // exceptions to a code alone, so the error that was current before must still be there,
        // word for word.
        SetForeignError(OLESTR("left as it was"), OLESTR("Before"));
        HRESULT hr = RunInFrame(OLESTR("Op"), 1, SourceLocation{OLESTR("op.cpp"), 3},
                                [&test_case](TQComException&) { test_case.Throw(); });
        EXPECT_HR(test_case.Expected, hr);
        // Only this line appears: the entry at level 1 is held back by the initial threshold, and
        // no !!!! line is written as there is no error line to show.
        EXPECT_EQ(sink_.Text(), "op.cpp(3) : !!!! Unhandled Exception !!!!\n");
        tq::test::ErrorSnapshot current = TakeCurrentError();
        EXPECT_EQ(current.Description, "left as it was");
    }
}

// The exception carries just a code, so the system's text is used. It counts as coming from
// elsewhere and gets two lines: one for the error itself and one for the frame that caught it.
// Both read the same here.
TEST_F(MethodFrameTest, ComErrorIsLayeredWithItsCode) {
    HRESULT hr = RunInFrame(OLESTR("Op"), 1, TQ_HERE,
                            [](TQComException&) { throw _com_error(E_ACCESSDENIED); });
    EXPECT_HR(E_ACCESSDENIED, hr);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "Op");
    std::string line = "<TQError Desc=\"" + tq::test::U8(SystemMessage(E_ACCESSDENIED)) +
                       "\" HR=\"E_ACCESSDENIED\" />";
    EXPECT_EQ(current.Description, line + "\r\n" + line);
}

}  // namespace

}  // namespace tq
