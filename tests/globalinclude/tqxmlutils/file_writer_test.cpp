// Tests of the file writer: the bytes it writes, replacing files, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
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

// Adds two helpers to the stream fixture: one opens a writer on a path, the other lists the test
// folder. The listing lets tests see names other than the target path, such as the one a file
// carries while it is being written.
class FileWriterTest : public tq::test::StreamTest {
  protected:
    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    // A failed creation therefore comes back as an empty pointer, and each caller has to check the
    // result before using it.
    ComPtr<itqXMLFileWriter> CreateWriter(const std::filesystem::path& path) {
        ComPtr<itqXMLFileWriter> writer;
        EXPECT_HR(S_OK, CreateXMLFileWriter(OlePath(path).c_str(), writer.Put()));
        return writer;
    }
    // The names of everything in the test's folder, in order.
    std::set<std::string> FolderContents() const {
        // Directory iteration has no set order, so the names go into a sorted set that can be
        // compared directly with an expected one.
        std::set<std::string> names;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

// The UTF-8 byte-order mark. It is expected even in a file to which nothing was written, as the
// "nothing" case below shows.
const std::string kMark = "\xEF\xBB\xBF";

struct EncodingCase {
    const char* name;
    // An empty list means the writer is opened and closed without any write. Two pieces show
    // whether state is carried from one call to the next.
    std::vector<OleString> pieces;  // one WriteRaw call each
    std::string bytes;              // after the byte-order mark
};

TEST_F(FileWriterTest, WritesUtf8WithCrLfAfterAByteOrderMark) {
    // The surrogate pair works out as 0x10000 + ((0xD83D - 0xD800) << 10) + (0xDE00 - 0xDC00) =
    // 0x1F600, which is F0 9F 98 80 in UTF-8. Split over two calls it must give the same four
    // bytes, so a high surrogate at the end of one call can't be encoded until the next unit is
    // known. Only a line feed is expanded; a carriage return passes through unchanged.
    const EncodingCase cases[] = {
        {"nothing", {}, ""},
        {"line", {OLESTR("ab\n")}, "ab\r\n"},
        {"two bytes", {OLESTR("\x00E9")}, "\xC3\xA9"},
        {"three bytes", {OLESTR("\x20AC")}, "\xE2\x82\xAC"},
        {"surrogate pair", {OLESTR("\xD83D\xDE00")}, "\xF0\x9F\x98\x80"},
        {"pair split over two calls", {OLESTR("\xD83D"), OLESTR("\xDE00")}, "\xF0\x9F\x98\x80"},
        {"CR stays", {OLESTR("a\rb")}, "a\rb"},
    };
    for (const EncodingCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Each case reuses the same path, so from the second one on the writer also replaces the
        // file of the case before.
        const std::filesystem::path path = PathOf("out.txt");
        ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
        ASSERT_TRUE(writer);
        for (const OleString& piece : test_case.pieces) {
            // The length is counted in UTF-16 units, not bytes: the surrogate pair counts as 2.
            EXPECT_HR(S_OK, writer->WriteRaw(piece.data(), static_cast<LONG>(piece.size())));
        }
        // The close must come before the comparison, since the text is not at its path until then.
        EXPECT_HR(S_OK, writer->Close());
        EXPECT_EQ(BytesOf(path), kMark + test_case.bytes);
    }
}

TEST_F(FileWriterTest, LoneSurrogatesAreWrittenAsReplacementCharacters) {
    // The literals are split after the escape because a hex escape takes in every hex digit that
    // follows: written in one piece, the letter a would become part of the number. Each lone
    // surrogate becomes U+FFFD, which is EF BF BD, and the letter after it is kept.
    const EncodingCase cases[] = {
        {"low alone",
         {OLESTR("\xDE00"
                 "a")},
         "\xEF\xBF\xBD"
         "a"},
        {"high before a letter",
         {OLESTR("\xD83D"
                 "a")},
         "\xEF\xBF\xBD"
         "a"},
        {"high at the end", {OLESTR("a\xD83D")}, "a\xEF\xBF\xBD"},
    };
    for (const EncodingCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const std::filesystem::path path = PathOf("out.txt");
        ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
        ASSERT_TRUE(writer);
        for (const OleString& piece : test_case.pieces) {
            EXPECT_HR(S_OK, writer->WriteRaw(piece.data(), static_cast<LONG>(piece.size())));
        }
        // In the last case the high surrogate is the final unit, so only the end of the file shows
        // that it has no partner. The release has to write its replacement as well as the waiting
        // text.
        writer = nullptr;  // the last release closes the file
        EXPECT_EQ(BytesOf(path), kMark + test_case.bytes);
    }
}

TEST_F(FileWriterTest, WrittenFileReadsBackAsItWasWritten) {
    const std::filesystem::path path = PathOf("round.txt");
    // Covers one-, two-, three- and four-byte characters and two line ends. The line feeds become
    // CR LF in the file and must come back as single line feeds.
    const OleString text = OLESTR("Version \"2\"\n\x00E9\x20AC\xD83D\xDE00\n");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->WriteRaw(text.data(), static_cast<LONG>(text.size())));
    writer = nullptr;

    ComPtr<itqXMLFileReader> reader = OpenReader(path);
    ASSERT_TRUE(reader);
    OLECHAR units[64] = {};
    LONG read = 0;
    // The text is 17 units long, so a request for 64 reaches the end of the file and answers
    // S_FALSE, a success code, with the number of units in read.
    EXPECT_HR(S_FALSE, reader->ReadChars(units, 64, &read));
    EXPECT_EQ(U8(OleStringView(units, static_cast<std::size_t>(read))), U8(text));
}

TEST_F(FileWriterTest, CreatingOnAnExistingFileReplacesIt) {
    // The old content is longer than the new file, 24 bytes against 6, so a writer that only
    // overwrote the start would leave a tail and fail the comparison.
    const std::filesystem::path path = MakeFile("out.txt", "old content that must go");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("new"), 3));
    EXPECT_HR(S_OK, writer->Close());
    EXPECT_EQ(BytesOf(path), kMark + "new");
}

