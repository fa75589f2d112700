#include "MainWindow.h"

namespace orven {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("ORVEN"));
    resize(640, 480);
}

MainWindow::~MainWindow() = default;

} // namespace orven
