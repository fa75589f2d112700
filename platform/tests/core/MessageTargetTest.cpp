/*
 * Posts messages and timers to a recording target and checks when, in what order and whether they
 * arrive. PostMessage only queues; delivery happens once Qt handles events, through
 * sendPostedEvents or spin, and ends in Recorder::HandleMessage. That needs an application object,
 * so each test calls app() first.
 */
#include "platform/core/MessageTarget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QCoreApplication& app() {
    // Built on the first call and shared by the tests, since Qt allows only one per process.
    static QCoreApplication a(argc, argv);
    return a;
}

struct Recorder : platform::MessageTarget {
    std::vector<std::tuple<unsigned, platform::WParam, platform::LParam>> got;
    std::function<void(unsigned)> onMessage;
    std::intptr_t HandleMessage(unsigned m, platform::WParam w, platform::LParam l) override {
        // Recorded before the hook runs, so a hook already finds its own message in got.
        got.emplace_back(m, w, l);
        if (onMessage) {
            onMessage(m);
        }
        return 0;
    }
};

// Runs the event loop for at least ms milliseconds. Timers need this, because sendPostedEvents
// does not fire them.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

TEST(MessageTarget, DeliversLaterInPostingOrder) {
    app();
    Recorder r;
    r.PostMessage(1030, 1, 2);
    r.PostMessage(1029, 3, -4);
    EXPECT_TRUE(r.got.empty()); // never inside the poster's own handler
    EXPECT_EQ(r.PendingMessages(), 2);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[0], std::make_tuple(1030u, platform::WParam(1), platform::LParam(2)));
    EXPECT_EQ(r.got[1], std::make_tuple(1029u, platform::WParam(3), platform::LParam(-4)));
    EXPECT_EQ(r.PendingMessages(), 0);
}

TEST(MessageTarget, MessagesPostedFromAHandlerComeAfterTheQueue) {
    app();
    Recorder a, b;
    a.onMessage = [&](unsigned m) {
        if (m == 1) {
            // Message 2 already waits for b when this is posted, so b must see 2 before 3.
            b.PostMessage(3);
        }
    };
    a.PostMessage(1);
    b.PostMessage(2);
    QCoreApplication::sendPostedEvents();
    // The second pass delivers message 3 in case the first left it queued.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(b.got.size(), 2u);
    EXPECT_EQ(std::get<0>(b.got[0]), 2u);
    EXPECT_EQ(std::get<0>(b.got[1]), 3u);
}

TEST(MessageTarget, InterleavesWithOtherEvents) {
    app();
    Recorder r;
    std::vector<int> order;
    r.onMessage = [&](unsigned m) { order.push_back(static_cast<int>(m)); };
    r.PostMessage(1);
    QTimer::singleShot(0, [&] { order.push_back(-1); });
    r.PostMessage(2);
    spin(50);
    ASSERT_EQ(order.size(), 3u);
    // Only the first place is fixed; the timer may land before or after message 2.
    EXPECT_EQ(order[0], 1);
}

TEST(MessageTarget, DropsMessagesForADestroyedTarget) {
    app();
    int delivered = 0;
    {
        Recorder r;
        r.onMessage = [&](unsigned) { ++delivered; };
        r.PostMessage(1);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(MessageTarget, NumberedTimersTickUntilKilled) {
    app();
    Recorder r;
    r.SetTimer(1, 10);
    r.SetTimer(7, 15);
    EXPECT_TRUE(r.HasTimer(1));
    spin(120);
    int ones = 0, sevens = 0;
    for (auto& [m, w, l] : r.got) {
        EXPECT_EQ(m, platform::WM_TIMER);
        ones += w == 1;
        sevens += w == 7;
    }
    // 120 ms has room for about 12 and 8 ticks; asking for two tolerates a slow machine.
    EXPECT_GE(ones, 2);
    EXPECT_GE(sevens, 2);
    r.KillTimer(1);
    r.KillTimer(7);
    EXPECT_FALSE(r.HasTimer(1));
    r.got.clear();
    // Longer than both intervals, so a timer still alive would show up.
    spin(40);
    EXPECT_TRUE(r.got.empty());
}

} // namespace
