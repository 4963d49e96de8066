// The directory separator that paths are split on, and file system paths as UTF-16 text.
#pragma once

#include <filesystem>

#include "oletext.h"

namespace tq {

#if defined(_WIN32)
inline constexpr OLECHAR kDirectorySeparator = OLESTR('\\');
#else
inline constexpr OLECHAR kDirectorySeparator = OLESTR('/');
#endif

// A path in the platform's own spelling (native separators) as UTF-16 text.
inline OleString PathToOle(const std::filesystem::path& path) {
#if defined(_WIN32)
    return path.wstring();
#else
    return Utf8ToUtf16(path.string());
#endif
}

// A UTF-8 path text (as a command line gives it) as a path.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
#if defined(_WIN32)
    return std::filesystem::path(Utf8ToUtf16(text));
#else
    return std::filesystem::path(text);
#endif
}

}  // namespace tq
