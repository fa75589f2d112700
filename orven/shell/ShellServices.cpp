#include "ShellServices.h"

#include "Commands.h"
#include "MainWindow.h"

#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>

static void initShellQrc() {
    Q_INIT_RESOURCE(shell);
}

namespace orven {

void initShellResources() {
    static bool done = false;
    if (!done) {
        done = true;
        initShellQrc();
    }
}

std::string helpFile() {
    const auto& hook = commandHooks().helpFile;
    return hook ? hook() : helpFilePath();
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

void centerWindow(QWidget* window, int offset) {
    if (!window) {
        return;
    }
    QRect area;
    MainWindow* main = mainWindow();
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

namespace {
LabelFontSource& labelFontSource() {
    static LabelFontSource source;
    return source;
}
} // namespace

void setLabelFontSource(LabelFontSource source) {
    labelFontSource() = std::move(source);
}

QFont labelFontFor(int verticalUnit) {
    const auto& source = labelFontSource();
    return source ? source(verticalUnit) : QApplication::font();
}

QSize dialogBaseUnits() {
    // Measured on the bold "system" cut, as the old units came from the bold
    // system font while buttons and statics were written in the lighter
    // label font: the texts then fit the buttons the layout gives them.
    QFont system = QApplication::font();
    system.setWeight(QFont::DemiBold);
    const QFontMetrics fm(system);
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int bx = std::max(1, (letters / 26 + 1) / 2);
    const int by = std::max(1, fm.height());
    return {bx, by};
}

QCursor programCursor(CursorShape shape) {
    initShellResources();
    switch (shape) {
    case CursorShape::Wait: {
        static const QCursor c(QPixmap(QStringLiteral(":/orven/MYWAITCURSOR.xpm")), 15, 15);
        return c;
    }
    case CursorShape::SplitH: {
        static const QCursor c(QPixmap(QStringLiteral(":/orven/SPLITH.xpm")), 15, 15);
        return c;
    }
    case CursorShape::SplitV: {
        static const QCursor c(QPixmap(QStringLiteral(":/orven/SPLITV.xpm")), 15, 15);
        return c;
    }
    }
    return {};
}

} // namespace orven
