#include "TTerminal.h"

namespace talma {

TTerminal::TTerminal(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Terminal"));
    resize(640, 480);
}

TTerminal::~TTerminal() = default;

} // namespace talma
