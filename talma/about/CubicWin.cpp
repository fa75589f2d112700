/*
 * Paints the tumbling solids into off-screen images and shows them in a framed widget. Each timer
 * tick advances the scene, copies the cached gradient, draws the returned faces over the copy and
 * asks for a repaint; the paint event only puts the finished image on the widget. The scene, the
 * frame and the background share one size, so a new size resets all three together.
 */
#include "CubicWin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace talma {

namespace {

QColor toColor(const Rgb& c) {
    return QColor(c.r, c.g, c.b);
}

} // namespace

void PaintBackground(QImage& image) {
    QPainter p(&image);
    for (const Band& band : BackgroundBands(image.height())) {
        p.fillRect(QRect(0, band.top, image.width(), band.bottom - band.top), toColor(band.colour));
    }
}

void PaintFaces(QImage& image, const std::vector<DrawnFace>& faces) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Painted strictly in list order: a later face covers an earlier one, which is why the list
    // must run from far to near.
    for (const DrawnFace& f : faces) {
        QPolygon polygon;
        for (const Point& c : f.corners) {
            polygon << QPoint(c.x, c.y);
        }
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(toColor(f.colour));
        p.drawPolygon(polygon);
        if (f.withNormal) {
            p.setBrush(Qt::NoBrush);
            // With a one-pixel pen drawRect covers one row and column more than the rectangle: a
            // centre at 40 marks pixels 38 to 41.
            p.drawRect(QRect(f.centre.x - 2, f.centre.y - 2, 3, 3)); // a 4 x 4 frame
            p.drawLine(f.centre.x, f.centre.y, f.normalEnd.x, f.normalEnd.y);
        }
    }
}

CubicWin::CubicWin(QWidget* parent, const QString& title, RandomSource random)
    : QFrame(parent), scene_(random ? std::move(random) : ClockSeededRandom()) {
    setObjectName(QStringLiteral("CubicWin"));
    setWindowTitle(title);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // Qt need not erase the widget first, as the border and the image cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(80, 80);
    sizeChanged();
    SetTimer(kAnimationTimer, kAnimationInterval);
    show();
}

CubicWin::~CubicWin() {
    KillTimer(kAnimationTimer);
}

std::intptr_t CubicWin::HandleMessage(unsigned message, platform::WParam wParam, platform::LParam) {
    if (message == platform::WM_TIMER && wParam == kAnimationTimer) {
        Frame();
    }
    return 0;
}

void CubicWin::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    sizeChanged();
}

void CubicWin::sizeChanged() {
    // At least 1 x 1, since a painter cannot open on an empty image. Frame compares with the same
    // minimum, or an empty contents area would look resized at every tick.
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    scene_.Resize(size.width(), size.height());
    frame_ = QImage(size, QImage::Format_RGB32);
    frame_.fill(Qt::black);
    background_ = QImage(size, QImage::Format_RGB32);
    backgroundDrawn_ = false;
}

void CubicWin::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Nothing is repainted here; the change shows with the next frame.
        scene_.NewSolids();
    } else if (event->button() == Qt::RightButton) {
        scene_.ToggleNormals();
    }
}

void CubicWin::Frame() {
    // A hidden window hears of its size only when shown.
    if (frame_.size() != contentsRect().size().expandedTo(QSize(1, 1))) {
        sizeChanged();
    }
    if (!backgroundDrawn_) {
        PaintBackground(background_);
        backgroundDrawn_ = true;
    }
    const auto faces = scene_.Frame();
    frame_ = background_.copy();
    PaintFaces(frame_, faces);
    update(contentsRect());
}

void CubicWin::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    p.drawImage(contentsRect().topLeft(), frame_);
}

} // namespace talma
