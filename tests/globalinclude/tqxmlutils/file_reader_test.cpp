// Tests of the file reader: decoding, the end of the file, lines, bytes, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <diagnostics/tqcomexception.h>

#include "file_failure.h"
#include "stream_fixture.h"

namespace tq {

namespace {

using tq::test::OlePath;
using tq::test::PathText;
using tq::test::TakeCurrentError;
using tq::test::U8;

class FileReaderTest : public tq::test::StreamTest {};

// Every unit the reader delivers, one ReadChars call each, as the lexer reads.
OleString ReadAllUnits(itqXMLFileReader* reader) {
    OleString units;
    OLECHAR unit = 0xFFFF;
    LONG read = 0;
    // A sound file ends this loop through IsEOF(), a failing one through a result other than S_OK.
    // The units read so far are returned either way, so a caller who cares has to check the reader
    // afterwards.
    while (!reader->IsEOF() && reader->ReadChars(&unit, 1, &read) == S_OK) {
        units.push_back(unit);
    }
    return units;
}

struct DecodingCase {
    const char* name;
    // A string with a length and not a C string, because UTF-16 text holds zero bytes. The cases
    // pass the length by hand: two bytes of mark and two units of two bytes make 6.
    std::string bytes;
    OleString units;
};

// A UTF-8 mark is skipped at the start only; later it is text and arrives as U+FEFF. CR LF becomes
// a single line feed while a lone CR stays, so CR CR LF gives CR and a line feed. Bad bytes give
// U+FFFD and reading goes on: E2 82 followed by b gives one U+FFFD, and the b is not swallowed. A
// character beyond U+FFFF arrives as two units.
TEST_F(FileReaderTest, DeliversTheTextAsUtf16Units) {
    // Literals are split after a hexadecimal escape where a letter like a or b follows, since the
    // compiler would read that letter as a further digit of the escape.
    const DecodingCase cases[] = {
        {"plain", "ab", OLESTR("ab")},
        {"utf8 mark skipped",
         "\xEF\xBB\xBF"
         "ab",
         OLESTR("ab")},
        {"mark later is text", "a\xEF\xBB\xBF", OLESTR("a\xFEFF")},
        {"utf16le mark",
         std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         OLESTR("ab")},
        {"utf16le CR LF",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0",
                     8),
         OLESTR("a\n")},
        {"CR LF", "a\r\nb\r\n", OLESTR("a\nb\n")},
        {"lone CR", "a\rb", OLESTR("a\rb")},
        {"CR before CR LF", "\r\r\n", OLESTR("\r\n")},
        {"two bytes", "\xC3\xA9", OLESTR("\x00E9")},
        {"three bytes", "\xE2\x82\xAC", OLESTR("\x20AC")},
        {"supplementary", "\xF0\x9F\x98\x80", OLESTR("\xD83D\xDE00")},
        {"malformed byte",
         "a\xFF"
         "b",
         OLESTR("a\xFFFD"
                "b")},
        {"truncated sequence",
         "\xE2\x82"
         "b",
         OLESTR("\xFFFD"
                "b")},
        {"empty", "", OLESTR("")},
    };
    for (const DecodingCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", test_case.bytes));
        ASSERT_TRUE(reader);
        EXPECT_EQ(U8(ReadAllUnits(reader.Get())), U8(test_case.units));
        EXPECT_TRUE(reader->IsEOF());
    }
}

// S_OK means that the units asked for were delivered. At the end the result is S_FALSE with a
// count of 0, and the caller's buffer keeps its content, so the unit must not be used without a
// look at the result.
TEST_F(FileReaderTest, ReadCharsAtTheEndLeavesTheBufferAsItWas) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "a"));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->IsEOF());
    // A value that the file does not contain, so that any write to the buffer shows.
    OLECHAR unit = 0xFFFF;
    LONG read = -1;
    EXPECT_HR(S_OK, reader->ReadChars(&unit, 1, &read));
    EXPECT_EQ(unit, OLESTR('a'));
    EXPECT_EQ(read, 1);

    // Set back, because the 'a' from the first call would hide whether the second call wrote
    // anything.
    unit = 0xFFFF;
    EXPECT_HR(S_FALSE, reader->ReadChars(&unit, 1, &read));
    EXPECT_EQ(unit, 0xFFFF);
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(reader->IsEOF());
}

