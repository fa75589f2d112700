#pragma once

// One loaded emulation module driving one screen: the library and its entry
// points, the block interpreter, and the loop that feeds host bytes to the
// module and applies the blocks it returns. No window here: the terminal
// window, the tests, the benchmark and the fuzz target all drive the same
// loop, with the same cap.

#include "emulation/BlockInterpreter.h"
#include "emulation/EmulationLibrary.h"
#include "emulation/EmulationModule.h"
#include "platform/core/SharedLibrary.h"
#include "screen/ScreenBuffer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace talma {

class EmulationHost {
public:
    // What one NewBlock call may carry, as the module interface promises.
    static constexpr std::size_t MaxFeed = 2049;
    // A module that keeps reporting blocks must not hang the terminal.
    static constexpr long MaxBlocksPerDrain = 1L << 22;

    explicit EmulationHost(ScreenBuffer& screen);
    ~EmulationHost();
    EmulationHost(const EmulationHost&) = delete;
    EmulationHost& operator=(const EmulationHost&) = delete;

    enum class LoadResult {
        Loaded,
        NotLoaded, // no such library, or an entry point is missing
        TooOld,    // Version missing or major below 1
    };
    // Unloads the current module first. window is the number the module's
    // instance is started with (0 while no window exists).
    LoadResult Load(const std::string& path, EmulationWindowHandle window = 0);
    // A module linked into the program itself (the fuzz target's): the same
    // checks and calls as Load, without a library. settingsPath is the
    // module's file, which names its settings file.
    LoadResult Attach(const EmulationEntryPoints& entry, const std::string& settingsPath,
                      EmulationWindowHandle window = 0);
    void Unload();

    bool HasEmulation() const { return running_; }
    // The last loaded module's name; empty before the first load.
    const std::string& Name() const { return name_; }
    bool EverLoaded() const { return everLoaded_; }

    // Kind 160 goes here; without a target its bytes are dropped.
    void SetReplyTarget(ReplyTarget* target) { interpreter_.SetReplyTarget(target); }
    ReplyTarget* GetReplyTarget() const { return interpreter_.GetReplyTarget(); }

    // The interface version the loaded module speaks (0 without one).
    int Major() const { return running_ ? major_ : 0; }
    int Minor() const { return running_ ? minor_ : 0; }
    bool Version2() const { return Major() >= 2; }

    // The session's character set (EMULATION_CHARSET_*), handed to a
    // version-2 module now and to every one loaded later. Empty: none told.
    void SetCharacterSet(const std::string& charset);
    const std::string& CharacterSet() const { return charset_; }
    // Tells a version-2 module the screen's size. The host also does so by
    // itself after a load and whenever the screen's size has changed.
    void SetScreenSize(int columns, int rows);
    // The names the telnet layer reports on successive TERMINAL-TYPE
    // requests, most capable first: the module's list, else its name.
    std::vector<std::string> TerminalTypes() const;
    // The set a version-2 instance says it works in (EMULATION_CHARSET_*);
    // empty when it does not say.
    std::string ModuleCharacterSet() const;
    // Whether a version-2 module encodes PgUp, PgDn and End for the host.
    bool TakesPageKeys() const { return Version2() && entry_.pageKeys && entry_.pageKeys() != 0; }

    // Kind 161 and kind 81, see BlockInterpreter.
    void SetTitleHandler(BlockInterpreter::TitleHandler handler) {
        interpreter_.SetTitleHandler(std::move(handler));
    }
    void SetColumnsHandler(BlockInterpreter::ColumnsHandler handler) {
        interpreter_.SetColumnsHandler(std::move(handler));
    }

    // Host bytes, handed on in pieces of at most MaxFeed, each drained before
    // the next. False (and nothing done) without a module.
    bool Feed(const void* bytes, std::size_t count);
    // A key-down or character message; 0 without a module.
    int KeyDown(EmulationMessage& message);
    int MapKey(EmulationMessage& message);

    ScreenBuffer& Screen() { return screen_; }
    BlockInterpreter& Interpreter() { return interpreter_; }
    // Blocks applied since construction (what the cap counts).
    unsigned long long BlocksApplied() const { return applied_; }

    // The settings record a module at path is given: its own profile file in
    // the program's settings home. Stable for the life of the process.
    static const EmulationSettings* SettingsFor(const std::string& path);
    // Hands lib its settings when it has SetSettingsAccess.
    static void GiveSettings(const platform::SharedLibrary& lib, const std::string& path);
    // "vt100.so" -> "VT100.INI"; the name of the file SettingsFor uses.
    static std::string SettingsFileName(const std::string& path);

private:
    void Drain();
    void DrainPacked();
    // Tells the module the screen's size when it is not the one last told.
    void TellScreenSize();

    ScreenBuffer& screen_;
    BlockInterpreter interpreter_;
    platform::SharedLibrary library_;
    EmulationEntryPoints entry_;
    EmulationInstance instance_ = 0;
    EmulationWindowHandle window_ = 0;
    bool running_ = false;
    std::string name_;
    bool everLoaded_ = false;
    unsigned long long applied_ = 0;
    int major_ = 0;
    int minor_ = 0;
    std::string charset_;
    int toldColumns_ = -1;
    int toldRows_ = -1;
    EmulationBlock block_{};
};

} // namespace talma