// Until it is closed, the file is written under a name of its own: no one sees it half written at
// its path, where the file that stood there before is already gone.
TEST_F(FileWriterTest, TheFileTakesItsPathsPlaceWholeWhenItIsClosed) {
    const std::filesystem::path path = MakeFile("out.txt", "old content that must go");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("new"), 3));
    // Opening the writer already removed the old file, before anything took its place.
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::set<std::string> while_written = FolderContents();
    // Has to be an ASSERT: the next line dereferences begin(), which is undefined for an empty
    // set.
    ASSERT_EQ(while_written.size(), 1U);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The rest of the temporary name is left open.
    EXPECT_EQ(while_written.begin()->rfind("out.txt.", 0), 0U) << *while_written.begin();

    EXPECT_HR(S_OK, writer->Close());
    EXPECT_EQ(BytesOf(path), kMark + "new");
    // The temporary name must be gone too: the close leaves the target as the only entry.
    EXPECT_EQ(FolderContents(), std::set<std::string>{"out.txt"});
}

// Someone who can write to the folder may put a file, or a link to a file elsewhere, at the
// path while the file is written: it is replaced when the file is closed, never written
// through.
TEST_F(FileWriterTest, WhatIsPutAtThePathWhileTheFileIsWrittenIsReplaced) {
    const std::filesystem::path path = PathOf("out.txt");
    const std::filesystem::path elsewhere = MakeFile("elsewhere.txt", "not to be touched");
    const struct {
        const char* Name;
        // Runs between the write and the close, when the path is normally free.
        std::function<void()> Plant;
    } cases[] = {
        {"a file", [&] { MakeFile("out.txt", "planted"); }},
#if !defined(_WIN32)
        {"a link to a file elsewhere", [&] { std::filesystem::create_symlink(elsewhere, path); }},
#endif
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
        ASSERT_TRUE(writer);
        EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("new"), 3));
        // Creating a link fails if the path is taken, so the path is cleared first. Removing a
        // file that isn't there is not an error.
        std::filesystem::remove(path);
        test_case.Plant();
        EXPECT_HR(S_OK, writer->Close());
        // symlink_status looks at the entry itself. Plain status would follow a link and report
        // its target as a regular file, hiding a link that had survived.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(BytesOf(path), kMark + "new");
        EXPECT_EQ(BytesOf(elsewhere), "not to be touched");
        // No temporary file may remain beside the two expected ones.
        EXPECT_EQ(FolderContents(), (std::set<std::string>{"elsewhere.txt", "out.txt"}));
    }
}

