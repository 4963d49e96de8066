// ScratchFolder: a folder of one test's own under the system's temporary folder, named after a
// prefix and the running test and its suite, empty at the start and removed with all it holds at
// the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tq::test {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests and their suites have a "/" in their names.
        std::string name = prefix + test->test_suite_name() + "_" + test->name();
        for (char& character : name) {
            if (character == '/') {
                character = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        // The paths the component is given and reports are compared with this one.
        path_ = std::filesystem::canonical(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& Path() const noexcept { return path_; }

    // Writes a file of exactly these bytes into the folder, replacing one of that name.
    void Write(const std::string& name, std::string_view content) const {
        std::ofstream file(path_ / name, std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tq::test
