#pragma once

// The main window's OrvenUi: what the logic reports through while the window
// exists. The message log with its two status lines and the log window,
// prompts and boxes over the window, the beep, and the busy count with the
// wait cursor.

#include "MessageLog.h"

#include "ui/OrvenUi.h"

#include <QPointer>

#include <string>
#include <string_view>

namespace orven {

class LogWindow;
class MainWindow;

class WindowUi : public OrvenUi {
public:
    WindowUi(MainWindow& window, bool verbose);
    ~WindowUi() override;
    WindowUi(const WindowUi&) = delete;
    WindowUi& operator=(const WindowUi&) = delete;

    // --- OrvenUi ---
    void logLine(std::string_view line) override;
    bool prompt(PromptKind kind, std::string_view text, unsigned helpContext,
                std::string& answer) override;
    int messageBox(std::string_view text, unsigned flags) override;
    void beep() override;
    void setBusy(bool busy) override;

    // --- The message log ---
    MessageLog& messageLog() { return log_; }
    const MessageLog& messageLog() const { return log_; }
    void scrollStatus(int delta); // -1 line up, +1 line down
    void showLogWindow();
    LogWindow* logWindow() const;
    void closeLogWindow();
    // Writes the stored lines into a file; false when it could not be created.
    bool saveLog(const std::string& path) const;
    // The start-up lines of the log.
    void writeStartupLines();

    // --- Busy ---
    // setBusy(true) calls not yet matched by setBusy(false).
    int busyCalls() const { return busyCalls_; }
    // The wait cursor on (at once) or off (once the window is still idle
    // when events next run).
    void applyBusyCursor(bool busy);

private:
    void updateStatusLines();

    MainWindow& window_;
    MessageLog log_;
    QPointer<LogWindow> logWindow_;
    int busyCalls_ = 0;
    bool busyCursorShown_ = false;
    bool busyRestorePending_ = false;
};

} // namespace orven