// Discarding leaves nothing behind: neither the file written nor the one that stood at its
// path before it was opened.
TEST_F(FileWriterTest, DiscardKeepsNothing) {
    const std::filesystem::path path = MakeFile("out.txt", "old content that must go");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("abandoned"), 9));
    EXPECT_HR(S_OK, writer->Discard());
    EXPECT_EQ(FolderContents(), std::set<std::string>{});
    // Discarding also closes the writer, so a later write is refused just as it is after Close.
    EXPECT_HR(E_FAIL, writer->WriteRaw(OLESTR("a"), 1));
    TakeCurrentError();
    // Once closed there is nothing to discard: a closed file stays as it was closed.
    EXPECT_HR(S_OK, writer->Discard());
    // The same object can be opened again after a discard, on the same path.
    EXPECT_HR(S_OK, writer->Open(OlePath(path).c_str()));
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("kept"), 4));
    EXPECT_HR(S_OK, writer->Close());
    EXPECT_HR(S_OK, writer->Discard());
    EXPECT_EQ(BytesOf(path), kMark + "kept");
    EXPECT_EQ(FolderContents(), std::set<std::string>{"out.txt"});
}

TEST_F(FileWriterTest, OpenOnAnOpenWriterFinishesTheFirstFile) {
    const std::filesystem::path first = PathOf("first.txt");
    const std::filesystem::path second = PathOf("second.txt");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(first);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("1\n"), 2));
    // Opening a second file closes the first one properly, as if Close had been called.
    EXPECT_HR(S_OK, writer->Open(OlePath(second).c_str()));
    // Read while the writer is still open on the second file, so only the call to Open can have
    // completed this one.
    EXPECT_EQ(BytesOf(first), kMark + "1\r\n");
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("2"), 1));
    EXPECT_HR(S_OK, writer->Close());
    EXPECT_EQ(BytesOf(second), kMark + "2");
}

TEST_F(FileWriterTest, WriteRawOnAClosedWriter) {
    ComPtr<itqXMLFileWriter> writer = CreateWriter(PathOf("out.txt"));
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->Close());
    // Closing twice is allowed: the second call has nothing to do and succeeds.
    EXPECT_HR(S_OK, writer->Close());

    // A count of zero succeeds even on a closed writer and leaves no error behind, so the length
    // is considered before the open state.
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("a"), 0));
    EXPECT_FALSE(TakeCurrentError().Present);

    EXPECT_HR(E_FAIL, writer->WriteRaw(OLESTR("a"), 1));
    tq::test::ErrorSnapshot error = TakeCurrentError();
    // WriteRaw reports no source here, while the stream's Write names itself for the same
    // condition.
    EXPECT_EQ(error.Source, "");
    EXPECT_EQ(error.Description, "<TQError Desc=\"File not opened\" HR=\"E_FAIL\" />");
}

TEST_F(FileWriterTest, CreatingInAMissingFolderNamesThePath) {
    const std::filesystem::path path = PathOf("missing/out.txt");
    int sentinel = 0;
    // The pointer starts out non-null and is never dereferenced. It only shows that a failed
    // creation sets the caller's pointer to null instead of leaving it as it was.
    auto* writer = reinterpret_cast<itqXMLFileWriter*>(&sentinel);
    // ERROR_PATH_NOT_FOUND is 3, which as an HRESULT becomes 0x80070003, the value in the
    // description below.
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
              CreateXMLFileWriter(OlePath(path).c_str(), &writer));
    EXPECT_EQ(writer, nullptr);
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQXMLFileWriter::Open");
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Open failed for " + PathText(path) + "\" HR=\"0x80070003\" />");
}

