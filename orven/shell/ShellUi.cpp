/*
 * Carries what the program has to say to the user: WindowUi sends log lines, prompts, boxes, beeps
 * and the busy state to the main window. A line that log_ accepts also goes to the open log window
 * and to the two status labels. Until a main window exists, startupRead puts a StartupUi in place
 * through setUi, which collects log lines and shows boxes without an owner. Both use orvenBox,
 * which translates MB_ flags into the platform box's options.
 */
#include "ShellUi.h"

#include "LogWindow.h"
#include "MainWindow.h"
#include "ShellServices.h"

#include "dialogs/InputDialog.h"
#include "platform/ui/MessageBox.h"
#include "profiles/Settings.h"
#include "resources/ShellMenus.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace orven {

namespace {
QString local(std::string_view s) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

WindowUi::WindowUi(MainWindow& window, bool verbose) : window_(window) {
    log_.setVerbose(verbose);
}

WindowUi::~WindowUi() {
    if (logWindow_) {
        delete logWindow_.data();
    }
    // Takes itself out only while it is still the installed UI; if another one has been set since,
    // that one stays.
    if (&ui() == this) {
        setUi(nullptr);
    }
}

void WindowUi::logLine(std::string_view line) {
    // The option is read again for each line, so a change in the options takes effect with the
    // next line logged.
    log_.setVerbose(programOptions().verbose != 0);
    // A line that is not accepted changes neither the log window nor the status lines.
    if (!log_.add(line)) {
        return;
    }
    if (logWindow_) {
        logWindow_->append(line);
    }
    updateStatusLines();
}

void WindowUi::updateStatusLines() {
    // Status1 and Status2 have to exist as QLabels before the first line is logged or scrolled.
    auto* s1 = qobject_cast<QLabel*>(window_.tableChild(child::Status1));
    auto* s2 = qobject_cast<QLabel*>(window_.tableChild(child::Status2));
    // setText schedules the paint: the lines of a run of commands are drawn
    // together when events next run (each blocking call runs them), not
    // once per line.
    s2->setText(local(log_.statusLine2()));
    s1->setText(local(log_.statusLine1()));
}

void WindowUi::scrollStatus(int delta) {
    if (log_.scroll(delta)) {
        updateStatusLines();
    }
}

LogWindow* WindowUi::logWindow() const {
    return logWindow_.data();
}

void WindowUi::closeLogWindow() {
    if (logWindow_) {
        logWindow_->close();
    }
}

void WindowUi::showLogWindow() {
    if (logWindow_) {
        logWindow_->show();
        logWindow_->raise();
        logWindow_->activateWindow();
        logWindow_->text()->setFocus();
        return;
    }
    logWindow_ = new LogWindow(&window_);
    logWindow_->show();
}

bool WindowUi::saveLog(const std::string& path) const {
    // Mode "w" replaces an existing file; false means that it could not be opened.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    const std::string text = savedLogText(log_);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

void WindowUi::writeStartupLines() {
    logMessagef("WINSOCK.DLL: %s", res::kSocketsDescription);
    logMessagef("%s %s, %s", res::kCaption, res::kVersion, res::kOwnership);
}

// --- The rest of OrvenUi ---

bool WindowUi::prompt(PromptKind kind, std::string_view text, unsigned help, std::string& answer) {
    return runInputPrompt(kind, text, help, answer, &window_);
}

int WindowUi::messageBox(std::string_view text, unsigned flags) {
    return orvenBox(&window_, text, flags);
}

int orvenBox(QWidget* owner, std::string_view text, unsigned flags) {
    using namespace platform::ui;
    MessageBoxOptions o;
    // The flags hold three separate fields: the low four bits choose the buttons, the next four
    // the icon. MB_YESNOCANCEL | MB_ICONQUESTION is 0x23, which splits into 0x03 and 0x20. A value
    // without a case falls back to a single OK button or to no icon.
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        o.buttons = Buttons::OkCancel;
        break;
    case 0x0002:
        o.buttons = Buttons::AbortRetryIgnore;
        break;
    case MB_YESNOCANCEL:
        o.buttons = Buttons::YesNoCancel;
        break;
    case MB_YESNO:
        o.buttons = Buttons::YesNo;
        break;
    case MB_RETRYCANCEL:
        o.buttons = Buttons::RetryCancel;
        break;
    default:
        o.buttons = Buttons::Ok;
        break;
    }
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        o.icon = Icon::Error;
        break;
    case MB_ICONQUESTION:
        o.icon = Icon::Question;
        break;
    case MB_ICONEXCLAMATION:
        o.icon = Icon::Warning;
        break;
    case MB_ICONINFORMATION:
        o.icon = Icon::Information;
        break;
    default:
        o.icon = Icon::None;
        break;
    }
    // Bits 8 to 11 hold the default button, counted from zero: 0x0100 gives 1, the second button,
    // and no bits set gives the first.
    o.defaultButton = static_cast<int>((flags >> 8) & 0x0F);
    return platform::ui::messageBox(owner, text, res::kCaption, o);
}

