// RunOnNewThread: runs a piece of work on a thread of its own and waits for it to end.
#pragma once

#include <functional>

#if defined(_WIN32)
#include "automation.h"
#else
#include <thread>
#endif

namespace tq {

// The Windows toolchain's threading model has no std::thread, so the platform's own thread
// call serves there.
inline void RunOnNewThread(const std::function<void()>& work) {
#if defined(_WIN32)
    auto start = [](LPVOID parameter) -> DWORD {
        (*static_cast<const std::function<void()>*>(parameter))();
        return 0;
    };
    HANDLE thread =
        CreateThread(nullptr, 0, start, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread == nullptr) {
        work();
        return;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    std::thread thread(work);
    thread.join();
#endif
}

}  // namespace tq
