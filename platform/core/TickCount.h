#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since some fixed moment, wrapping at 2^32 like the old
// system's tick count. Compare ticks by unsigned difference, never by <.
std::uint32_t tickCount();

// Moves the clock forward for tests of time-based behaviour (keep-alives,
// time-outs) without waiting. Affects tickCount() only, not real timers.
void advanceTickCount(std::uint32_t ms);

} // namespace platform
