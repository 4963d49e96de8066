// Heap bytes held by the benchmark program, counted by its own global operator new and delete.
#pragma once

#include <cstddef>

namespace tq::bench {

// Usable bytes of every block that operator new handed out and operator delete has not yet
// taken back (malloc_usable_size of each: what the block really holds, without the
// allocator's own headers). Blocks from malloc directly, such as automation strings, are not
// counted.
std::size_t LiveHeapBytes() noexcept;
// The highest LiveHeapBytes since the last reset, which starts it afresh at the current value.
std::size_t PeakHeapBytes() noexcept;
void ResetPeakHeapBytes() noexcept;

}  // namespace tq::bench
