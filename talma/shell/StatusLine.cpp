/*
 * Paints the status bar by hand: grey ground, a sunken text field and a scaled LED picture. The
 * setters store their value and ask for a repaint, and paintEvent draws everything from that state
 * and the current size.
 */
#include "StatusLine.h"

#include <QPainter>

#include <cmath>

namespace talma {

namespace {
const QColor kGray(192, 192, 192);
const QColor kDark(64, 64, 64);
} // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Status"));
    setObjectName(QStringLiteral("Status"));
    font_.setFamily(QStringLiteral("Arial"));
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(12);
    font_.setWeight(QFont::Thin);
    // The whole line is painted, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusLine::SetStatusText(const QString& text) {
    text_ = text;
    update();
}

void StatusLine::SetLed(const QPixmap& led) {
    led_ = led;
    update();
}

// The second point is the inclusive bottom right corner, not a size. For 640 × 20 the field runs
// from (6, 2) to (320, 16).
QRect StatusLine::TextField(int w, int s) {
    const int right = static_cast<int>(std::lround(w * 0.5));
    return QRect(QPoint(6, 2), QPoint(right, s - 4));
}

// A square as high as the line, with one square's width left free on its right: 640 × 20 puts it
// at x 600 to 619.
QRect StatusLine::LedSquare(int w, int s) {
    return QRect(w - 2 * s, 0, s, s);
}

void StatusLine::paintEvent(QPaintEvent*) {
    const int w = width();
    const int s = height();
    if (w <= 0 || s <= 0) {
        return;
    }
    QPainter p(this);
    const QRect led = LedSquare(w, s);
    // The LED's square is left out of the fill, so the LED does not flicker through grey at each
    // repaint.
    QRegion fill(rect());
    if (!led_.isNull()) {
        fill -= QRegion(led);
    }
    for (const QRect& r : fill) {
        p.fillRect(r, kGray);
    }

    const QRect field = TextField(w, s);
    const QPoint bl(field.left(), field.bottom()), tl = field.topLeft(), tr = field.topRight(),
                                                   br(field.right(), field.bottom());
    p.setPen(QPen(kDark, 1));
    p.drawLine(bl, tl);
    p.drawLine(tl, tr);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(tr, br);
    p.drawLine(br, bl);

    // Text stays inside the one-pixel border. A line too small to have an inside gets no text.
    const QRect inner = field.adjusted(1, 1, -1, -1);
    if (!text_.isEmpty() && inner.isValid()) {
        p.save();
        p.setClipRect(inner);
        p.setFont(font_);
        p.setPen(Qt::black);
        // The width is chosen so that the rectangle ends at the inner edge: with inner.right() at
        // 319 it starts at 10 and is 310 wide, so its last column is 319.
        p.drawText(QRect(10, 1, inner.right() - 9, inner.bottom()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
        p.restore();
    }
    if (!led_.isNull()) {
        p.drawPixmap(led, led_);
    }
}

} // namespace talma