// S_FALSE does not mean that nothing came: two of three units were delivered. A caller has to take
// the count from the last argument and not drop the data because of the result.
TEST_F(FileReaderTest, ReadCharsReportsAShortReadAndTouchesOnlyWhatItRead) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "ab"));
    ASSERT_TRUE(reader);
    OLECHAR units[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    LONG read = 0;
    EXPECT_HR(S_FALSE, reader->ReadChars(units, 3, &read));
    EXPECT_EQ(read, 2);
    EXPECT_EQ(U8(OleStringView(units, 2)), "ab");
    EXPECT_EQ(units[2], 0xFFFF);
}

// With a count of 0 the buffer may be null. The count still goes from 7 to 0, and the following
// read shows that no unit was used up.
TEST_F(FileReaderTest, ReadCharsOfNothingSucceedsWithoutReading) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "a"));
    ASSERT_TRUE(reader);
    LONG read = 7;
    EXPECT_HR(S_OK, reader->ReadChars(nullptr, 0, &read));
    EXPECT_EQ(read, 0);
    EXPECT_EQ(U8(ReadAllUnits(reader.Get())), "a");
}

TEST_F(FileReaderTest, OperationsOnAClosedReaderFailWithFileNotOpened) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "a\n"));
    ASSERT_TRUE(reader);
    EXPECT_HR(S_OK, reader->Close());
    // Closing again is no error, so a caller may close without knowing the reader's state.
    EXPECT_HR(S_OK, reader->Close());
    EXPECT_TRUE(reader->IsEOF());

    const std::string not_opened = "<TQError Desc=\"File not opened\" HR=\"E_FAIL\" />";
    OLECHAR units[4] = {};
    LONG read = 7;
    EXPECT_HR(E_FAIL, reader->ReadChars(units, 1, &read));
    // The count is cleared on failure too, so a caller that adds it up without checking the result
    // adds nothing.
    EXPECT_EQ(read, 0);
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Description, not_opened);
    // ReadChars leaves the source empty. The same failure through the stream's Read, further down,
    // carries the method's name, so the two entry points differ in their error object and not in
    // the text.
    EXPECT_EQ(error.Source, "");

    EXPECT_HR(E_FAIL, reader->ReadLineToBuffer(units, 4));
    EXPECT_EQ(TakeCurrentError().Description, not_opened);

    ComPtr<ISequentialStream> stream = reader.As<ISequentialStream>();
    ASSERT_TRUE(stream);
    ULONG bytes = 7;
    // The size is in bytes here: 2 asks for a single unit.
    EXPECT_HR(E_FAIL, stream->Read(units, 2, &bytes));
    EXPECT_EQ(bytes, 0U);
    error = TakeCurrentError();
    EXPECT_EQ(error.Description, not_opened);
    EXPECT_EQ(error.Source, "TQXMLFileReader::Read");

    // A closed reader is at its end: reading a line is no failure.
    TextBuffer line;
    EXPECT_HR(S_FALSE, reader->ReadLine(&line));
    EXPECT_EQ(line.Length, 0);
}

struct OpenFailureCase {
    const char* name;
    const char* relative_path;
    HRESULT result;
    // The code as the error line spells it, either as a name or in hexadecimal.
    const char* code_text;
};

