// The panes' frames and captions, the layout on a new size, the splitters
// and the cursors over them.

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
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(rect(), Qt::white);
    }
};

} // namespace

void MainWindow::createDragBar() {
    dragBar_ = new SplitterBar(this);
}

void MainWindow::relayout() {
    const QSize units = dialogBaseUnits();
    layout_ = computeLayout({width(), height(), units.width(), units.height(), splitX_, splitY_,
                             settings_.alternate, settings_.buttonsOnTop, settings_.fitScreen});
    splitX_ = layout_.splitX;
    splitY_ = layout_.splitY;
    setUpdatesEnabled(false);
    for (int i = 0; i < kChildCount; ++i) {
        const LayoutRect& r = layout_.children[static_cast<std::size_t>(i)];
        if (QWidget* w = children_[static_cast<std::size_t>(i)]) {
            w->setGeometry(r.x, r.y, r.w, r.h);
            if (auto* l = qobject_cast<ListBox*>(w)) {
                l->setDialogBaseUnitX(layout_.baseX);
            }
        }
    }
    applyLabelFont();
    setUpdatesEnabled(true);
    update();
}

void MainWindow::applyLabelFont() {
    labelFont_ = labelFontFor(layout_.baseY);
    for (int i = 0; i < kChildCount; ++i) {
        const ChildClass cls = kChildTable[static_cast<std::size_t>(i)].cls;
        if (cls == ChildClass::Static || cls == ChildClass::Button) {
            if (QWidget* w = children_[static_cast<std::size_t>(i)]) {
                w->setFont(labelFont_);
            }
        }
    }
}

void MainWindow::setSplits(int splitX, int splitY) {
    splitX_ = splitX;
    splitY_ = splitY;
}

namespace {
std::optional<QMargins> g_simulatedFrame;
} // namespace

void MainWindow::simulateFrameMargins(const QMargins& margins) {
    g_simulatedFrame = margins.isNull() ? std::nullopt : std::optional<QMargins>(margins);
}

QMargins MainWindow::windowFrameMargins() const {
    if (g_simulatedFrame) {
        return *g_simulatedFrame;
    }
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The position is the frame's (as move() takes it), the size the frame's
// too, so that the same numbers make the same window again.
WindowPlacement MainWindow::currentPlacement() const {
    const QMargins m = windowFrameMargins();
    return {pos().x(), pos().y(), width() + m.left() + m.right(), height() + m.top() + m.bottom(),
            splitX_,   splitY_};
}

// LOC holds the outer size; the client area is what is left inside the
// frame, which a window manager adds only once the window is shown.
void MainWindow::applyRestoredSize() {
    if (restoredOuter_.isEmpty() || isMaximized() || isMinimized()) {
        return;
    }
    const QMargins m = windowFrameMargins();
    if (m.isNull()) {
        return;
    }
    const QSize outer = restoredOuter_;
    restoredOuter_ = QSize();
    resize(std::max(1, outer.width() - m.left() - m.right()),
           std::max(1, outer.height() - m.top() - m.bottom()));
}

void MainWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    applyRestoredSize();
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    applyRestoredSize();
}

void MainWindow::setLayoutOptions(bool alternate, bool buttonsOnTop) {
    settings_.alternate = alternate;
    settings_.buttonsOnTop = buttonsOnTop;
    button(cmd::Send)->setText(QString::fromLatin1(alternate ? res::kSendText : "-->"));
    button(cmd::Receive)->setText(QString::fromLatin1(alternate ? res::kReceiveText : "<--"));
    splitX_ = splitY_ = 0;
    relayoutInProgress_ = true;
    relayout();
    relayoutInProgress_ = false;
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    applyRestoredSize();
    if (size() == rememberedSize_ || isMinimized() || relayoutInProgress_) {
        return;
    }
    splitX_ = splitY_ = 0;
    rememberedSize_ = size();
    relayoutInProgress_ = true;
    relayout();
    relayoutInProgress_ = false;
}

void MainWindow::paintEvent(QPaintEvent*) {
    if (relayoutInProgress_) {
        return;
    }
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), buttonFaceColor());
    p.setFont(labelFont_);
    paintFrames(p);
    p.setPen(pal.color(QPalette::WindowText));
    const QFontMetrics fm(labelFont_);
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

