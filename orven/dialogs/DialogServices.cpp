#include "DialogServices.h"

#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orven {

namespace {
// The QPointer turns null when the widget is destroyed, so centerWindow() then falls back to the
// screen instead of using a dead window.
QPointer<QWidget>& centringWindow() {
    static QPointer<QWidget> window;
    return window;
}
} // namespace

std::string helpFile() {
    return helpFilePath();
}

void showHelp(unsigned context) {
    if (context == 0) {
        context = 10;
    }
    platform::ui::showHelp(helpFile(), context <= 10 ? 0 : context);
}

void showHelpContext(unsigned context) {
    platform::ui::showHelp(helpFile(), context);
}

void setCentringWindow(QWidget* window) {
    centringWindow() = window;
}

void centerWindow(QWidget* window, int offset) {
    if (!window) {
        return;
    }
    QRect area;
    QWidget* main = centringWindow().data();
    if (main && main->isVisible() && !main->isMinimized()) {
        area = QRect(main->mapToGlobal(QPoint(0, 0)), main->size());
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        area = s->availableGeometry();
    } else {
        return;
    }
    const QSize size = window->frameGeometry().size();
    int x = area.x() + (area.width() - size.width()) / 2;
    int y = area.y() + (area.height() - size.height()) / 2 + offset;
    // A window wider than the area can come out negative: area x 100, width 400 and window width
    // 700 give 100 - 150 = -50, raised to 0.
    window->move(std::max(0, x), std::max(0, y));
}

QColor buttonFaceColor() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void applyDialogPalette(QWidget* dialog) {
    QPalette pal = dialog->palette();
    const QColor face = buttonFaceColor();
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::Button, face);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
}

QSize dialogBaseUnits() {
    // Measured on the bold "system" cut, while buttons and statics are
    // written in the lighter label font: the texts then fit the buttons the
    // layout gives them, with room to spare.
    QFont system = QApplication::font();
    system.setWeight(QFont::DemiBold);
    const QFontMetrics fm(system);
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters divided by 26 give twice the average width; adding 1 before halving rounds it
    // to the nearest pixel: 390 / 26 = 15, (15 + 1) / 2 = 8 for an average of 7.5.
    const int bx = std::max(1, (letters / 26 + 1) / 2);
    const int by = std::max(1, fm.height());
    return {bx, by};
}

} // namespace orven
