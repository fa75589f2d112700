/*
 * Gives a 32-bit millisecond count from the steady clock plus a shared offset that starts at 0 and
 * grows through advanceTickCount().
 */
#include "TickCount.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {
std::atomic<std::uint32_t> offset{0};
}

std::uint32_t tickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::uint32_t>(ms) + offset.load();
}

void advanceTickCount(std::uint32_t ms) {
    offset += ms;
}

} // namespace platform
