// Shared pieces of the fuzz harnesses: a per-process scratch folder, input bytes written to
// real files, and the thread's error information cleared between runs.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <tqplatform/automation.h>
#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>
#include <tqplatform/paths.h>

namespace tq::fuzz {

// One folder per process, so that parallel fuzzers never read each other's files.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("tqfuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return folder;
}

// The bytes go to the file unchanged, so that the real reader decodes them.
inline std::filesystem::path WriteScratchFile(const std::string& name, std::string_view bytes) {
    std::filesystem::path path = ScratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// How an input of the load harnesses separates its load file from its mapping files.
inline constexpr std::string_view kFileSeparator = "\n@@@\n";
inline constexpr std::size_t kMaxMappingFiles = 3;

// Writes the input's first part as load.txt and the next ones as m1.txt, m2.txt and m3.txt
// (the last taking the rest), and returns the load file's path. Always at least one mapping
// file; a file beyond the input's parts is left absent, so that a load file naming it meets a
// missing file.
inline std::filesystem::path WriteLoadAndMappingFiles(std::string_view input) {
    std::string_view rest = input;
    std::size_t end = rest.find(kFileSeparator);
    std::filesystem::path load_file = WriteScratchFile("load.txt", rest.substr(0, end));
    for (std::size_t number = 1; number <= kMaxMappingFiles; ++number) {
        const std::string name = "m" + std::to_string(number) + ".txt";
        if (end == std::string_view::npos && number > 1) {
            std::filesystem::remove(ScratchFolder() / name);
            continue;
        }
        rest = end == std::string_view::npos ? std::string_view()
                                             : rest.substr(end + kFileSeparator.size());
        end = rest.find(kFileSeparator);
        WriteScratchFile(name, number == kMaxMappingFiles ? rest : rest.substr(0, end));
    }
    return load_file;
}

// A raise leaves its error information on the thread; the next run must not inherit it.
inline void ClearThreadError() {
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.Put());
}

}  // namespace tq::fuzz
