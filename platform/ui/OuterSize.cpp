#include "OuterSize.h"

#include <QEvent>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform::ui {

namespace {

QMargins marginsOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void applyOuter(QWidget* window, QSize outer, QMargins m) {
    window->resize(std::max(1, outer.width() - m.left() - m.right()),
                   std::max(1, outer.height() - m.top() - m.bottom()));
}

// Waits for the frame. The window manager's reparenting usually shows as a
// move with new margins, but the margins may also become known with no event
// of ours after them, so for a short while after the window is shown they
// are looked at on a timer as well. Removes itself after the first framed
// correction, so a size the user gives the window later is never taken back.
class FrameWatch : public QObject {
public:
    static constexpr const char* kName = "platform.ui.frameWatch";

    FrameWatch(QWidget* window, QSize outer, QMargins applied)
        : QObject(window), window_(window), outer_(outer), applied_(applied) {
        setObjectName(kName);
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (++polls_ >= kPolls) {
                poll_.stop();
            }
            check();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) {
            return false;
        }
        if (event->type() == QEvent::Show && polls_ < kPolls) {
            poll_.start();
        }
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show) {
            check();
        }
        return false;
    }

private:
    static constexpr int kPolls = 100; // two seconds

    void check() {
        if (!window_) {
            return;
        }
        const QMargins m = marginsOf(window_);
        if (m == applied_) {
            return;
        }
        applied_ = m;
        applyOuter(window_, outer_, m);
        if (!m.isNull()) {
            poll_.stop();
            window_->removeEventFilter(this);
            deleteLater();
        }
    }

    QPointer<QWidget> window_;
    QSize outer_;
    QMargins applied_;
    QTimer poll_;
    int polls_ = 0;
};

} // namespace

void resizeOuter(QWidget* window, QSize outer) {
    if (!window) {
        return;
    }
    for (QObject* old :
         window->findChildren<QObject*>(FrameWatch::kName, Qt::FindDirectChildrenOnly)) {
        window->removeEventFilter(old);
        delete old;
    }
    const QMargins m = marginsOf(window);
    applyOuter(window, outer, m);
    if (m.isNull()) {
        window->installEventFilter(new FrameWatch(window, outer, m));
    }
}

} // namespace platform::ui