TEST_F(FileWriterTest, OpenWithoutAPathClosesTheOpenFile) {
    const std::filesystem::path path = PathOf("out.txt");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->WriteRaw(OLESTR("kept"), 4));
    // The open file is finished before the empty path is refused. The call fails, yet the text
    // written earlier is kept and the writer ends up closed.
    EXPECT_HR(E_INVALIDARG, writer->Open(OLESTR("")));
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQXMLFileWriter::Open");
    EXPECT_EQ(error.Description, "<TQError Desc=\"No filename provided\" HR=\"E_INVALIDARG\" />");
    EXPECT_EQ(BytesOf(path), kMark + "kept");
    EXPECT_HR(E_FAIL, writer->WriteRaw(OLESTR("a"), 1));
}

TEST_F(FileWriterTest, CreatingWithoutAnOutPlaceFailsWithEPointer) {
    // With no place for the result, the only answer is the HRESULT and the current error.
    EXPECT_HR(E_POINTER, CreateXMLFileWriter(OlePath(PathOf("out.txt")).c_str(), nullptr));
    // The expected text is taken from the system message at run time, so the test does not depend
    // on its wording.
    EXPECT_EQ(TakeCurrentError().Description,
              "<TQError Desc=\"" + U8(SystemMessage(E_POINTER)) + "\" HR=\"E_POINTER\" />");
}

TEST_F(FileWriterTest, AnswersForBothWriterInterfacesAndTheStream) {
    ComPtr<itqXMLFileWriter> writer = CreateWriter(PathOf("out.txt"));
    ASSERT_TRUE(writer);
    // The fixture's pointer holds the only reference, so one more makes 2 and releasing it returns
    // to 1. A leaked reference would matter, because the last release is what closes an abandoned
    // file.
    EXPECT_EQ(writer->AddRef(), 2U);
    EXPECT_EQ(writer->Release(), 1U);

    const IID* const primary[] = {&IID_itqXMLFileWriter, &IID_itqXMLWriter};
    for (const IID* iid : primary) {
        void* answer = nullptr;
        EXPECT_HR(S_OK, writer->QueryInterface(*iid, &answer));
        EXPECT_EQ(answer, static_cast<void*>(writer.Get()));
        // QueryInterface hands out a reference of its own, which a raw pointer has to give back by
        // hand.
        static_cast<IUnknown*>(answer)->Release();
    }

    ComPtr<ISequentialStream> stream;
    EXPECT_HR(S_OK, writer->QueryInterface(IID_ISequentialStream, stream.PutVoid()));
    EXPECT_TRUE(stream);
    // The stream interface sits at another address within the object, so it must be reached
    // through QueryInterface and not by casting the writer pointer.
    EXPECT_NE(static_cast<void*>(stream.Get()), static_cast<void*>(writer.Get()));

    const IID* const refused[] = {&IID_itqXMLFileReader, &IID_IDispatch};
    for (const IID* iid : refused) {
        // Starts non-null to show that a refused query clears the output.
        void* answer = writer.Get();
        EXPECT_HR(E_NOINTERFACE, writer->QueryInterface(*iid, &answer));
        EXPECT_EQ(answer, nullptr);
    }
}

TEST_F(FileWriterTest, StreamWriteWritesUnitsGivenAsBytes) {
    const std::filesystem::path path = PathOf("out.txt");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    ComPtr<ISequentialStream> stream = writer.As<ISequentialStream>();
    ASSERT_TRUE(stream);
    const OLECHAR units[] = {'a', '\n', 0xD83D, 0xDE00};
    ULONG bytes = 0;
    // The stream counts in bytes: four units are 8 bytes. The count returned is that of the input
    // taken, not of the output, which here is 10 bytes: 3 for the mark, 1 for the letter, 2 for
    // the line end and 4 for the pair.
    EXPECT_HR(S_OK, stream->Write(units, sizeof units, &bytes));
    EXPECT_EQ(bytes, static_cast<ULONG>(sizeof units));
    EXPECT_HR(S_OK, writer->Close());
    EXPECT_EQ(BytesOf(path), kMark + "a\r\n\xF0\x9F\x98\x80");

    // A non-zero start shows that a failed write resets the count to 0.
    bytes = 7;
    EXPECT_HR(E_FAIL, stream->Write(units, 2, &bytes));
    EXPECT_EQ(bytes, 0U);
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQXMLFileWriter::Write");
    EXPECT_EQ(error.Description, "<TQError Desc=\"File not opened\" HR=\"E_FAIL\" />");
}

