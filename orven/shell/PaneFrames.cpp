/*
 * Places the main window's children, paints the frames and captions around them and turns mouse
 * drags into new splitter positions. A size change runs from resized() through relayout() to
 * computeLayout(), whose rectangles stay in layout_ for painting and for hit tests. The split
 * positions go into each layout and are taken back from its result, so the dragging zones, the
 * cursor and the stored placement agree with what is on screen. computeFirstLayout() comes before
 * the children exist, and createDragBar() has to run before a drag can start.
 */
#include "PaneFrames.h"

#include "ListBox.h"
#include "LogWindow.h"
#include "MainWindow.h"
#include "ShellServices.h"

#include "resources/ShellMenus.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace orven {

namespace {

// The splitter bar being dragged: a 3-pixel band that inverts what is under it.
class SplitterBar : public QWidget {
public:
    explicit SplitterBar(QWidget* parent) : QWidget(parent) {
        // The bar lies right under the pointer; without this attribute it would take the moves and
        // the release that the window needs to finish the drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Difference against white gives 255 minus each channel: 0 becomes 255 and 200 becomes 55,
        // so the band shows on light and dark ground alike.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(rect(), Qt::white);
    }
};

} // namespace

PaneFrames::PaneFrames(MainWindow& window, const ShellSettings& settings)
    : window_(window), alternate_(settings.alternate), buttonsOnTop_(settings.buttonsOnTop),
      fitScreen_(settings.fitScreen), splitX_(settings.placement.splitX),
      splitY_(settings.placement.splitY) {}

const LayoutResult& PaneFrames::computeFirstLayout() {
    // An invalid QSize equals no real window size, so the comparison in resized() cannot skip that
    // first change.
    rememberedSize_ = QSize(); // the first size change always resets the splitters
    const QSize units = dialogBaseUnits();
    layout_ = computeLayout({window_.width(), window_.height(), units.width(), units.height(),
                             splitX_, splitY_, alternate_, buttonsOnTop_, fitScreen_});
    splitX_ = layout_.splitX;
    splitY_ = layout_.splitY;
    return layout_;
}

void PaneFrames::createDragBar() {
    // The window is the bar's parent and deletes it; dragBar_ only points to it and stays null
    // until this call.
    dragBar_ = new SplitterBar(&window_);
}

void PaneFrames::relayout() {
    const QSize units = dialogBaseUnits();
    layout_ = computeLayout({window_.width(), window_.height(), units.width(), units.height(),
                             splitX_, splitY_, alternate_, buttonsOnTop_, fitScreen_});
    // The layout's own split values replace the ones passed in, which matters most after a reset
    // to 0: the splitter zones are tested against these members.
    splitX_ = layout_.splitX;
    splitY_ = layout_.splitY;
    // Updates stay off while the children move one by one, so no half-arranged state is drawn; the
    // single update() at the end repaints the window with the new frames.
    window_.setUpdatesEnabled(false);
    for (int i = 0; i < kChildCount; ++i) {
        const LayoutRect& r = layout_.children[static_cast<std::size_t>(i)];
        if (QWidget* w = window_.tableChild(i)) {
            w->setGeometry(r.x, r.y, r.w, r.h);
            if (auto* l = qobject_cast<ListBox*>(w)) {
                // List boxes get the horizontal base unit this layout was computed with, so that
                // their measures follow the same scale.
                l->setDialogBaseUnitX(layout_.baseX);
            }
        }
    }
    applyLabelFont();
    window_.setUpdatesEnabled(true);
    window_.update();
}

void PaneFrames::applyLabelFont() {
    // The font is kept as well as set, because paint() draws the two captions with it and they
    // have to match the labels and buttons.
    labelFont_ = labelFontFor(layout_.baseY);
    for (int i = 0; i < kChildCount; ++i) {
        const ChildClass cls = kChildTable[static_cast<std::size_t>(i)].cls;
        if (cls == ChildClass::Static || cls == ChildClass::Button) {
            if (QWidget* w = window_.tableChild(i)) {
                w->setFont(labelFont_);
            }
        }
    }
}

// Stores the positions only; nothing moves until the next layout, and a size change handled by
// resized() sets them back to 0.
void PaneFrames::setSplits(int splitX, int splitY) {
    splitX_ = splitX;
    splitY_ = splitY;
}

namespace {
std::optional<QMargins> g_simulatedFrame;
} // namespace

void PaneFrames::simulateFrameMargins(const QMargins& margins) {
    // Margins that are all zero remove the simulated frame, and the real one is measured again.
    // The value is shared by all PaneFrames objects.
    g_simulatedFrame = margins.isNull() ? std::nullopt : std::optional<QMargins>(margins);
}

