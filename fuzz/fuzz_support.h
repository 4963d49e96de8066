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

// A raise leaves its error information on the thread; the next run must not inherit it.
inline void ClearThreadError() {
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.Put());
}

}  // namespace tq::fuzz
