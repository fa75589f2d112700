/*
 * Supplies the label font through a replaceable source and builds the program's cursors from
 * compiled-in images, registering those images on first need.
 */
#include "ShellServices.h"

#include <QApplication>
#include <QPixmap>

// Q_INIT_RESOURCE declares a function and must not be used inside a namespace, hence this helper
// at file level.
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

QCursor programCursor(CursorShape shape) {
    // The resources must be registered before a pixmap is loaded by its ":/" path. Each cursor is
    // then built once, on its first use, with its hot spot at 15, 15.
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
