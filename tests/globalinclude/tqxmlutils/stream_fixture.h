// A fresh temporary folder per test, files of given bytes in it, and the paths as UTF-16.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <tqplatform/oletext.h>
#include <tqxmlutils/tqxmlutils.h>

#include "test_support.h"

namespace tq::test {

// Gives each test a folder of its own under the temporary directory and carries bytes and paths
// between the tests and the reader or writer under test. SetUp creates the folder, and MakeFile
// and BytesOf write and read files in binary mode, so no line end is translated on the way.
// OpenReader passes a path on as the UTF-16 text that OlePath builds. TearDown removes the folder
// with whatever is still in it.
inline OleString OlePath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

inline std::string PathText(const std::filesystem::path& path) {
    return U8(OlePath(path));
}

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("tqxmlutils-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        // An error left over from earlier code must not turn up in this test's own checks.
        TakeCurrentError();
    }
    void TearDown() override {
        TakeCurrentError();
        std::error_code ignored;
        // With an error code the removal reports a failure instead of throwing, so a leftover
        // folder does not fail the test.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path PathOf(std::string_view name) const { return folder_ / name; }

    std::filesystem::path MakeFile(std::string_view name, std::string_view bytes) const {
        std::filesystem::path path = PathOf(name);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The stream's destructor closes the file on return, so the caller can open it at once.
        return path;
    }

    static std::string BytesOf(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ComPtr<itqXMLFileReader> OpenReader(const std::filesystem::path& path) {
        ComPtr<itqXMLFileReader> reader;
        EXPECT_HR(S_OK, CreateXMLFileReader(OlePath(path).c_str(), reader.Put()));
        return reader;
    }

    std::filesystem::path folder_;
};

}  // namespace tq::test
