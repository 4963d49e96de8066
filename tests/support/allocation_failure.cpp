// The replaceable global operator new of test programs that inject allocation failures.
#include "allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Armed only on the thread that armed it, so that the test framework's own threads (if any)
// are never hit.
thread_local bool t_armed = false;
thread_local std::int64_t t_remaining = 0;
thread_local bool t_happened = false;

void* Allocate(std::size_t size) {
    if (t_armed) {
        if (t_remaining == 0) {
            t_happened = true;
            throw std::bad_alloc();
        }
        --t_remaining;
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
}

void DisarmAllocationFailure() noexcept {
    t_armed = false;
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
