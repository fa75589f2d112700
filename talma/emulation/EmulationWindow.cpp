/*
 * Joins a terminal window to the EmulationHost that runs its module. Host bytes enter through
 * Receive and go to the module by way of the host, which draws on this window's screen; key
 * messages are turned into module records and take the same way. Characters a version-2 module
 * does not take are encoded and sent from here. The module's file name is kept in TALMA.INI, read
 * once at construction and written after a successful load that asks for it.
 */
#include "EmulationWindow.h"

#include "EmulationDialog.h"

#include "platform/core/CodePages.h"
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

// The base class is built before host_, so the screen host_ refers to already exists. Without a
// stored module name the selection dialog opens at once.
EmulationWindow::EmulationWindow(QWidget* parent) : TTYwindow(parent), host_(Screen()) {
    std::string emulation;
    Settings().readString("Terminal", "Emulation", kNone, emulation, 41);
    if (emulation == kNone) {
        SelectEmulation();
    } else {
        LoadEmulation(emulation);
        if (!HasEmulation()) {
            ReportUnloadable(emulation);
        }
    }
    // Set last: until here handle_ tells LoadEmulation and SelectEmulation that this window cannot
    // own a box yet, and a module loaded above is started with that early value.
    handle_ = 1;
}

// Load only answers NotLoaded, so the library is opened a second time here to find out why. A
// missing Version or a major below 1 returns quietly, because LoadEmulation has already shown its
// own box for TooOld.
void EmulationWindow::ReportUnloadable(const std::string& fileName) {
    const std::string path = EmulationPath(fileName);
    platform::SharedLibrary lib;
    std::string why;
    if (!lib.load(path)) {
        why = lib.errorText().empty() ? "the file cannot be loaded" : lib.errorText();
    } else {
        EmulationEntryPoints entry;
        entry.Resolve(lib);
        if (!entry.version) {
            return; // "Fatal error" has said so already
        }
        std::uint16_t major = 0, minor = 0;
        entry.version(&major, &minor);
        if (major < 1) {
            return;
        }
        // The entry points Complete() asks for, less version, which is checked above; keep the two
        // in step. A module lacking NewBlock and MapKey yields "it does not export NewBlock,
        // MapKey".
        const std::pair<bool, const char*> needed[] = {
            {entry.start != nullptr, EMULATION_NUMBERED_EXPORT_PREFIX "1"},
            {entry.end != nullptr, EMULATION_NUMBERED_EXPORT_PREFIX "2"},
            {entry.newBlock != nullptr, "NewBlock"},
            {entry.getBlockCount != nullptr, "GetBlockCount"},
            {entry.getBlock != nullptr, "GetBlock"},
            {entry.name != nullptr, "EmulationName"},
            {entry.newKeyDown != nullptr, "NewKeyDown"},
            {entry.mapKey != nullptr, "MapKey"},
        };
        for (const auto& [present, name] : needed) {
            if (!present) {
                why += why.empty() ? "it does not export " : ", ";
                why += name;
            }
        }
    }
    platform::ui::messageBox(nullptr,
                             "The emulation module " + path +
                                 " named by Emulation in TALMA.INI "
                                 "could not be loaded: " +
                                 why + ". Choose a module with Options, Change emulation.",
                             "Emulation", {platform::ui::Icon::Error});
}

EmulationWindow::~EmulationWindow() {
    UnloadEmulation();
}

// Both need the target: the host for the bytes of kind 160, the window for what SendCharacter
// sends.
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

// The host drops the current module before it tries the new one, so after a failure no emulation
// is left and loadedFile_ stays empty.
void EmulationWindow::LoadEmulation(const std::string& name, bool remember) {
    const std::string fileName = name; // name may be loadedFile_ itself
    loadedFile_.clear();
    switch (host_.Load(EmulationPath(fileName), handle_)) {
    case EmulationHost::LoadResult::Loaded:
        // Lets Receive show its "No emulation selected!" box again should the module go away
        // later.
        toldNoEmulation_ = false;
        loadedFile_ = fileName;
        // Written only after a successful load, so a module that fails never replaces the stored
        // choice.
        if (remember) {
            Settings().writeString("Terminal", "Emulation", fileName);
        }
        break;
    case EmulationHost::LoadResult::TooOld:
        platform::ui::messageBox(handle_ ? this : nullptr,
                                 "The selected Emulation DLL is to old to be usable. Please use "
                                 "the version supplied with this program.",
                                 "Fatal error", {platform::ui::Icon::Error});
        break;
    case EmulationHost::LoadResult::NotLoaded:
        // Nothing is shown here; the constructor follows up with ReportUnloadable.
        break;
    }
}