TEST_F(FileWriterTest, StreamReadIsRefused) {
    ComPtr<itqXMLFileWriter> writer = CreateWriter(PathOf("out.txt"));
    ASSERT_TRUE(writer);
    ComPtr<ISequentialStream> stream = writer.As<ISequentialStream>();
    ASSERT_TRUE(stream);
    OLECHAR units[2] = {};
    ULONG bytes = 0;
    // The stream is write-only, so Read is refused even while the file is open.
    EXPECT_HR(STG_E_ACCESSDENIED, stream->Read(units, 4, &bytes));
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "");
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Stream does not support Read operations\" HR=\"0x80030005\" />");
}

// The writer starts indented and is also reachable as the plain XML writer, whose output
// goes to the same file.
TEST_F(FileWriterTest, StartsIndentedAndAnswersAsTheXmlWriter) {
    const std::filesystem::path path = PathOf("out.txt");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->GetIndent());
    ComPtr<itqXMLWriter> xml = writer.As<itqXMLWriter>();
    ASSERT_TRUE(xml);
    // Set through one interface and read through the other: both share a single setting.
    xml->SetIndent(false);
    EXPECT_FALSE(writer->GetIndent());
    EXPECT_HR(S_OK, xml->WriteStartDocument());
    EXPECT_HR(S_OK, xml->WriteElementInt(OLESTR("Revision"), 7));
    EXPECT_HR(S_OK, writer->Close());
    // With indentation off, no line break comes between the declaration and the element.
    EXPECT_EQ(BytesOf(path), kMark + "<?xml version=\"1.0\"?><Revision>7</Revision>");
}

#if !defined(_WIN32)
// Text waits in a buffer until it is full or the file is closed: a failure to write it out
// fails the write that filled the buffer, or the close, never passes for success. A failed
// close keeps nothing; after a failed write the file goes on, and is kept by a close that
// succeeds.
TEST_F(FileWriterTest, AFailedWriteOutIsReportedWhereItHappens) {
    struct Case {
        const char* Name;
        std::size_t Units;    // written in one WriteRaw
        HRESULT WriteResult;  // of that WriteRaw
        HRESULT CloseResult;
        // The source of the error left after both calls. It is empty when WriteRaw fails and names
        // Close when the close does.
        const char* FailingSource;
        std::set<std::string> FolderAfter;
    };
    // Ten units stay in the buffer, so the write succeeds and the failure shows up at the close,
    // which keeps no file. A hundred thousand units overflow the buffer, so WriteRaw itself fails;
    // the later close succeeds and keeps what did get written.
    const Case cases[] = {
        {"at the close",
         10,
         S_OK,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL),
         "TQXMLFileWriter::Close",
         {}},
        {"when the buffer fills",
         100000,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL),
         S_OK,
         "",
         {"out.txt"}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        const std::filesystem::path path = PathOf("out.txt");
        ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
        ASSERT_TRUE(writer);
        const OleString text(test_case.Units, OLESTR('w'));
        // Set up after the writer is created so that opening is not affected, and still in force
        // during the close. ENOSPC must reach the caller as ERROR_DISK_FULL.
        tq::test::FileFailureScope failing(tq::test::FileCall::Write, 0, ENOSPC);
        EXPECT_HR(test_case.WriteResult,
                  writer->WriteRaw(text.data(), static_cast<LONG>(text.size())));
        EXPECT_HR(test_case.CloseResult, writer->Close());
        // Confirms that the simulated failure was really hit.
        EXPECT_TRUE(failing.Happened());
        // Taken only after the close, so in the second case it also shows that a successful close
        // does not wipe the error of the earlier write.
        tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, test_case.FailingSource);
        EXPECT_NE(error.Description.find("Can't write to file"), std::string::npos)
            << error.Description;
        // What failed to be written is missing from the file.
        EXPECT_LT(BytesOf(path).size(), kMark.size() + text.size());
        EXPECT_EQ(FolderContents(), test_case.FolderAfter);
    }
}
#endif

}  // namespace

}  // namespace tq
