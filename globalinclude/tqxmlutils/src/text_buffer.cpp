// TextBuffer: the growable line buffer that the reader fills.
#include <algorithm>

#include "tqxmlutils/tqxmlutils.h"

namespace tq {

namespace {

constexpr LONG kGrain = 512;

}  // namespace

TextBuffer::TextBuffer(OLECHAR* storage, LONG capacity) noexcept
    : Text(storage), Capacity(capacity) {
    Text[0] = 0;
}

TextBuffer::~TextBuffer() {
    if (Owned) {
        delete[] Text;
    }
}

void TextBuffer::Reserve(LONG count) {
    if (count + 1 < Capacity) {
        return;
    }
    // For a count of 1024, 1025 / 512 gives 2, so the capacity becomes 1024 + 512 = 1536.
    const LONG capacity = (count + 1) / kGrain * kGrain + kGrain;
    // Allocation comes before any change, so a throw leaves the buffer as it was.
    auto* storage = new OLECHAR[static_cast<std::size_t>(capacity)];
    if (Text != nullptr) {
        // The extra unit is the terminator.
        std::copy(Text, Text + Length + 1, storage);
    } else {
        storage[0] = 0;
    }
    // Storage supplied by the owner is left for the owner to free.
    if (Owned) {
        delete[] Text;
    }
    Text = storage;
    Capacity = capacity;
    Owned = true;
}

void TextBuffer::Clear() noexcept {
    Length = 0;
    if (Text != nullptr) {
        Text[0] = 0;
    }
}

}  // namespace tq
