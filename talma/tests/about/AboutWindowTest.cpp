/*
 * Checks the About box from its painting helpers up to the whole dialog, with exact pixel colours
 * as the measure. The animation cases replace chance by a scripted random source: its queue
 * answers the draws made while the window is built, and is refilled just before a double click
 * that draws again. Those cases send the timer message by hand, so no event loop has to run; the
 * last case shows the dialog and waits for the real timer.
 */
#include "about/AboutDialog.h"
#include "about/CubicWin.h"
#include "platform/ui/DialogControls.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <deque>

using platform::ui::control;

namespace talma {

namespace {

// Set 0 (the cube) with slow positive speeds, then steady speeds.
RandomSource steadyCube(std::deque<int>& queue) {
    // The first 0 picks the solids; then each axis takes two draws, a size and a sign. 100 gives
    // 0.03 + 100 / 10000 = 0.04, and 9 makes it positive.
    queue = {0, 100, 9, 100, 9, 100, 9};
    // The queue is held by reference so that a test can refill it later. It must outlive the
    // window, so it is declared before the window.
    return [&queue](int n) {
        if (queue.empty()) {
            // 500 out of 1000 is the middle of the speed walk, a change of (500 - 500) / 100000 =
            // 0, so the cube keeps its speeds.
            return n == 1000 ? 500 : 0;
        }
        const int v = queue.front();
        queue.pop_front();
        return v;
    };
}

QColor pixel(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

void doubleClick(QWidget* w, Qt::MouseButton button) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)),
                  button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

class AboutWindowTest : public QObject {
    Q_OBJECT
private slots:
    void backgroundAndFacesArePainted() {
        QImage image(80, 80, QImage::Format_RGB32);
        // 80 rows give bands of 80 / 20 = 4 rows, each 5 lighter per channel: row 3 still has the
        // first colour, row 4 has 65, 65, 155, and row 79, in band 19, has 60 + 95 and 150 + 95.
        PaintBackground(image);
        QCOMPARE(pixel(image, 0, 0), QColor(60, 60, 150));
        QCOMPARE(pixel(image, 79, 3), QColor(60, 60, 150));
        QCOMPARE(pixel(image, 5, 4), QColor(65, 65, 155));
        QCOMPARE(pixel(image, 40, 79), QColor(155, 155, 245));

        DrawnFace face;
        face.corners = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
        face.colour = {185, 185, 61};
        PaintFaces(image, {face});
        QCOMPARE(pixel(image, 20, 20), QColor(185, 185, 61));
        QCOMPARE(pixel(image, 10, 20), QColor(Qt::black)); // the outline
        // Left of the face the background stays: row 20 lies in band 5, 60 + 25 and 150 + 25.
        QCOMPARE(pixel(image, 5, 20), QColor(85, 85, 175));

        face.withNormal = true;
        face.centre = {20, 20};
        face.normalEnd = {20, 35};
        PaintFaces(image, {face});
        QCOMPARE(pixel(image, 18, 18), QColor(Qt::black)); // the 4 x 4 frame
        QCOMPARE(pixel(image, 21, 21), QColor(Qt::black));
        QCOMPARE(pixel(image, 19, 19), QColor(185, 185, 61));
        QCOMPARE(pixel(image, 20, 33), QColor(Qt::black)); // the normal
    }

    void animationWindowRunsOnTimerSeven() {
        std::deque<int> queue;
        QWidget parent;
        CubicWin win(&parent, "CubicWin", steadyCube(queue));
        QVERIFY(win.HasTimer(kAnimationTimer));
        QCOMPARE(win.size(), QSize(80, 80));
        QCOMPARE(win.Scene().Width(), 78); // inside the border
        QCOMPARE(win.Scene().Height(), 78);

        win.SendMessage(platform::WM_TIMER, kAnimationTimer);
        const QImage frame = win.FrameImage();
        QCOMPARE(frame.size(), QSize(78, 78));
        QCOMPARE(pixel(frame, 0, 0), QColor(60, 60, 150));
        // The cube covers the middle with a lit face (red = green, blue a third).
        const QColor middle = pixel(frame, 39, 39);
        QCOMPARE(middle.red(), middle.green());
        QVERIFY(middle.red() >= 120);
        QCOMPARE(middle.blue(), middle.red() / 3);

        // Neither widget is shown, so Qt holds the resize event back; the new inner size, 118 x 98
        // without the border, has to arrive with the timer message.
        win.resize(120, 100);
        win.SendMessage(platform::WM_TIMER, kAnimationTimer);
        QCOMPARE(win.Scene().Width(), 118);
        QCOMPARE(win.Scene().CentreY(), 49.0f);
        win.SendMessage(platform::WM_TIMER, kAnimationTimer);
        QCOMPARE(win.FrameImage().size(), QSize(118, 98));
        QCOMPARE(pixel(win.FrameImage(), 117, 97), QColor(155, 155, 245));
    }

    void doubleClicksChangeSolidsAndNormals() {
        std::deque<int> queue;
        QWidget parent;
        CubicWin win(&parent, "CubicWin", steadyCube(queue));
        QCOMPARE(win.Scene().Solids().size(), size_t(1));
        // Set 3 is the box with the bar, hence two solids; the 4 further down is the ball of 30
        // triangles.
        queue = {3};
        doubleClick(&win, Qt::LeftButton);
        QCOMPARE(win.Scene().Solids().size(), size_t(2));
        queue = {4};
        doubleClick(&win, Qt::LeftButton);
        QCOMPARE(win.Scene().Solids()[0].faces.size(), size_t(30));
        QVERIFY(!win.Scene().ShowNormals());
        doubleClick(&win, Qt::RightButton);
        QVERIFY(win.Scene().ShowNormals());
        doubleClick(&win, Qt::RightButton);
        QVERIFY(!win.Scene().ShowNormals());
    }

    void aboutDialogShowsVersionAndTheAnimationOverFrame500() {
        QVERIFY(AboutText("2.1", "Jan  1 2027").endsWith("Ver 2.1 , Jan  1 2027"));
        AboutDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("About..."));
        auto* text = control<QLabel>(&dialog, 189);
        QVERIFY(text);
        QCOMPARE(text->text(), AboutText());
        QVERIFY(text->text().contains(QString("\nVer %1 , ").arg(TALMA_VERSION_FOR_TEST)));
        QVERIFY(text->text().startsWith("TALMA"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* frame = platform::ui::findControl(&dialog, 500);
        QVERIFY(frame);
        CubicWin* win = dialog.Animation();
        QVERIFY(win && win->isVisible());
        QCOMPARE(win->mapTo(&dialog, QPoint(0, 0)), frame->mapTo(&dialog, QPoint(0, 0)));
        QCOMPARE(win->size(), frame->size());
        QVERIFY(win->HasTimer(kAnimationTimer));
        // The timer draws on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!win->FrameImage().isNull() &&
                                     win->FrameImage().pixel(0, 0) == QColor(60, 60, 150).rgb(),
                                 10000);
        control<QPushButton>(&dialog, 1)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

} // namespace talma

// Makes the QApplication that widgets need. The moc output is included after it because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(talma::AboutWindowTest)
#include "AboutWindowTest.moc"