TEST_F(FileReaderTest, CreatingOnAPathThatCannotBeOpenedNamesThePath) {
    const OpenFailureCase cases[] = {
        {"missing file", "missing.txt", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "0x80070002"},
        {"missing folder", "missing/in.txt", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
         "0x80070003"},
    };
    for (const OpenFailureCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const std::filesystem::path path = PathOf(test_case.relative_path);
        // The out pointer starts with an address that is no reader at all. It is not dereferenced;
        // its purpose is to show that a failed creation sets it to null instead of leaving the
        // caller with the old value.
        int sentinel = 0;
        auto* reader = reinterpret_cast<itqXMLFileReader*>(&sentinel);
        EXPECT_HR(test_case.result, CreateXMLFileReader(OlePath(path).c_str(), &reader));
        EXPECT_EQ(reader, nullptr);
        tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, "TQXMLFileReader::Open");
        EXPECT_EQ(error.Description, "<TQError Desc=\"Unable to open file " + PathText(path) +
                                         "\" HR=\"" + test_case.code_text + "\" />");
    }
}

// Only a regular file is read: a device ends at once or never, and a folder is no file at all.
TEST_F(FileReaderTest, CreatingOnWhatIsNoRegularFileIsRefused) {
#if defined(_WIN32)
    const std::filesystem::path device = "NUL";
#else
    const std::filesystem::path device = "/dev/null";
#endif
    // ERROR_BAD_FILE_TYPE is 222, or DE in hexadecimal, which gives 0x800700de.
    // ERROR_ACCESS_DENIED is 5, and the resulting 0x80070005 is E_ACCESSDENIED, so that one is
    // written by its name.
    const struct {
        const char* name;
        std::filesystem::path path;
        HRESULT result;
        const char* code_text;
    } cases[] = {
        {"a device", device, HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), "0x800700de"},
        {"a folder", folder_, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "E_ACCESSDENIED"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        int sentinel = 0;
        auto* reader = reinterpret_cast<itqXMLFileReader*>(&sentinel);
        EXPECT_HR(test_case.result, CreateXMLFileReader(OlePath(test_case.path).c_str(), &reader));
        EXPECT_EQ(reader, nullptr);
        tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, "TQXMLFileReader::Open");
        EXPECT_EQ(error.Description, "<TQError Desc=\"Unable to open file " +
                                         PathText(test_case.path) + "\" HR=\"" +
                                         test_case.code_text + "\" />");
    }
}

// Open gives up the file it had before it has a new one. After a failure the reader does not fall
// back to in.txt; it behaves like a closed one, at its end and refusing to read.
TEST_F(FileReaderTest, FailedOpenLeavesTheReaderClosedAndAtItsEnd) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "abc"));
    ASSERT_TRUE(reader);
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              reader->Open(OlePath(PathOf("missing.txt")).c_str()));
    TakeCurrentError();
    EXPECT_TRUE(reader->IsEOF());
    OLECHAR unit = 0;
    // The count pointer may be null for a caller that does not want it.
    EXPECT_HR(E_FAIL, reader->ReadChars(&unit, 1, nullptr));
}

// An empty path and a null one are treated alike. Although the argument is refused, the call still
// has an effect: the file that was open is closed, as with a path that can't be opened.
TEST_F(FileReaderTest, OpenWithoutAPathClosesTheOpenFile) {
    const OLECHAR* const no_paths[] = {OLESTR(""), nullptr};
    for (const OLECHAR* no_path : no_paths) {
        SCOPED_TRACE(no_path == nullptr ? "null" : "empty");
        ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "abc"));
        ASSERT_TRUE(reader);
        EXPECT_HR(E_INVALIDARG, reader->Open(no_path));
        tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, "TQXMLFileReader::Open");
        EXPECT_EQ(error.Description,
                  "<TQError Desc=\"No filename provided\" HR=\"E_INVALIDARG\" />");
        EXPECT_TRUE(reader->IsEOF());
        OLECHAR unit = 0;
        EXPECT_HR(E_FAIL, reader->ReadChars(&unit, 1, nullptr));
        // An error left current would be chained below the next one.
        TakeCurrentError();
    }
}