void MainWindow::setEncryptionMark(const QString& text) {
    if (text != encryptionMark_) {
        encryptionMark_ = text;
        update();
    }
}

// A padlock as tall as the text, then the mark itself.
void MainWindow::paintEncryptionMark(QPainter& p, int x, int y, const QFontMetrics& fm) {
    const int h = fm.ascent();
    const int w = std::max(6, h * 2 / 3);
    const QRect body(x, y + h / 2, w, h - h / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(std::max(1.0, h / 8.0));
    p.setPen(pen);
    p.drawArc(QRect(x + w / 5, y + 1, w - 2 * (w / 5), h - 2), 0, 180 * 16);
    p.fillRect(body, palette().color(QPalette::WindowText));
    p.restore();
    p.drawText(QPoint(x + w + fm.averageCharWidth() / 2, y + fm.ascent()), encryptionMark_);
}

void MainWindow::paintFrames(QPainter& p) {
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Two lines: the outer one top-left/bottom-right colours, the inner one the pair given.
    auto box = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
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
        const QRect r(c.x - 2, c.y - 2, c.w + 4, c.h + 4);
        box(r, shadow, light);
        box(r.adjusted(1, 1, -1, -1), shadow, light);
    }
    const QRect s = qrect(layout_.statusFrame);
    box(s, light, shadow);
    box(s.adjusted(1, 1, -1, -1), light, shadow);
}

void MainWindow::startDrag(bool vertical, const QPoint& pos) {
    drag_ = vertical ? Drag::Vertical : Drag::Horizontal;
    dragBar_->raise();
    dragBar_->show();
    moveDragBar(pos);
}

void MainWindow::moveDragBar(const QPoint& pos) {
    if (drag_ == Drag::Vertical) {
        dragBar_->setGeometry(pos.x() - 1, 0, 3, height());
    } else {
        dragBar_->setGeometry(0, pos.y() - 1, width(), 3);
    }
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (e->button() == Qt::LeftButton && !settings_.alternate && drag_ == Drag::None) {
        if (inVerticalSplitterZone(lastMouse_.x(), splitX_)) {
            startDrag(true, lastMouse_);
            return;
        }
        if (inHorizontalSplitterZone(lastMouse_.y(), splitY_)) {
            startDrag(false, lastMouse_);
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void MainWindow::mouseMoveEvent(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (drag_ != Drag::None) {
        moveDragBar(lastMouse_);
        return;
    }
    updateCursor();
    QWidget::mouseMoveEvent(e);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* e) {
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
        relayout();
        return;
    }
    if (e->button() == Qt::RightButton) {
        showPopupMenu(e->globalPosition().toPoint());
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && strictlyInside(layout_.statusFrame, pos.x(), pos.y())) {
        showLogWindow();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void MainWindow::updateCursor() {
    if (isBusy()) {
        setCursor(programCursor(CursorShape::Wait));
        return;
    }
    if (!settings_.alternate && !childAt(lastMouse_)) {
        if (inVerticalSplitterZone(lastMouse_.x(), splitX_)) {
            setCursor(programCursor(CursorShape::SplitH));
            return;
        }
        if (inHorizontalSplitterZone(lastMouse_.y(), splitY_)) {
            setCursor(programCursor(CursorShape::SplitV));
            return;
        }
    }
    setCursor(Qt::ArrowCursor);
}

void MainWindow::applyBusyCursor(bool busy) {
    if (busy) {
        busyRestorePending_ = false;
        if (!busyCursorShown_) {
            busyCursorShown_ = true;
            // One cursor on the window: the children inherit it, so a busy
            // change costs one cursor change however many children there are.
            setCursor(programCursor(CursorShape::Wait));
            if (logWindow_) {
                logWindow_->setBusyCursor(true);
            }
        }
        return;
    }
    if (!busyCursorShown_) {
        updateCursor();
        return;
    }
    // The busy state drops between two commands of one operation; the cursor
    // goes back only when the window is still idle once the events run, so a
    // run of thousands of commands changes it twice.
    if (busyRestorePending_) {
        return;
    }
    busyRestorePending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!busyRestorePending_) {
            return;
        }
        busyRestorePending_ = false;
        if (isBusy()) {
            return;
        }
        busyCursorShown_ = false;
        if (logWindow_) {
            logWindow_->setBusyCursor(false);
        }
        updateCursor();
    });
}
} // namespace orven
