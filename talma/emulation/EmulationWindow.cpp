#include "EmulationWindow.h"

#include "EmulationDialog.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>

namespace talma {

namespace {
constexpr char kNone[] = "*none*";
// A module that keeps reporting blocks must not hang the terminal.
constexpr long kMaxBlocksPerDrain = 1L << 22;

platform::ProfileFile Settings() {
    return platform::ProfileFile(platform::settingsHome("talma") + "/TALMA.INI");
}

EmulationMessage ToRecord(std::uint16_t window, const platform::ui::KeyMessage& m) {
    EmulationMessage r{};
    r.window = window;
    r.message = static_cast<std::uint16_t>(m.message);
    r.wParam = static_cast<std::uint16_t>(m.wParam);
    r.lParam = static_cast<std::int32_t>(m.lParam);
    r.result = 0;
    return r;
}
} // namespace

EmulationWindow::EmulationWindow(QWidget* parent) : TTYwindow(parent), interpreter_(Screen()) {
    std::string emulation;
    Settings().readString("Terminal", "Emulation", kNone, emulation, 41);
    if (emulation == kNone) {
        SelectEmulation();
    } else {
        LoadEmulation(emulation);
    }
    handle_ = 1;
}

EmulationWindow::~EmulationWindow() {
    UnloadEmulation();
}

void EmulationWindow::SetReplyTarget(ReplyTarget* target) {
    TTYwindow::SetReplyTarget(target);
    interpreter_.SetReplyTarget(target);
}

void EmulationWindow::SelectEmulation() {
    // While the window is being made there is no owner yet.
    EmulationDialog dialog(*this, handle_ ? this : nullptr);
    EmulationDialog::Run(dialog);
}

std::string EmulationWindow::GetEmulationName() {
    return name_.value_or(std::string());
}

void EmulationWindow::LoadEmulation(const std::string& fileName) {
    UnloadEmulation();
    if (!library_.load(EmulationPath(fileName))) {
        return;
    }
    entry_.Resolve(library_);
    bool usable = true;
    if (entry_.version) {
        std::uint16_t major = 0, minor = 0;
        entry_.version(&major, &minor);
        usable = major >= 1;
    } else {
        usable = false;
    }
    if (!usable) {
        platform::ui::messageBox(handle_ ? this : nullptr,
                                 "The selected Emulation DLL is to old to be usable. Please use "
                                 "the version supplied with this program.",
                                 "Fatal error", {platform::ui::Icon::Error});
        entry_ = EmulationEntryPoints{};
    }
    if (entry_.Complete()) {
        const char* n = entry_.name();
        name_ = n ? std::string(n) : std::string();
        instance_ = entry_.start(handle_, reinterpret_cast<EmulationCursor*>(&Screen().Cursor()));
        Settings().writeString("Terminal", "Emulation", fileName);
        return;
    }
    library_.release();
    entry_ = EmulationEntryPoints{};
}

void EmulationWindow::UnloadEmulation() {
    if (entry_.end) {
        entry_.end(handle_, instance_);
    }
    library_.release();
    entry_ = EmulationEntryPoints{};
    instance_ = 0;
}

void EmulationWindow::Drain() {
    long n = 0;
    while (entry_.getBlockCount(instance_) != 0 && n++ < kMaxBlocksPerDrain) {
        entry_.getBlock(instance_, &block_);
        interpreter_.Apply(block_);
    }
}

void EmulationWindow::Receive(const char* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (!HasEmulation()) {
        platform::ui::messageBox(this, "No emulation selected!", "Error",
                                 {platform::ui::Icon::Error});
        return;
    }
    while (count > 0) {
        const std::size_t chunk = std::min<std::size_t>(count, 0xFFFF);
        entry_.newBlock(instance_, reinterpret_cast<const std::uint8_t*>(bytes),
                        static_cast<std::uint16_t>(chunk));
        Drain();
        bytes += chunk;
        count -= chunk;
    }
    FlushDirt();
    PlaceCaret();
}

int EmulationWindow::KeyDown(platform::ui::KeyMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    EmulationMessage record = ToRecord(handle_, message);
    const int r = entry_.newKeyDown(instance_, &record);
    Drain();
    FlushDirt();
    return r;
}

int EmulationWindow::MapChar(platform::ui::KeyMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    EmulationMessage record = ToRecord(handle_, message);
    const int r = entry_.mapKey(instance_, &record);
    Drain();
    FlushDirt();
    return r;
}

} // namespace talma