void EmulationWindow::UnloadEmulation() {
    host_.Unload();
    loadedFile_.clear();
}

void EmulationWindow::Receive(const char* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    OutputArrives();
    if (!host_.Feed(bytes, count)) {
        // Once: a burst of output would otherwise stack one box per chunk.
        if (!toldNoEmulation_) {
            // Set before the box opens, so that output arriving while it is open cannot open
            // another.
            toldNoEmulation_ = true;
            platform::ui::messageBox(this, "No emulation selected!", "Error",
                                     {platform::ui::Icon::Error});
        }
        return;
    }
    // Painted at once after a quiet spell, else with the next frame, however
    // many deliveries come before it.
    OutputArrived();
}

void EmulationWindow::SetTitleHandler(std::function<void(const std::string& title)> handler) {
    host_.SetTitleHandler(std::move(handler));
}

void EmulationWindow::SetColumnsHandler(std::function<bool(int columns)> handler) {
    host_.SetColumnsHandler(std::move(handler));
}

// A version-2 module also learns which modifiers are held.
static void AddModifiers(EmulationMessage& record) {
    if (platform::ui::isShiftDown()) {
        record.lParam |= EMULATION_KEY_SHIFT;
    }
    if (platform::ui::isCtrlDown()) {
        record.lParam |= EMULATION_KEY_CONTROL;
    }
}

// The module works on a copy: what it writes into the record, result included, does not reach
// message. Only the return value goes back to the caller.
int EmulationWindow::KeyDown(platform::ui::KeyMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    EmulationMessage record = ToRecord(handle_, message);
    if (host_.Version2()) {
        AddModifiers(record);
    }
    const int r = host_.KeyDown(record);
    FlushDirt();
    return r;
}

int EmulationWindow::MapChar(platform::ui::KeyMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    EmulationMessage record = ToRecord(handle_, message);
    const bool v2 = host_.Version2();
    if (v2) {
        AddModifiers(record);
    }
    int r = host_.MapKey(record);
    if (v2 && r != 2) {
        // The owner would send the code's low byte: a code unit is encoded
        // here instead.
        SendCharacter(static_cast<char16_t>(message.wParam));
        // Also reported when SendCharacter sent nothing yet, as for a high surrogate, so that the
        // owner does not send a byte of its own.
        r = 2;
    }
    FlushDirt();
    return r;
}

// Takes one UTF-16 code unit per call and keeps a high surrogate in highSurrogate_ until its
// partner comes. A low surrogate without one is dropped, and an ordinary character discards a
// waiting high one.
void EmulationWindow::SendCharacter(char16_t unit) {
    ReplyTarget* to = GetReplyTarget();
    char32_t c = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!highSurrogate_) {
            return;
        }
        // For example 0xD83D then 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    highSurrogate_ = 0;
    if (!to) {
        return;
    }
    std::string out;
    // The module's own answer comes first, since it is the set the instance really works in; the
    // session's set is only the fallback.
    std::string charset = host_.ModuleCharacterSet();
    if (charset.empty()) {
        charset = host_.CharacterSet();
    }
    if (charset.empty()) {
        // Nothing known: the screen font's code page.
        charset = OemCharSet() ? EMULATION_CHARSET_CP437 : "";
    }
    if (charset != EMULATION_CHARSET_UTF8) {
        int b = -1;
        if (charset == EMULATION_CHARSET_LATIN1) {
            b = c < 0x100 ? static_cast<int>(c) : -1;
        } else {
            // Whatever is not UTF-8, LATIN-1 or CP437 is encoded as Windows-1252.
            b = platform::fromUnicode(charset == EMULATION_CHARSET_CP437
                                          ? platform::CodePage::Oem437
                                          : platform::CodePage::Windows1252,
                                      c);
        }
        // A character the set lacks still sends one byte: in LATIN-1 U+00E9 goes out as 0xE9, but
        // U+20AC gives -1 and so a question mark.
        out += b < 0 ? '?' : static_cast<char>(b);
    } else {
        platform::appendUtf8(out, c);
    }
    to->SendData(out.data(), out.size());
}

} // namespace talma
