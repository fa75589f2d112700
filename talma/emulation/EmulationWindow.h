#pragma once

// The terminal window bound to one emulation module: it chooses the module
// (Emulation in [Terminal] of TALMA.INI, "*none*" opening the selection
// dialog) and owns the host that runs it; the window draws what the host
// leaves in the screen buffer.

#include "emulation/EmulationHost.h"
#include "screen/TTYwindow.h"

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
    // Without a module "No emulation selected!" is shown once, not per chunk.
    void Receive(const char* bytes, std::size_t count) override;

    // fileName is taken from the module directory when it has no directory.
    // A module that does not load or lacks an entry point leaves the window
    // without one, silently; a missing or too old Version says so. A module
    // loaded to be remembered becomes Emulation in TALMA.INI; one loaded for
    // a site's session does not.
    void LoadEmulation(const std::string& fileName, bool remember = true);
    // The file of the module loaded last, as it was given; empty when none runs.
    const std::string& LoadedFile() const { return loadedFile_; }
    void UnloadEmulation();

    bool HasEmulation() const { return host_.HasEmulation(); }
    BlockInterpreter& Interpreter() { return host_.Interpreter(); }
    EmulationHost& Host() { return host_; }

private:
    // At start: why the module the settings name did not load.
    void ReportUnloadable(const std::string& fileName);

    EmulationHost host_;
    std::string loadedFile_;
    // "No emulation selected!" has been shown since the last load.
    bool toldNoEmulation_ = false;
};

} // namespace talma