QMargins PaneFrames::windowFrameMargins() const {
    if (g_simulatedFrame) {
        return *g_simulatedFrame;
    }
    const QRect outer = window_.frameGeometry();
    const QRect inner = window_.geometry();
    // QRect's right() and bottom() are one less than left plus width and top plus height, but both
    // rectangles have that offset, so it cancels out in the differences.
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The position is the frame's (as move() takes it), the size the frame's
// too, so that the same numbers make the same window again.
WindowPlacement PaneFrames::currentPlacement() const {
    // The reverse of applyRestoredSize(): a client area of 800 x 600 in a frame of 4 left, 4
    // right, 30 top and 4 bottom is stored as 808 x 634, and restoring it gives 800 x 600 again.
    const QMargins m = windowFrameMargins();
    return {window_.pos().x(),
            window_.pos().y(),
            window_.width() + m.left() + m.right(),
            window_.height() + m.top() + m.bottom(),
            splitX_,
            splitY_};
}

// LOC holds the outer size; the client area is what is left inside the
// frame, which a window manager adds only once the window is shown.
void PaneFrames::applyRestoredSize() {
    if (restoredOuter_.isEmpty() || window_.isMaximized() || window_.isMinimized()) {
        return;
    }
    const QMargins m = windowFrameMargins();
    // No margins means the frame is not there yet; restoredOuter_ is kept, and a later size change
    // tries again.
    if (m.isNull()) {
        return;
    }
    const QSize outer = restoredOuter_;
    // Cleared before resize(), which can lead back here through the window's resize event; the
    // second call then finds an empty size and returns, so the stored size is applied once.
    restoredOuter_ = QSize();
    window_.resize(std::max(1, outer.width() - m.left() - m.right()),
                   std::max(1, outer.height() - m.top() - m.bottom()));
}

void PaneFrames::setLayoutOptions(bool alternate, bool buttonsOnTop) {
    alternate_ = alternate;
    buttonsOnTop_ = buttonsOnTop;
    // 0 asks computeLayout() for a fresh split, since positions dragged under the old arrangement
    // do not carry over to the new one.
    splitX_ = splitY_ = 0;
    // While this is set, resized() starts no second layout and paint() draws nothing from
    // rectangles that are being replaced.
    relayoutInProgress_ = true;
    relayout();
    relayoutInProgress_ = false;
}

void PaneFrames::resized() {
    // Done before the size is compared, so that the test below sees the window's size after any
    // restoring.
    applyRestoredSize();
    // A minimized window keeps its layout and splits, so they are still there when it comes back
    // at the size it had.
    if (window_.size() == rememberedSize_ || window_.isMinimized() || relayoutInProgress_) {
        return;
    }
    splitX_ = splitY_ = 0;
    rememberedSize_ = window_.size();
    relayoutInProgress_ = true;
    relayout();
    relayoutInProgress_ = false;
}

void PaneFrames::paint() {
    if (relayoutInProgress_) {
        return;
    }
    QPainter p(&window_);
    const QPalette& pal = window_.palette();
    p.fillRect(window_.rect(), buttonFaceColor());
    p.setFont(labelFont_);
    paintFrames(p);
    p.setPen(pal.color(QPalette::WindowText));
    const QFontMetrics fm(labelFont_);
    // The layout gives the top of the caption while drawText() takes the baseline: with y 10 and
    // an ascent of 12 the text is drawn at 22.
    p.drawText(QPoint(layout_.localCaption.x, layout_.localCaption.y + fm.ascent()),
               QString::fromLatin1(res::kLocalCaption));
    const QString remote = QString::fromLatin1(res::kRemoteCaption);
    p.drawText(QPoint(layout_.remoteCaption.x, layout_.remoteCaption.y + fm.ascent()), remote);
    if (!encryptionMark_.isEmpty()) {
        paintEncryptionMark(
            p, layout_.remoteCaption.x + fm.horizontalAdvance(remote) + fm.averageCharWidth() * 2,
            layout_.remoteCaption.y, fm);
    }
}

void PaneFrames::setEncryptionMark(const QString& text) {
    if (text != encryptionMark_) {
        encryptionMark_ = text;
        window_.update();
    }
}

// A padlock as tall as the text, then the mark itself.
void PaneFrames::paintEncryptionMark(QPainter& p, int x, int y, const QFontMetrics& fm) {
    // Everything scales with the ascent. For 12 the lock is 8 wide, its body fills the lower 6
    // pixels and the outline is 1.5 thick; the minimum width of 6 keeps it recognizable in tiny
    // fonts.
    const int h = fm.ascent();
    const int w = std::max(6, h * 2 / 3);
    const QRect body(x, y + h / 2, w, h - h / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(window_.palette().color(QPalette::WindowText));
    pen.setWidthF(std::max(1.0, h / 8.0));
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 0
    // and 180 * 16 draw the upper half: the shackle.
    p.drawArc(QRect(x + w / 5, y + 1, w - 2 * (w / 5), h - 2), 0, 180 * 16);
    p.fillRect(body, window_.palette().color(QPalette::WindowText));
    p.restore();
    p.drawText(QPoint(x + w + fm.averageCharWidth() / 2, y + fm.ascent()), encryptionMark_);
}

void PaneFrames::paintFrames(QPainter& p) {
    const QColor shadow = window_.palette().color(QPalette::Dark);
    const QColor light = window_.palette().color(QPalette::Light);
    // Two lines: the outer one top-left/bottom-right colours, the inner one the pair given.
    auto box = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        // Drawn second, so the top right and bottom left corner pixels take this colour.
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    };
    auto qrect = [](const LayoutRect& r) { return QRect(r.x, r.y, r.w, r.h); };
    if (layout_.hasPaneFrames) {
        for (const LayoutRect& f : {layout_.localFrame, layout_.remoteFrame}) {
            const QRect r = qrect(f);
            box(r, shadow, light);                        // outer line
            box(r.adjusted(1, 1, -1, -1), light, shadow); // inner line
        }
    }
    for (int i : {child::LocalPath, child::RemotePath, child::LocalDirs, child::LocalFiles,
                  child::RemoteDirs, child::RemoteFiles, child::SendButton, child::ReceiveButton}) {
        const LayoutRect& c = layout_.children[static_cast<std::size_t>(i)];
        // The two lines lie outside the child: one at x 10 gets them at 8 and 9, so the widget
        // does not cover its own border.
        const QRect r(c.x - 2, c.y - 2, c.w + 4, c.h + 4);
        box(r, shadow, light);
        box(r.adjusted(1, 1, -1, -1), shadow, light);
    }
    const QRect s = qrect(layout_.statusFrame);
    box(s, light, shadow);
    box(s.adjusted(1, 1, -1, -1), light, shadow);
}

void PaneFrames::startDrag(bool vertical, const QPoint& pos) {
    drag_ = vertical ? Drag::Vertical : Drag::Horizontal;
    // The children are siblings of the bar and would hide it if it were not raised above them.
    dragBar_->raise();
    dragBar_->show();
    moveDragBar(pos);
}

void PaneFrames::moveDragBar(const QPoint& pos) {
    if (drag_ == Drag::Vertical) {
        // One pixel to either side of the pointer: at x 200 the bar covers 199 to 201.
        dragBar_->setGeometry(pos.x() - 1, 0, 3, window_.height());
    } else {
        dragBar_->setGeometry(0, pos.y() - 1, window_.width(), 3);
    }
}

bool PaneFrames::mousePress(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    // The alternate layout has no draggable splitters, and a second press during a drag must not
    // start another one.
    if (e->button() == Qt::LeftButton && !alternate_ && drag_ == Drag::None) {
        if (inVerticalSplitterZone(lastMouse_.x(), splitX_)) {
            startDrag(true, lastMouse_);
            return true;
        }
        if (inHorizontalSplitterZone(lastMouse_.y(), splitY_)) {
            startDrag(false, lastMouse_);
            return true;
        }
    }
    return false;
}

bool PaneFrames::mouseMove(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (drag_ != Drag::None) {
        // Only the bar follows the mouse; the panes stay where they are until the button is
        // released.
        moveDragBar(lastMouse_);
        return true;
    }
    updateCursor();
    return false;
}

bool PaneFrames::mouseRelease(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (drag_ != Drag::None && e->button() == Qt::LeftButton) {
        const bool vertical = drag_ == Drag::Vertical;
        drag_ = Drag::None;
        dragBar_->hide();
        if (vertical) {
            splitX_ = lastMouse_.x();
        } else {
            splitY_ = lastMouse_.y();
        }
        // Passes the raw pointer position through computeLayout(), whose result then becomes the
        // split.
        relayout();
        return true;
    }
    if (e->button() == Qt::RightButton) {
        window_.showPopupMenu(e->globalPosition().toPoint());
        return true;
    }
    return false;
}

bool PaneFrames::mouseDoubleClick(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && strictlyInside(layout_.statusFrame, pos.x(), pos.y())) {
        window_.showLogWindow();
        return true;
    }
    return false;
}

void PaneFrames::updateCursor() {
    // Busy comes first, so the wait cursor also covers the splitter zones.
    if (window_.isBusy()) {
        window_.setCursor(programCursor(CursorShape::Wait));
        return;
    }
    // The zones are bands across the whole window; the splitter cursor belongs only to bare window
    // ground, not to a child that reaches into a band.
    if (!alternate_ && !window_.childAt(lastMouse_)) {
        if (inVerticalSplitterZone(lastMouse_.x(), splitX_)) {
            window_.setCursor(programCursor(CursorShape::SplitH));
            return;
        }
        if (inHorizontalSplitterZone(lastMouse_.y(), splitY_)) {
            window_.setCursor(programCursor(CursorShape::SplitV));
            return;
        }
    }
    window_.setCursor(Qt::ArrowCursor);
}

} // namespace orven