// The path is a good one, so the failure comes from the missing out place alone. The text is the
// system's own for E_POINTER, as no method name is put into it.
TEST_F(FileReaderTest, CreatingWithoutAnOutPlaceFailsWithEPointer) {
    const std::filesystem::path path = MakeFile("in.txt", "a");
    EXPECT_HR(E_POINTER, CreateXMLFileReader(OlePath(path).c_str(), nullptr));
    EXPECT_EQ(TakeCurrentError().Description,
              "<TQError Desc=\"" + U8(SystemMessage(E_POINTER)) + "\" HR=\"E_POINTER\" />");
}

TEST_F(FileReaderTest, CreatedReaderHoldsOneReference) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "a"));
    ASSERT_TRUE(reader);
    // AddRef returns the new count, so 2 means that creation left exactly one reference, held by
    // the ComPtr. The Release below takes the extra one back, and the ComPtr gives up the last.
    EXPECT_EQ(reader->AddRef(), 2U);
    EXPECT_EQ(reader->Release(), 1U);
}

TEST_F(FileReaderTest, AnswersForItsReaderAndStreamInterfacesOnly) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "a"));
    ASSERT_TRUE(reader);
    void* answer = nullptr;
    EXPECT_HR(S_OK, reader->QueryInterface(IID_itqXMLFileReader, &answer));
    EXPECT_EQ(answer, reader.Get());
    // QueryInterface added a reference for the raw pointer, which has to be given back by hand.
    // The stream below sits in a ComPtr, which releases its own.
    static_cast<IUnknown*>(answer)->Release();

    ComPtr<ISequentialStream> stream;
    EXPECT_HR(S_OK, reader->QueryInterface(IID_ISequentialStream, stream.PutVoid()));
    EXPECT_TRUE(stream);
    // The two interfaces have different addresses within one object. Casting one pointer to the
    // other type through void would call into the wrong table; the way across is QueryInterface or
    // As().
    EXPECT_NE(static_cast<void*>(stream.Get()), static_cast<void*>(reader.Get()));

    const IID* const refused[] = {&IID_itqXMLFileWriter, &IID_itqXMLWriter, &IID_IDispatch};
    for (const IID* iid : refused) {
        // Starts as a valid pointer so that a refusal has something to clear. The caller can then
        // test the pointer alone.
        answer = reader.Get();
        EXPECT_HR(E_NOINTERFACE, reader->QueryInterface(*iid, &answer));
        EXPECT_EQ(answer, nullptr);
    }
}

struct LineStep {
    HRESULT result;
    const char* text;
};

struct LineCase {
    const char* name;
    const char* content;
    // In units, with the terminator counted: 3 leaves room for two units of text.
    LONG capacity;
    // The steps run in order on one reader and one buffer, so each begins with what the step
    // before it left.
    std::vector<LineStep> steps;
};

// S_OK means that the line feed was reached, S_FALSE that the text stopped short of it, because
// the buffer was full or the file ended. With a capacity of 3, "abcd" and its line feed come in
// three calls: ab, cd, and the line feed alone. A caller joins the pieces until S_OK.
TEST_F(FileReaderTest, ReadLineToBufferStopsAfterTheLineFeedOrWhenFull) {
    const LineCase cases[] = {
        {"lines", "ab\r\ncd", 10, {{S_OK, "ab\n"}, {S_FALSE, "cd"}, {S_FALSE, "cd"}}},
        {"line longer than the buffer",
         "abcd\n",
         3,
         {{S_FALSE, "ab"}, {S_FALSE, "cd"}, {S_OK, "\n"}}},
        {"line that fills the buffer", "ab\n", 4, {{S_OK, "ab\n"}, {S_FALSE, "ab\n"}}},
        {"empty file", "", 4, {{S_FALSE, "old"}}},
    };
    for (const LineCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", test_case.content));
        ASSERT_TRUE(reader);
        // Holds old text that nothing clears between the steps. At the end of the file the buffer
        // is not touched, so the empty file leaves "old" in place and a read after "cd" shows "cd"
        // again.
        OLECHAR buffer[16] = {'o', 'l', 'd', 0};
        for (const LineStep& step : test_case.steps) {
            EXPECT_HR(step.result, reader->ReadLineToBuffer(buffer, test_case.capacity));
            EXPECT_EQ(U8(buffer), step.text);
        }
    }
}

