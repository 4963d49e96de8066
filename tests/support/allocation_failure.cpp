// The replaceable global operator new of test programs that inject allocation failures, and
// on POSIX the platform's string and array allocations too, all counted by one counter.
#include "allocation_failure.h"

#if !defined(_WIN32)
#include <tqplatform/testing/allocation_failure_hook.h>
#endif

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Armed only on the thread that armed it, so that the test framework's own threads (if any)
// are never hit.
thread_local bool t_armed = false;
thread_local std::int64_t t_remaining = 0;
thread_local bool t_happened = false;

// Whether the allocation being made now is the armed one (or one after it).
bool ThisAllocationFails() noexcept {
    if (!t_armed) {
        return false;
    }
    if (t_remaining == 0) {
        t_happened = true;
        return true;
    }
    --t_remaining;
    return false;
}

void* Allocate(std::size_t size) {
    if (ThisAllocationFails()) {
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

namespace tq::test {

void ArmAllocationFailure(std::int64_t allocations_before_failure) noexcept {
    t_remaining = allocations_before_failure;
    t_happened = false;
    t_armed = true;
#if !defined(_WIN32)
    tq::test_hooks::SetAllocationFailure(&ThisAllocationFails);
#endif
}

void DisarmAllocationFailure() noexcept {
    t_armed = false;
#if !defined(_WIN32)
    tq::test_hooks::SetAllocationFailure(nullptr);
#endif
}

bool AllocationFailureHappened() noexcept {
    return t_happened;
}

}  // namespace tq::test

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

// Every other form is replaced too, so that no block is freed by a form that did not make it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
