#pragma once

// The "Message Log" window: the whole log in a read-only text, with the
// menu "LOGMENU" (Save as, Exit, Copy). At most one exists; closing it keeps
// the log.

#include <QMainWindow>

#include <string_view>

class QPlainTextEdit;

namespace orven {

class MainWindow;

class LogWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LogWindow(MainWindow* main);

    QPlainTextEdit* text() const { return edit_; }
    // Appends the text whole and a line end, at the end of the text.
    void append(std::string_view line);
    void command(int id); // 2200, 5555, 5556
    void setBusyCursor(bool busy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow* main_;
    QPlainTextEdit* edit_;
};

} // namespace orven
