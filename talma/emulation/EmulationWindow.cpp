#include "EmulationWindow.h"

#include "EmulationDialog.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"

namespace talma {

namespace {
constexpr char kNone[] = "*none*";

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

EmulationWindow::EmulationWindow(QWidget* parent) : TTYwindow(parent), host_(Screen()) {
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
    host_.SetReplyTarget(target);
}

void EmulationWindow::SelectEmulation() {
    // While the window is being made there is no owner yet.
    EmulationDialog dialog(*this, handle_ ? this : nullptr);
    EmulationDialog::Run(dialog);
}

std::string EmulationWindow::GetEmulationName() {
    return host_.Name();
}

void EmulationWindow::LoadEmulation(const std::string& fileName) {
    switch (host_.Load(EmulationPath(fileName), handle_)) {
    case EmulationHost::LoadResult::Loaded:
        Settings().writeString("Terminal", "Emulation", fileName);
        break;
    case EmulationHost::LoadResult::TooOld:
        platform::ui::messageBox(handle_ ? this : nullptr,
                                 "The selected Emulation DLL is to old to be usable. Please use "
                                 "the version supplied with this program.",
                                 "Fatal error", {platform::ui::Icon::Error});
        break;
    case EmulationHost::LoadResult::NotLoaded:
        break;
    }
}

void EmulationWindow::UnloadEmulation() {
    host_.Unload();
}

void EmulationWindow::Receive(const char* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (!host_.Feed(bytes, count)) {
        platform::ui::messageBox(this, "No emulation selected!", "Error",
                                 {platform::ui::Icon::Error});
        return;
    }
    // Painted with the next frame, however many deliveries come before it.
    ScheduleFlush();
}

int EmulationWindow::KeyDown(platform::ui::KeyMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    EmulationMessage record = ToRecord(handle_, message);
    const int r = host_.KeyDown(record);
    FlushDirt();
    return r;
}

int EmulationWindow::MapChar(platform::ui::KeyMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    EmulationMessage record = ToRecord(handle_, message);
    const int r = host_.MapKey(record);
    FlushDirt();
    return r;
}

} // namespace talma