namespace {

// The program's face while no window exists yet.
class StartupUi : public OrvenUi {
public:
    explicit StartupUi(std::vector<std::string>& logged) : previous_(&ui()), logged_(logged) {
        setUi(this);
    }
    ~StartupUi() override { setUi(previous_); }
    StartupUi(const StartupUi&) = delete;
    StartupUi& operator=(const StartupUi&) = delete;

    void logLine(std::string_view line) override { logged_.emplace_back(line); }
    bool prompt(PromptKind kind, std::string_view text, unsigned help,
                std::string& answer) override {
        return runInputPrompt(kind, text, help, answer, nullptr);
    }
    int messageBox(std::string_view text, unsigned flags) override {
        return orvenBox(nullptr, text, flags);
    }
    void beep() override { platform::ui::beep(); }
    void setBusy(bool) override {}

private:
    OrvenUi* previous_;
    std::vector<std::string>& logged_;
};

} // namespace

std::string startupRead(const std::string& commandLine, std::vector<std::string>& logged) {
    // The object needs its name: an unnamed one would be destroyed at the end of its own
    // statement, and the settings would be read with the previous UI back in place.
    const StartupUi startup(logged);
    return readStartupSettings(commandLine);
}

void WindowUi::beep() {
    platform::ui::beep();
}

void WindowUi::setBusy(bool busy) {
    // Calls nest: two true and one false leave 1. The floor of 0 keeps a surplus false from
    // cancelling out the next true.
    busyCalls_ = std::max(0, busyCalls_ + (busy ? 1 : -1));
    // The cursor follows the window's overall state and not the argument, because an inner false
    // may leave the window busy.
    applyBusyCursor(window_.isBusy());
}

void WindowUi::applyBusyCursor(bool busy) {
    if (busy) {
        // Withdraws a restore that is still queued; its timer then finds the flag clear and does
        // nothing.
        busyRestorePending_ = false;
        if (!busyCursorShown_) {
            busyCursorShown_ = true;
            // One cursor on the window: the children inherit it, so a busy
            // change costs one cursor change however many children there are.
            window_.setCursor(programCursor(CursorShape::Wait));
            if (logWindow_) {
                logWindow_->setBusyCursor(true);
            }
        }
        return;
    }
    if (!busyCursorShown_) {
        window_.frames().updateCursor();
        return;
    }
    // The busy state drops between two commands of one operation; the cursor
    // goes back only when the window is still idle once the events run, so a
    // run of thousands of commands changes it twice.
    if (busyRestorePending_) {
        return;
    }
    busyRestorePending_ = true;
    // Using the window as context drops the call if the window is destroyed first. Busy, idle,
    // busy, idle before events run queues two timers: the first clears the flag and restores the
    // cursor, the second returns at once.
    QTimer::singleShot(0, &window_, [this] {
        if (!busyRestorePending_) {
            return;
        }
        busyRestorePending_ = false;
        if (window_.isBusy()) {
            return;
        }
        busyCursorShown_ = false;
        if (logWindow_) {
            logWindow_->setBusyCursor(false);
        }
        window_.frames().updateCursor();
    });
}
} // namespace orven
