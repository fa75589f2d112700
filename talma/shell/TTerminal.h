#pragma once

#include <QMainWindow>

namespace talma {

// The terminal's main window.
class TTerminal : public QMainWindow {
    Q_OBJECT
public:
    explicit TTerminal(QWidget* parent = nullptr);
    ~TTerminal() override;
};

} // namespace talma