TEST_F(FileReaderTest, ReadLineGrowsAnEmptyBufferForALongLine) {
    const std::string long_line = std::string(3000, 'x') + "\n";
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", long_line + "next\n"));
    ASSERT_TRUE(reader);
    TextBuffer line;
    EXPECT_HR(S_OK, reader->ReadLine(&line));
    // The line has 3000 units and a line feed, 3001 in all, and needs 3002 with its terminator.
    // That fits into 3072, twice the 1536 that a short line gets.
    EXPECT_EQ(line.Capacity, 3072);
    EXPECT_EQ(line.Length, 3001);
    EXPECT_TRUE(line.Owned);
    EXPECT_EQ(U8(line.Text), long_line);

    EXPECT_HR(S_OK, reader->ReadLine(&line));
    // The buffer keeps its size for the short line that follows, so one TextBuffer can serve a
    // whole loop without new storage for each line.
    EXPECT_EQ(line.Capacity, 3072);
    EXPECT_EQ(U8(line.Text), "next\n");
}

// The last line counts as a line even without a line feed and gives S_OK, where ReadLineToBuffer
// answers S_FALSE for the same text. S_FALSE is thus left to mean that there is no more, and a
// loop on S_OK loses nothing. The text is then empty, not the previous line.
TEST_F(FileReaderTest, ReadLineDeliversEachLineWithItsLineFeedThenSFalse) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "ab\r\ncd"));
    ASSERT_TRUE(reader);
    TextBuffer line;
    EXPECT_HR(S_OK, reader->ReadLine(&line));
    EXPECT_EQ(line.Capacity, 1536);
    EXPECT_EQ(U8(line.Text), "ab\n");
    EXPECT_HR(S_OK, reader->ReadLine(&line));
    EXPECT_EQ(U8(line.Text), "cd");
    EXPECT_HR(S_FALSE, reader->ReadLine(&line));
    EXPECT_EQ(line.Length, 0);
    EXPECT_EQ(U8(line.Text), "");
}

// Seven units and a terminator do not fit into 4. The reader moves to storage that the TextBuffer
// owns, so from then on the text has to be read through line.Text and not through the array it
// started with.
TEST_F(FileReaderTest, ReadLineMovesOffTheOwnersStorageWhenItIsTooSmall) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "abcdef\n"));
    ASSERT_TRUE(reader);
    OLECHAR storage[4];
    TextBuffer line(storage, 4);
    EXPECT_HR(S_OK, reader->ReadLine(&line));
    EXPECT_TRUE(line.Owned);
    EXPECT_NE(line.Text, storage);
    EXPECT_EQ(line.Capacity, 1536);
    EXPECT_EQ(U8(line.Text), "abcdef\n");
}

// Sizes and counts are in bytes, so the two units take 4. A read of 0 bytes tells where the stream
// stands without using anything up: it gives S_OK while text is left and S_FALSE once the end is
// reached.
TEST_F(FileReaderTest, StreamReadDeliversUnitsAsBytes) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "ab"));
    ASSERT_TRUE(reader);
    ComPtr<ISequentialStream> stream = reader.As<ISequentialStream>();
    ASSERT_TRUE(stream);
    OLECHAR units[2] = {};
    ULONG bytes = 7;
    EXPECT_HR(S_OK, stream->Read(units, 0, &bytes));
    EXPECT_EQ(bytes, 0U);
    EXPECT_HR(S_OK, stream->Read(units, 4, &bytes));
    EXPECT_EQ(bytes, 4U);
    EXPECT_EQ(U8(OleStringView(units, 2)), "ab");
    EXPECT_HR(S_FALSE, stream->Read(units, 2, &bytes));
    EXPECT_EQ(bytes, 0U);
    EXPECT_HR(S_FALSE, stream->Read(units, 0, &bytes));
}

