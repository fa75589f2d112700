#pragma once

// The terminal window bound to one emulation module: it chooses and loads
// the module (Emulation in [Terminal] of TALMA.INI, "*none*" opening the
// selection dialog), hands host bytes and keys to it, and applies the blocks
// it produces to the screen.

#include "emulation/BlockInterpreter.h"
#include "emulation/EmulationLibrary.h"
#include "screen/TTYwindow.h"

#include <optional>
#include <string>

namespace talma {

class EmulationWindow : public TTYwindow {
    Q_OBJECT
public:
    explicit EmulationWindow(QWidget* parent = nullptr);
    ~EmulationWindow() override;

    void SetReplyTarget(ReplyTarget* target) override;
    // Runs the selection dialog (EMULDLG) on this window.
    void SelectEmulation() override;
    // The loaded module's name; empty before the first successful load.
    std::string GetEmulationName() override;
    int KeyDown(platform::ui::KeyMessage& message) override;
    int MapChar(platform::ui::KeyMessage& message) override;
    // Host bytes (chunks of at most 2049 bytes from the main window).
    void Receive(const char* bytes, std::size_t count) override;

    // fileName is taken from the module directory when it has no directory.
    // A module that does not load or lacks an entry point leaves the window
    // without one, silently; a missing or too old Version says so.
    void LoadEmulation(const std::string& fileName);
    void UnloadEmulation();

    bool HasEmulation() const { return entry_.Complete() && library_.isLoaded(); }
    BlockInterpreter& Interpreter() { return interpreter_; }

private:
    void Drain();

    BlockInterpreter interpreter_;
    platform::SharedLibrary library_;
    EmulationEntryPoints entry_;
    EmulationInstance instance_ = 0;
    std::optional<std::string> name_;
    EmulationBlock block_{};
};

} // namespace talma
