#include "TalmaApplication.h"

#include "TTerminal.h"

#include <QApplication>

namespace talma {

int RunTalma(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALMA"));
    TTerminal window;
    window.show();
    return app.exec();
}

} // namespace talma
