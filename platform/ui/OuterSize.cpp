#include "OuterSize.h"

#include <QEvent>
#include <QMargins>
#include <QObject>
#include <QPointer>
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

// Waits for the frame: the window manager's reparenting shows as a move
// with new margins. Removes itself after the first framed correction, so a
// size the user gives the window later is never taken back.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* window, QSize outer, QMargins applied)
        : QObject(window), window_(window), outer_(outer), applied_(applied) {
        setObjectName(kName);
    }
    static constexpr const char* kName = "platform.ui.frameWatch";

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show)) {
            const QMargins m = marginsOf(window_);
            if (m != applied_) {
                applied_ = m;
                applyOuter(window_, outer_, m);
                if (!m.isNull()) {
                    deleteLater();
                }
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QSize outer_;
    QMargins applied_;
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