// This failure returns a bare code and leaves no error object, unlike a read on a closed reader.
// The count is cleared all the same.
TEST_F(FileReaderTest, StreamReadIntoNoBufferFailsWithoutErrorInformation) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "ab"));
    ASSERT_TRUE(reader);
    ComPtr<ISequentialStream> stream = reader.As<ISequentialStream>();
    ASSERT_TRUE(stream);
    ULONG bytes = 7;
    EXPECT_HR(STG_E_INVALIDPOINTER, stream->Read(nullptr, 2, &bytes));
    EXPECT_EQ(bytes, 0U);
    EXPECT_FALSE(TakeCurrentError().Present);
}

// The stream interface has to offer Write, but the reader refuses it with STG_E_ACCESSDENIED,
// 0x80030005. The error object names no source.
TEST_F(FileReaderTest, StreamWriteIsRefused) {
    ComPtr<itqXMLFileReader> reader = OpenReader(MakeFile("in.txt", "ab"));
    ASSERT_TRUE(reader);
    ComPtr<ISequentialStream> stream = reader.As<ISequentialStream>();
    ASSERT_TRUE(stream);
    ULONG bytes = 0;
    EXPECT_HR(STG_E_ACCESSDENIED, stream->Write(OLESTR("a"), 2, &bytes));
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "");
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Stream does not support read operations\" HR=\"0x80030005\" />");
}

