#pragma once

// The About box's animation window: one or two shaded solids tumbling in
// front of a blue gradient, one frame every 50 ms (timer 7). A left double
// click picks a new set of solids, a right double click shows the normals.

#include "CubicGeometry.h"

#include "platform/core/MessageTarget.h"

#include <QFrame>
#include <QImage>

namespace talma {

inline constexpr unsigned kAnimationTimer = 7;
inline constexpr unsigned kAnimationInterval = 50; // ms

// Painting of a frame, apart from the window so it can be checked as pixels.
void PaintBackground(QImage& image);
void PaintFaces(QImage& image, const std::vector<DrawnFace>& faces);

class CubicWin : public QFrame, public platform::MessageTarget {
    Q_OBJECT
public:
    // random defaults to the clock-seeded generator.
    explicit CubicWin(QWidget* parent, const QString& title = QStringLiteral("CubicWin"),
                      RandomSource random = {});
    ~CubicWin() override;

    CubicScene& Scene() { return scene_; }
    const QImage& FrameImage() const { return frame_; }

    // One frame: what timer 7 runs.
    void Frame();

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sizeChanged();

    CubicScene scene_;
    QImage frame_;
    QImage background_;
    bool backgroundDrawn_ = false;
};

} // namespace talma
