#pragma once

// Waiting for a condition in a real event loop. QTest::qWaitFor sleeps
// between its looks, which caps the rate of anything that needs the loop to
// keep turning (a transfer through the session, for one).

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace peers {

// Looks at done() every lookMs until it holds or timeoutMs have passed;
// returns its last answer.
template <class Predicate>
bool WaitFor(Predicate done, int timeoutMs, int lookMs = 5) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    QTimer deadline;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, [&] { loop.quit(); });
    look.start(lookMs);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

} // namespace peers
