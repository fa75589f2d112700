#pragma once

// The terminal window bound to one emulation module: it chooses the module
// (Emulation in [Terminal] of TALMA.INI, "*none*" opening the selection
// dialog) and owns the host that runs it; the window draws what the host
// leaves in the screen buffer.

#include "emulation/EmulationHost.h"
#include "screen/TTYwindow.h"

#include <functional>
#include <string>
#include <vector>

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
    bool ModuleTakesPageKeys() override { return host_.TakesPageKeys(); }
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
    // A version-2 module: characters go to it as UTF-16 code units.
    bool WantsUnicodeCharacters() const override { return host_.Version2(); }

    // What the window's owner hears from a version-2 module: the window's
    // title (UTF-8, empty when the module removes it), and a width the host
    // asks for (DECCOLM): true when the owner makes the window show that many
    // columns, the screen then taking them; without an answer the screen
    // keeps its width.
    void SetTitleHandler(std::function<void(const std::string& title)> handler);
    void SetColumnsHandler(std::function<bool(int columns)> handler);
    // The site's character set (EMULATION_CHARSET_*), for this module and
    // every one loaded later.
    void SetCharacterSet(const std::string& charset) { host_.SetCharacterSet(charset); }
    // The names for the telnet layer's TERMINAL-TYPE answers.
    std::vector<std::string> TerminalTypes() const { return host_.TerminalTypes(); }
    BlockInterpreter& Interpreter() { return host_.Interpreter(); }
    EmulationHost& Host() { return host_; }

private:
    // At start: why the module the settings name did not load.
    void ReportUnloadable(const std::string& fileName);

    // A character a version-2 module did not take, sent in the session's
    // character set.
    void SendCharacter(char16_t unit);

    EmulationHost host_;
    std::string loadedFile_;
    char16_t highSurrogate_ = 0;
    // "No emulation selected!" has been shown since the last load.
    bool toldNoEmulation_ = false;
};

} // namespace talma