#if !defined(_WIN32)
// A read error is no end of the file: each way of reading delivers what came before it, then
// fails with the system's code, and so does every read after it; the file stays open.
TEST_F(FileReaderTest, AReadErrorFailsEveryReadFromItOn) {
    struct Case {
        const char* Name;
        // One read; the number of units it delivered goes to `units`.
        std::function<HRESULT(itqXMLFileReader*, std::size_t& units)> Read;
    };
    const Case cases[] = {
        {"ReadChars",
         [](itqXMLFileReader* reader, std::size_t& units) {
             OLECHAR buffer[1000];
             LONG read = 0;
             HRESULT hr = reader->ReadChars(buffer, 1000, &read);
             units = static_cast<std::size_t>(read);
             return hr;
         }},
        {"ReadLineToBuffer",
         [](itqXMLFileReader* reader, std::size_t& units) {
             // Cleared first because a call that delivers nothing leaves the buffer as it was, and
             // counting up to a terminator would then run over whatever the array held.
             OLECHAR buffer[1000] = {};
             HRESULT hr = reader->ReadLineToBuffer(buffer, 1000);
             // This method has no count argument, so the number of units is found from the
             // terminator.
             units = std::char_traits<OLECHAR>::length(buffer);
             return hr;
         }},
        {"ReadLine",
         [](itqXMLFileReader* reader, std::size_t& units) {
             TextBuffer line;
             HRESULT hr = reader->ReadLine(&line);
             units = static_cast<std::size_t>(line.Length);
             return hr;
         }},
        {"Read",
         [](itqXMLFileReader* reader, std::size_t& units) {
             OLECHAR buffer[1000];
             ULONG bytes = 0;
             ComPtr<ISequentialStream> stream =
                 ComPtr<itqXMLFileReader>(reader).As<ISequentialStream>();
             HRESULT hr = stream->Read(buffer, sizeof buffer, &bytes);
             // The stream counts bytes; dividing makes the result comparable with the other three
             // ways of reading.
             units = bytes / sizeof(OLECHAR);
             return hr;
         }},
    };
    // More than one block of the file's buffer, in lines of 100: the first read of the
    // contents succeeds, the second fails.
    std::string content;
    // Lines of 100 bytes, so the loop stops at exactly 1000 lines. That is well over 65536 bytes,
    // which makes a second read of the system necessary.
    while (content.size() < 100000) {
        content += std::string(99, 'x') + "\n";
    }
    const std::filesystem::path path = MakeFile("in.txt", content);
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        // Lets one read through and fails the next with EIO. It has to stand before the reader is
        // opened so that the first read is counted, and a new one in each round starts the count
        // again.
        tq::test::FileFailureScope failing(tq::test::FileCall::Read, 1, EIO);
        ComPtr<itqXMLFileReader> reader = OpenReader(path);
        ASSERT_TRUE(reader);
        std::size_t delivered = 0;
        HRESULT hr = S_OK;
        // The limit ends the test if the failure does not come. Even the ways that take a line at
        // a time need no more than about 1000 calls.
        for (int reads = 0; reads < 10000 && hr == S_OK; ++reads) {
            std::size_t units = 0;
            hr = test_case.Read(reader.Get(), units);
            // Added for the failing call as well, since units that came before the error may be
            // delivered by it.
            delivered += units;
        }
        EXPECT_TRUE(failing.Happened());
        EXPECT_HR(HRESULT_FROM_WIN32(ERROR_IO_DEVICE), hr);
        EXPECT_NE(TakeCurrentError().Description.find("Can't read from file"), std::string::npos);
        // What the first read of the contents brought is all delivered, nothing of the rest.
        EXPECT_GT(delivered, 0U);
        EXPECT_LT(delivered, content.size());
        // IsEOF() is true after a read error too, so it can't tell a complete file from a broken
        // one. Only the result of the read does that.
        EXPECT_TRUE(reader->IsEOF());
        std::size_t units = 0;
        // The error stays with the reader: asking again gives the same code and no units, not a
        // new attempt that might skip part of the file.
        EXPECT_HR(HRESULT_FROM_WIN32(ERROR_IO_DEVICE), test_case.Read(reader.Get(), units));
        EXPECT_EQ(units, 0U);
        TakeCurrentError();
        EXPECT_HR(S_OK, reader->Close());
    }
}

