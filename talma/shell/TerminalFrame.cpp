/*
 * Keeps the screen window centred in the frame and passes chosen input messages up to the main
 * window. A new screen and a resize both end in Relayout, where the screen picks its own size.
 */
#include "TerminalFrame.h"

#include "TerminalParts.h"

#include <QMouseEvent>

namespace talma {

TerminalFrame::TerminalFrame(QWidget* parent, platform::MessageTarget* mainWindow)
    : QWidget(parent), main_(mainWindow) {
    setObjectName(QStringLiteral("TerminalFrame"));
    setAutoFillBackground(true);
}

void TerminalFrame::SetScreen(TerminalScreen* screen) {
    // Held without ownership; null is allowed and turns Relayout into a no-op.
    screen_ = screen;
    Relayout();
}

void TerminalFrame::Relayout() {
    if (!screen_ || !screen_->Widget()) {
        return;
    }
    const QSize s = screen_->FitTo(size());
    // A frame 805 wide with a screen 800 wide gives 402 - 400 = 2; a wider screen gets a negative
    // offset and is cut on both sides.
    const int x = width() / 2 - s.width() / 2;
    const int y = height() / 2 - s.height() / 2;
    screen_->Widget()->setGeometry(x, y, s.width(), s.height());
}

std::intptr_t TerminalFrame::HandleMessage(unsigned message, platform::WParam wParam,
                                           platform::LParam lParam) {
    using namespace platform::ui;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // Coordinates of a click stay those of the screen window, as they came.
        return main_ ? main_->SendMessage(message, wParam, lParam) : 0;
    default:
        return 0;
    }
}

void TerminalFrame::resizeEvent(QResizeEvent*) {
    Relayout();
}

void TerminalFrame::mousePressEvent(QMouseEvent* e) {
    // Handles right clicks on the frame itself, so this position is in frame coordinates.
    if (e->button() == Qt::RightButton && main_) {
        const QPoint p = e->position().toPoint();
        main_->SendMessage(WM_RBUTTONDOWN, 0, MakePointParam(p.x(), p.y()));
    }
}

} // namespace talma
