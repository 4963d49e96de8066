// The replaced global allocation functions of the benchmark program. Every block is counted at
// its usable size on the way in and out, so that no size needs to be stored beside it; the
// counters are relaxed atomics, which costs every allocating case the same few cycles.
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* Allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t now =
        live_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
        malloc_usable_size(block);
    if (now > peak_bytes.load(std::memory_order_relaxed)) {
        peak_bytes.store(now, std::memory_order_relaxed);
    }
    return block;
}

void Free(void* block) noexcept {
    if (block != nullptr) {
        live_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
        std::free(block);
    }
}

}  // namespace

namespace tq::bench {

std::size_t LiveHeapBytes() noexcept {
    return live_bytes.load(std::memory_order_relaxed);
}
std::size_t PeakHeapBytes() noexcept {
    return peak_bytes.load(std::memory_order_relaxed);
}
void ResetPeakHeapBytes() noexcept {
    peak_bytes.store(LiveHeapBytes(), std::memory_order_relaxed);
}

}  // namespace tq::bench

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    Free(block);
}
void operator delete[](void* block) noexcept {
    Free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    Free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
    Free(block);
}
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
    Free(block);
}
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept {
    Free(block);
}
