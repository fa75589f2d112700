#pragma once

// The main window's geometry: the layout of its children on a new size, the
// panes' frames and captions it paints, the splitters dragged between the
// panes, the placement stored in LOC, and the cursor over the splitters.

#include "Layout.h"

#include "profiles/ShellSettings.h"

#include <QFont>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>

class QFontMetrics;
class QMouseEvent;
class QPainter;
class QWidget;

namespace orven {

class MainWindow;

class PaneFrames {
public:
    PaneFrames(MainWindow& window, const ShellSettings& settings);
    PaneFrames(const PaneFrames&) = delete;
    PaneFrames& operator=(const PaneFrames&) = delete;

    // The layout for the window's size now (before the children exist).
    const LayoutResult& computeFirstLayout();
    // After the children exist: the splitter bar.
    void createDragBar();

    void relayout();
    const LayoutResult& layout() const { return layout_; }
    const QFont& labelFont() const { return labelFont_; }
    void applyLabelFont();
    int splitX() const { return splitX_; }
    int splitY() const { return splitY_; }
    void setSplits(int splitX, int splitY);
    bool alternate() const { return alternate_; }
    bool buttonsOnTop() const { return buttonsOnTop_; }
    void setLayoutOptions(bool alternate, bool buttonsOnTop);

    WindowPlacement currentPlacement() const;
    QMargins windowFrameMargins() const;
    static void simulateFrameMargins(const QMargins& margins);
    // The outer size from LOC, applied once a window manager's frame is known.
    void restoreOuterSize(const QSize& outer) { restoredOuter_ = outer; }
    void applyRestoredSize();

    // The mark beside "Remote System" that says the session is encrypted
    // ("TLS", or "TLS, data in clear"); empty for a plain session.
    void setEncryptionMark(const QString& text);
    const QString& encryptionMark() const { return encryptionMark_; }

    // The window's events; true when handled here.
    void resized();
    void paint();
    bool mousePress(QMouseEvent* e);
    bool mouseMove(QMouseEvent* e);
    bool mouseRelease(QMouseEvent* e);
    bool mouseDoubleClick(QMouseEvent* e);
    // The cursor for where the mouse is (and the busy state).
    void updateCursor();

private:
    void paintFrames(QPainter& p);
    void paintEncryptionMark(QPainter& p, int x, int y, const QFontMetrics& fm);
    void startDrag(bool vertical, const QPoint& pos);
    void moveDragBar(const QPoint& pos);

    enum class Drag { None, Vertical, Horizontal };

    MainWindow& window_;
    bool alternate_, buttonsOnTop_, fitScreen_;
    LayoutResult layout_;
    QString encryptionMark_;
    QFont labelFont_;
    int splitX_ = 0, splitY_ = 0;
    QSize rememberedSize_;
    QSize restoredOuter_; // the outer size from LOC, until it is applied
    bool relayoutInProgress_ = false;
    QWidget* dragBar_ = nullptr;
    Drag drag_ = Drag::None;
    QPoint lastMouse_;
};

} // namespace orven
