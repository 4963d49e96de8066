// The directory separator that paths are split on: the platform's own.
#pragma once

#include "automation.h"

namespace tq {

#if defined(_WIN32)
inline constexpr OLECHAR kDirectorySeparator = OLESTR('\\');
#else
inline constexpr OLECHAR kDirectorySeparator = OLESTR('/');
#endif

}  // namespace tq
