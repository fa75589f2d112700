/*
 * Puts up a modal Qt message box and turns the button pressed into an Answer number, or takes the
 * answer from a script without opening any window. The script is found through one file-wide
 * pointer that the constructor and destructor of ScriptedMessageBoxes switch, and both messageBox
 * and beep look at it first. The button table drives both paths, so a default button means the
 * same answer whether scripted or shown.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform::ui {

namespace {
ScriptedMessageBoxes* g_script = nullptr;

struct ButtonSpec {
    int id;
    QMessageBox::StandardButton qt;
};

// The order here is what defaultButton counts along; the list is never empty, which messageBox
// relies on when it takes the first entry.
std::vector<ButtonSpec> buttonsFor(Buttons b) {
    switch (b) {
    case Buttons::Ok:
        return {{IdOk, QMessageBox::Ok}};
    case Buttons::OkCancel:
        return {{IdOk, QMessageBox::Ok}, {IdCancel, QMessageBox::Cancel}};
    case Buttons::YesNo:
        return {{IdYes, QMessageBox::Yes}, {IdNo, QMessageBox::No}};
    case Buttons::YesNoCancel:
        return {
            {IdYes, QMessageBox::Yes}, {IdNo, QMessageBox::No}, {IdCancel, QMessageBox::Cancel}};
    case Buttons::RetryCancel:
        return {{IdRetry, QMessageBox::Retry}, {IdCancel, QMessageBox::Cancel}};
    case Buttons::AbortRetryIgnore:
        return {{IdAbort, QMessageBox::Abort},
                {IdRetry, QMessageBox::Retry},
                {IdIgnore, QMessageBox::Ignore}};
    }
    return {{IdOk, QMessageBox::Ok}};
}
} // namespace

// Scripts nest: the newest takes over and its destructor restores the one before, so they must be
// destroyed in reverse order of construction.
ScriptedMessageBoxes::ScriptedMessageBoxes() : previous_(g_script) {
    g_script = this;
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    g_script = previous_;
}

ScriptedMessageBoxes* ScriptedMessageBoxes::active() {
    return g_script;
}

int messageBox(QWidget* owner, std::string_view text, std::string_view caption,
               MessageBoxOptions options) {
    const auto specs = buttonsFor(options.buttons);
    // An index outside the list falls back to the first button: 2 with YesNo gives IdYes.
    const std::size_t def =
        options.defaultButton >= 0 && static_cast<std::size_t>(options.defaultButton) < specs.size()
            ? static_cast<std::size_t>(options.defaultButton)
            : 0;
    if (g_script) {
        // A queued answer is returned unchecked, even when the box has no such button.
        int answer = specs[def].id;
        if (!g_script->answers_.empty()) {
            answer = g_script->answers_.front();
            g_script->answers_.pop_front();
        }
        g_script->boxes_.push_back({std::string(text), std::string(caption), options, answer});
        // The answer is already taken from the queue, so one queued by the callback serves the
        // next box. The callback must not keep the reference, as later boxes can move the vector's
        // storage.
        if (g_script->onBox) {
            g_script->onBox(g_script->boxes_.back());
        }
        return answer;
    }
    QMessageBox box(owner);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())));
    box.setWindowTitle(QString::fromLocal8Bit(caption.data(), static_cast<int>(caption.size())));
    switch (options.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    QMessageBox::StandardButtons all;
    for (const auto& s : specs) {
        all |= s.qt;
    }
    box.setStandardButtons(all);
    box.setDefaultButton(specs[def].qt);
    const int r = box.exec();
    for (const auto& s : specs) {
        if (r == s.qt) {
            return s.id;
        }
    }
    // Closed by the close box or Escape: the cancelling answer.
    for (const auto& s : specs) {
        if (s.id == IdCancel || s.id == IdNo) {
            return s.id;
        }
    }
    // Ok and AbortRetryIgnore have neither Cancel nor No, so they end here with IdOk or IdAbort.
    return specs.front().id;
}

void beep(unsigned) {
    if (g_script) {
        ++g_script->beeps_;
        return;
    }
    QApplication::beep();
}

} // namespace platform::ui
