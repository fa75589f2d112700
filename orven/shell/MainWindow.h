#pragma once

#include <QWidget>

namespace orven {

// The FTP client's main window.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
};

} // namespace orven
