// The system's message for a code, fetched and trimmed in one way for every caller.
#include "tqplatform/error_text.h"

#include <algorithm>
#include <array>

namespace tq {

namespace {

// The room every caller has always given the system; a longer message counts as none.
constexpr DWORD kMessageCapacity = 512;

}  // namespace

void TrimSystemText(OleString& text) noexcept {
    if (text.size() < 2 || text.back() != OLESTR('\n')) {
        return;
    }
    text.pop_back();
    if (!text.empty() && text.back() == OLESTR('\r')) {
        text.pop_back();
    }
}

std::optional<OleString> SystemMessageText(HRESULT code, DWORD language) {
    std::array<OLECHAR, kMessageCapacity> buffer{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), language, buffer.data(),
                                        kMessageCapacity, nullptr);
    if (length == 0) {
        return std::nullopt;
    }
    OleString text(buffer.data(), std::min<std::size_t>(length, buffer.size()));
    TrimSystemText(text);
    return text;
}

}  // namespace tq
