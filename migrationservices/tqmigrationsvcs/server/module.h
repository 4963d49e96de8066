// CCustomModule: the module object, which counts the locks that keep the component loaded.
#pragma once

#include <atomic>

#include <tqplatform/automation.h>

class CCustomModule {
public:
    // Raised by every live service object, by LockServer(TRUE) and by the class object while
    // it is referenced from outside; safe from any thread.
    LONG Lock() noexcept { return ++LockCount; }
    LONG Unlock() noexcept { return --LockCount; }
    LONG GetLockCount() const noexcept { return LockCount.load(); }

private:
    std::atomic<LONG> LockCount{0};
};

// The one module object of the component.
CCustomModule& Module() noexcept;