// Reading what is available gives the units that reading one at a time gives, and asks the
// system for more of the file only in a call that has delivered nothing yet, so that a read
// error comes where the reader of single units meets it: after the same units, and only when
// the caller asks for the next one. The file's buffer is 64 KiB; each case puts something at
// its end.
TEST_F(FileReaderTest, ReadingWhatIsAvailableReadsTheSystemWhereSingleUnitsDo) {
    constexpr std::size_t kFileBuffer = std::size_t{64} * 1024;
    struct Case {
        const char* Name;
        std::string AtTheEnd;  // ends at the buffer's last byte, or runs over it
    };
    const Case cases[] = {
        {"plain text", "abcd"},
        {"a CR LF over the end", "abc\r\n"},
        {"a CR as the last byte", "abc\r"},
        {"a three-byte sequence over the end", "a\xE2\x82\xAC"},
        {"a four-byte sequence over the end", "a\xF0\x9F\x98\x80"},
        {"a sequence cut short by the end", "a\xE2\x82"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        // 65536 - 2 = 65534 filler bytes, so the case's own text starts two bytes before the 64
        // KiB mark. In the three-byte case the 'a' is at offset 65534, E2 at 65535, and the two
        // bytes that complete the character lie beyond the mark.
        std::string content(kFileBuffer - 2, 'x');
        content += test_case.AtTheEnd;
        // Follows the case directly and takes part in it. A CR at its end becomes CR CR LF, of
        // which the first CR stays and the pair becomes a line feed; E2 82 is cut short by the CR.
        // The tail also gives the second read something to lose.
        content += "\r\ntail of the file\r\n";
        const std::filesystem::path path = MakeFile("in.txt", content);

        ComPtr<itqXMLFileReader> single = OpenReader(path);
        ASSERT_TRUE(single);
        // Reading one unit a call sets the standard; the blocks below are measured against it and
        // not against a text written out by hand.
        const OleString expected = ReadAllUnits(single.Get());
        EXPECT_HR(S_OK, single->Close());

        // Whole, in blocks: the same units.
        ComPtr<itqXMLFileReader> reader = OpenReader(path);
        ASSERT_TRUE(reader);
        OleString units;
        OLECHAR block[4096];
        LONG read = 0;
        // A call may deliver fewer units than the 4096 asked for and still return S_OK, so only
        // the count says how much of the block is new. Unlike ReadChars, a short block is not the
        // sign of the end.
        while (reader->ReadAvailableChars(block, 4096, &read) == S_OK) {
            units.append(block, static_cast<std::size_t>(read));
        }
        EXPECT_EQ(read, 0);
        EXPECT_EQ(U8(units), U8(expected));
        EXPECT_HR(S_OK, reader->Close());

        // With the second read of the system failing: that read comes in the call that asks
        // for the same unit as one unit a call does, and the same units come before the
        // failure.
        std::size_t single_units_before_the_read = 0;
        OleString single_before;
        // The order matters: the run with single units comes first and stores its text and
        // position, which the run in blocks is then compared with.
        for (const bool in_blocks : {false, true}) {
            SCOPED_TRACE(in_blocks ? "in blocks" : "one unit a call");
            // Built inside the loop so that both runs let one read through and fail the second
            // one.
            tq::test::FileFailureScope failing(tq::test::FileCall::Read, 1, EIO);
            ComPtr<itqXMLFileReader> failing_reader = OpenReader(path);
            ASSERT_TRUE(failing_reader);
            OleString before;
            std::size_t units_before_the_read = 0;
            auto hr = S_OK;
            // Single units need one call for each of the more than 65000 units before the failure,
            // so the limit has to stay above that.
            for (int reads = 0; reads < 100000 && hr == S_OK; ++reads) {
                // Asked before and after the call: the call during which the answer changes is the
                // one that went to the system for more. The units gathered before it give its
                // position, which shows whether the blocks ask at the same point as single units
                // do.
                const bool happened_before = tq::test::FileFailureScope::Happened();
                const std::size_t units_so_far = before.size();
                // Reset so that a call which does not set the count can't cause the units of the
                // previous one to be added again.
                read = 0;
                hr = in_blocks ? failing_reader->ReadAvailableChars(block, 4096, &read)
                               : failing_reader->ReadChars(block, 1, &read);
                if (!happened_before && tq::test::FileFailureScope::Happened()) {
                    units_before_the_read = units_so_far;
                }
                before.append(block, static_cast<std::size_t>(read));
            }
            EXPECT_HR(HRESULT_FROM_WIN32(ERROR_IO_DEVICE), hr);
            EXPECT_NE(TakeCurrentError().Description.find("Can't read from file"),
                      std::string::npos);
            // More than 32768 units before the failing read show that the first read had brought
            // most of a buffer, so the failure really belongs to the second. The check below makes
            // sure that something was cut off.
            EXPECT_GT(units_before_the_read, kFileBuffer / 2);
            EXPECT_LT(before.size(), expected.size());
            if (in_blocks) {
                EXPECT_EQ(units_before_the_read, single_units_before_the_read);
                EXPECT_EQ(U8(before), U8(single_before));
            } else {
                single_units_before_the_read = units_before_the_read;
                single_before = before;
            }
            EXPECT_HR(S_OK, failing_reader->Close());
        }
    }
}
#endif

}  // namespace

}  // namespace tq
