#include "OrvenApplication.h"

#include "MainWindow.h"

#include <QApplication>

namespace orven {

int RunOrven(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEN"));
    MainWindow window;
    window.show();
    return app.exec();
}

} // namespace orven
