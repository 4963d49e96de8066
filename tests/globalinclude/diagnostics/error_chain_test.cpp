// Tests of the error chain texts: code names, Desc extraction, system messages, foreign errors.
#include <gtest/gtest.h>

#include <tqplatform/implements.h>

#include "diagnostics/method_frame.h"
#include "tracer_fixture.h"

namespace tq {

namespace {

using tq::test::Hex;
using tq::test::TakeCurrentError;
using tq::test::U8;

TEST(CodeTextTest, NamesTheCommonCodesAndWritesOthersInLowerCaseHex) {
    // The code is unsigned because values from 0x80000000 on do not fit the signed HRESULT without
    // a cast, and the braces of the table do not allow that narrowing.
    struct Case {
        ULONG Code;
        const char* Expected;
    };
    // Being a Win32 code does not give a name: 0x80070005 has one, 0x80070002 is written as a
    // number. Numbers are not padded, so zero is 0x0, and the last entry shows the lower case.
    const Case cases[] = {
        {0x80004001, "E_NOTIMPL"},
        {0x80004002, "E_NOINTERFACE"},
        {0x80004003, "E_POINTER"},
        {0x80004005, "E_FAIL"},
        {0x8000FFFF, "E_UNEXPECTED"},
        {0x80070005, "E_ACCESSDENIED"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80070057, "E_INVALIDARG"},
        {0x80040200, "0x80040200"},
        {0x80070002, "0x80070002"},
        {0x0, "0x0"},
        {0x1, "0x1"},
        {0x8002000B, "0x8002000b"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Expected);
        EXPECT_EQ(U8(CodeText(static_cast<HRESULT>(test_case.Code))), test_case.Expected);
    }
}

TEST(DescOfTest, ReadsTheDescOfTheFirstLineOnly) {
    struct Case {
        const OLECHAR* Text;
        const char* Expected;
    };
    // A null text is valid input and gives an empty result. A text that does not begin with the
    // whole tag is returned as it is, so "<TQErr" counts as a plain description, while a line that
    // has the tag but no readable Desc gives an empty text.
    const Case cases[] = {
        {nullptr, ""},
        {OLESTR(""), ""},
        {OLESTR("Class not found"), "Class not found"},
        {OLESTR("<TQErr"), "<TQErr"},
        {OLESTR("<TQError Desc=\"File not opened\" HR=\"E_FAIL\" />"), "File not opened"},
        {OLESTR("<tqerror desc=\"lower case\" />"), "lower case"},
        {OLESTR("<TQError Src=\"S\" Desc=\"after src\" HR=\"E_FAIL\" />"), "after src"},
        {OLESTR("<TQError  \t Desc=\"extra blanks\" />"), "extra blanks"},
        {OLESTR("<TQError Desc=\"unterminated"), "unterminated"},
        {OLESTR("<TQError Desc=\"\" HR=\"E_FAIL\" />"), ""},
        {OLESTR("<TQError HR=\"E_FAIL\" />\r\n<TQError Desc=\"second line\" HR=\"E_FAIL\" />"), ""},
        {OLESTR("<TQError Desc=\"first\" HR=\"E_FAIL\" />\r\n<TQError Desc=\"second\" />"),
         "first"},
        {OLESTR("<TQError Description=\"not desc\" />"), ""},
        {OLESTR("<TQError no equals sign"), ""},
        {OLESTR("<TQError Desc=\"first\" Desc=\"second\" />"), "first"},
        // The reading goes on past a line's "/>": a Desc that is not a later line's first
        // attribute is found there.
        {OLESTR("<TQError HR=\"E_FAIL\" />\r\n<TQError Src=\"S\" Desc=\"later\" />"), "later"},
        {OLESTR("<TQError />Desc=\"after the close\""), "after the close"},
        {OLESTR("<TQError <TQError Desc=\"twice opened\" />"), "twice opened"},
        // A LF is skipped like a blank; a CR, or a tab after "<TQError", belongs to the name.
        {OLESTR("<TQError \n Desc=\"after a line feed\""), "after a line feed"},
        {OLESTR("<TQError \r Desc=\"after a carriage return\""), ""},
        {OLESTR("<TQError\tDesc=\"tab\""), ""},
        {OLESTR("<TQErrorDesc=\"x\""), ""},
        {OLESTR("<TQError Desc = \"spaced\" />"), ""},
        {OLESTR("<TQError Desc="), ""},
        // The character after "=" is taken for the quote; the value runs to the next '"'.
        {OLESTR("<TQError DESC='x' />"), "x' />"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Expected);
        EXPECT_EQ(U8(DescOf(test_case.Text)), test_case.Expected);
    }
}

// The case of the letters does not matter, but the position does: a single blank before the tag
// makes the text a foreign description.
TEST(ErrorChainTest, RecognisesChainsByTheirFirstEightCharacters) {
    EXPECT_TRUE(tq::IsErrorChain(OLESTR("<TQError />")));
    EXPECT_TRUE(tq::IsErrorChain(OLESTR("<tqERROR x")));
    EXPECT_FALSE(tq::IsErrorChain(OLESTR("<TQError")));  // eight characters are not enough
    EXPECT_FALSE(tq::IsErrorChain(OLESTR(" <TQError />")));
    EXPECT_FALSE(tq::IsErrorChain(OLESTR("Class not found")));
}

TEST(SystemMessageTest, GivesTheSystemTextWithoutItsLineEnd) {
    // These are codes for which the system has a text of its own; the last check in the loop makes
    // sure that the fallback wording was not used for them.
    for (HRESULT code :
         {E_FAIL, E_OUTOFMEMORY, E_INVALIDARG, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}) {
        SCOPED_TRACE(Hex(code));
        OleString text = SystemMessage(code);
        // Asserted, because back() on an empty text is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), OLESTR('\n'));
        EXPECT_NE(text.back(), OLESTR('\r'));
        EXPECT_EQ(U8(text).find("Unknown error"), std::string::npos);
    }
}

TEST(SystemMessageTest, UnknownCodesGetTheUnknownErrorText) {
    // The digits are in upper case here, unlike those of CodeText, so an error line without any
    // other message shows the same code in both forms.
    EXPECT_EQ(U8(SystemMessage(static_cast<HRESULT>(0xA0BC1234))), "Unknown error 0xA0BC1234");
}

// The traced fixture supplies sink_, which holds the trace text that the location test reads.
class ErrorLayerTest : public tq::test::TracedTest {};

TEST_F(ErrorLayerTest, PlainForeignDescriptionIsRenderedBelowTheNewLine) {
    tq::test::SetForeignError(OLESTR("Class not found"), OLESTR("Host"));
    TQComException record;
    record.Source = OLESTR("X");
    record.Result = E_FAIL;
    // The null location traces no place, the code 0 leaves the failure already in the record, and
    // the missing message lets the new line take its Desc from the cause.
    AddErrorLayer(record, nullptr, 0, std::nullopt);
    EXPECT_HR(E_FAIL, record.Result);
    // AddErrorLayer also makes the result the thread's current error, under the record's own
    // source X; the foreign source Host stays only in the lower line.
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Source, "X");
    // The newest layer comes first, and the error it was built on follows after a line break.
    EXPECT_EQ(current.Description,
              "<TQError Desc=\"Class not found\" HR=\"E_FAIL\" />\r\n"
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

// "Too bad" has seven characters, fewer than the opening of a chain line. It is appended as it
// stands, without Src or HR, whereas the longer text in the test above was rendered as a line.
TEST_F(ErrorLayerTest, ShortForeignDescriptionIsChainedUnchanged) {
    tq::test::SetForeignError(OLESTR("Too bad"), OLESTR("Host"));
    TQComException record;
    // The record holds no failure yet, so the code passed in becomes its Result and appears in the
    // new line.
    AddErrorLayer(record, nullptr, E_ACCESSDENIED, std::nullopt);
    EXPECT_HR(E_ACCESSDENIED, record.Result);
    EXPECT_EQ(U8(tq::DescriptionOf(record.ErrorInfo.Get())),
              "<TQError Desc=\"Too bad\" HR=\"E_ACCESSDENIED\" />\r\nToo bad");
}

TEST_F(ErrorLayerTest, MessageWithoutCauseMakesOneLine) {
    TQComException record;
    // No foreign error is set and the record has none, so there is no lower line.
    AddErrorLayer(record, nullptr, E_FAIL, OLESTR("File not opened"));
    EXPECT_EQ(U8(tq::DescriptionOf(record.ErrorInfo.Get())),
              "<TQError Desc=\"File not opened\" HR=\"E_FAIL\" />");
    // The record's Source was left empty, and the current error says so rather than getting a
    // made-up one.
    EXPECT_EQ(TakeCurrentError().Source, "");
}

TEST_F(ErrorLayerTest, ActivityAppearsInTheLineAndInTheFallbackMessage) {
    TQComException record;
    record.Activity = OLESTR("reading");
    // With neither a message nor a cause, Desc is composed of the activity and the system's text
    // for the code. That text has the code in upper case, HR in lower case.
    AddErrorLayer(record, nullptr, static_cast<HRESULT>(0xA0BC1234), std::nullopt);
    EXPECT_EQ(U8(tq::DescriptionOf(record.ErrorInfo.Get())),
              "<TQError Desc=\"Error while reading (Unknown error 0xA0BC1234)\" "
              "Activity=\"reading\" HR=\"0xa0bc1234\" />");
}

TEST_F(ErrorLayerTest, NonFailureCodeAddsNoLine) {
    TQComException record;
    // S_FALSE is a success code, so even the message given is dropped: the record stays without an
    // error object and no current error is set.
    AddErrorLayer(record, nullptr, S_FALSE, OLESTR("ignored"));
    EXPECT_HR(S_OK, record.Result);
    EXPECT_FALSE(record.ErrorInfo);
    EXPECT_FALSE(TakeCurrentError().Present);
}

// A value runs to the next double quote when DescOf reads it back, so a quote inside it would cut
// it short; apostrophes keep the whole text readable.
TEST_F(ErrorLayerTest, QuotesInValuesBecomeApostrophes) {
    TQComException record;
    record.Activity = OLESTR("the \"x\" step");
    AddErrorLayer(record, nullptr, E_FAIL, OLESTR("Unexpected \"}\""));
    EXPECT_EQ(U8(tq::DescriptionOf(record.ErrorInfo.Get())),
              "<TQError Desc=\"Unexpected '}'\" Activity=\"the 'x' step\" HR=\"E_FAIL\" />");
}

TEST_F(ErrorLayerTest, LocationIsTracedWithTheErrorLine) {
    TQComException record;
    SourceLocation where{OLESTR("x.cpp"), 12};
    // A location adds a line with file and number to the trace ahead of the error line, but it
    // does not become part of the error line itself.
    AddErrorLayer(record, &where, E_FAIL, OLESTR("m"));
    EXPECT_EQ(sink_.Text(),
              "x.cpp(12) : !!!! TQComException Error !!!!\n"
              "&TQCE& !!!! <TQError Desc=\"m\" HR=\"E_FAIL\" />\n");
}

// A foreign error object that also answers the OLE DB error-records interface.
class ForeignRecords final : public tq::Implements<ForeignRecords, IErrorInfo, IErrorRecords> {
  public:
    // One record's answers: GetBasicErrorInfo gives out the code and the interface, GetErrorInfo
    // the two texts. The texts are held as pointers only, so they must outlive the object, as
    // literals do.
    struct Entry {
        HRESULT Code;
        IID Interface;
        const OLECHAR* Description;
        const OLECHAR* Source;
    };
    explicit ForeignRecords(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override {
        *source = SysAllocString(OLESTR("Provider"));
        return S_OK;
    }
    // This text must not turn up in the rendered result; the test below expects the lines of the
    // records in its place.
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
        *description = SysAllocString(OLESTR("Top-level provider description"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override {
        *file = nullptr;
        // A null BSTR stands for an empty string in COM, so there is nothing to allocate or free.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
        *context = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddErrorRecord(ERRORINFO*, DWORD, DISPPARAMS*, IUnknown*,
                                             DWORD) override {
        // Rendering has no reason to change the foreign object, so a call here fails the test
        // instead of passing unseen behind the error code.
        ADD_FAILURE() << "unexpected AddErrorRecord";
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetBasicErrorInfo(ULONG index, ERRORINFO* info) override {
        // Indexes start at 0, so the number of entries is already out of range. GetErrorInfo below
        // keeps the same bound, and both agree with GetRecordCount.
        if (index >= entries_.size()) {
            return DISP_E_BADINDEX;
        }
        *info = ERRORINFO{entries_[index].Code, 0, GUID_NULL, entries_[index].Interface, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCustomErrorObject(ULONG, REFIID, IUnknown**) override {
        ADD_FAILURE() << "unexpected GetCustomErrorObject";
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetErrorInfo(ULONG index, LCID, IErrorInfo** info) override {
        if (index >= entries_.size()) {
            return DISP_E_BADINDEX;
        }
        // Builds a new error object for each call, so the caller can keep it independently of this
        // one.
        ComPtr<ICreateErrorInfo> creator;
        CreateErrorInfo(creator.Put());
        // Local copies, because the setters take a pointer to non-const text.
        OleString description = entries_[index].Description;
        OleString source = entries_[index].Source;
        creator->SetDescription(description.data());
        creator->SetSource(source.data());
        // The query adds the reference that the caller receives; the one held by creator is
        // released on return.
        return creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info));
    }
    HRESULT STDMETHODCALLTYPE GetErrorParameters(ULONG, DISPPARAMS*) override {
        ADD_FAILURE() << "unexpected GetErrorParameters";
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRecordCount(ULONG* count) override {
        *count = static_cast<ULONG>(entries_.size());
        return S_OK;
    }

  private:
    std::vector<Entry> entries_;
};

TEST_F(ErrorLayerTest, ErrorRecordsOfAForeignErrorBecomeOneLineEach) {
    // Its text form appears in the second line of the expected result, so the two must be changed
    // together.
    const IID kInterface = {
        0x0C733A63, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
    // The first entry has both texts. The second has neither, so its line leaves out Desc and
    // names the interface as its source.
    auto foreign = tq::MakeObject<ForeignRecords>(std::vector<ForeignRecords::Entry>{
        {static_cast<HRESULT>(0x80040E14), kInterface, OLESTR("Syntax error in query"),
         OLESTR("Engine")},
        {static_cast<HRESULT>(0x80040E37), kInterface, OLESTR(""), OLESTR("")},
    });
    TQComException record;
    record.Result = static_cast<HRESULT>(0x80040E14);
    // The object implements two interfaces; the cast selects the IErrorInfo side, which is what
    // the record stores. The records are then reached from there.
    record.ErrorInfo = ComPtr<IErrorInfo>(static_cast<IErrorInfo*>(foreign.Get()));
    OleString rendered = RenderErrorInfo(record);
    const std::string expected =
        "<TQError Desc=\"Syntax error in query\" Src=\"Engine\" HR=\"0x80040e14\" />\r\n"
        "<TQError Src=\"OLEDB Interface::{0C733A63-2A1C-11CE-ADE5-00AA0044773D}\" "
        "HR=\"0x80040e37\" />";
    EXPECT_EQ(U8(rendered), expected);
    tq::test::ErrorSnapshot current = TakeCurrentError();
    EXPECT_EQ(current.Description, expected);
    // The source of the current error comes from the foreign object's GetSource, not from Engine,
    // which belongs to a single record.
    EXPECT_EQ(current.Source, "Provider");
}

TEST_F(ErrorLayerTest, RenderingNeedsAFailure) {
    tq::test::SetForeignError(OLESTR("Class not found"), OLESTR("Host"));
    TQComException record;
    // Fetching the error also clears it from the thread, so from here on the record holds it.
    GetErrorInfo(0, record.ErrorInfo.Put());
    // The record has an error object but still a success code, and the code decides: nothing is
    // rendered.
    EXPECT_EQ(U8(RenderErrorInfo(record)), "");
    // The same record now gives the line, which shows that the call above left its error object in
    // place.
    record.Result = E_FAIL;
    EXPECT_EQ(U8(RenderErrorInfo(record)),
              "<TQError Desc=\"Class not found\" Src=\"Host\" HR=\"E_FAIL\" />");
}

TEST_F(ErrorLayerTest, MakeErrorCurrentKeepsAChainAndRendersAnythingElse) {
    TQComException record;
    record.Result = E_FAIL;
    record.ErrorInfo.Reset();
    // Without an error object the system's text for the code becomes Desc, and the object made for
    // it is also stored in the record, where the second half of the test picks it up.
    MakeErrorCurrent(record);
    tq::test::ErrorSnapshot rendered = TakeCurrentError();
    EXPECT_EQ(rendered.Description,
              "<TQError Desc=\"" + U8(SystemMessage(E_FAIL)) + "\" HR=\"E_FAIL\" />");

    ComPtr<IErrorInfo> chain = record.ErrorInfo;
    // The record now holds a chain, so this call must pass on that very object. Rendering it again
    // would put a chain inside a Desc.
    MakeErrorCurrent(record);
    ComPtr<IErrorInfo> current;
    ASSERT_HR(S_OK, GetErrorInfo(0, current.Put()));
    // Compares the pointers, not the texts, since a copy with the same description would otherwise
    // pass.
    EXPECT_EQ(current.Get(), chain.Get());
}

}  // namespace

}  // namespace tq
