#pragma once

// The session's clock for the length of a test: the time-out timer ticks
// every few milliseconds instead of every five seconds (a profile time-out
// of 5 seconds is one tick), and the tick count can be moved on without
// waiting. The real clock is back when the TestClock goes.

#include "control/FtpSession.h"
#include "platform/core/TickCount.h"

#include <chrono>

namespace orven::test {

class TestClock {
public:
    explicit TestClock(std::chrono::milliseconds tick = std::chrono::milliseconds(50)) {
        setTimeoutTickForTesting(static_cast<unsigned>(tick.count()));
    }
    ~TestClock() { setTimeoutTickForTesting(0); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advance(std::chrono::milliseconds by) {
        platform::advanceTickCount(static_cast<std::uint32_t>(by.count()));
    }
};

} // namespace orven::test
