/*
 * Runs one emulation module: loads its library, starts an instance, passes host bytes and keys to
 * it, and drains the blocks it produces into the interpreter. Load ends the previous module and
 * hands the entry points to Attach, which checks the version, gives the settings and starts the
 * instance. Feed, KeyDown and MapKey drain after calling the module, so its answer does not wait
 * for more input. Modules of version 2 or more are also told the character set and screen size.
 */
#include "EmulationHost.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace talma {

namespace {

// The context in record points back to this object, so its address must not change once a module
// has it.
struct SettingsAccess {
    EmulationSettings record{};
    std::string file;
};

// Copies a setting into the module's buffer and returns its length without the terminator. With
// size 8, at most 7 characters are copied; a null section or key gives an empty string.
std::uint16_t ReadSetting(void* context, const char* section, const char* key, const char* def,
                          char* out, std::uint16_t size) {
    if (!out || size == 0) {
        return 0;
    }
    out[0] = '\0';
    if (!section || !key) {
        return 0;
    }
    const auto* access = static_cast<const SettingsAccess*>(context);
    const platform::ProfileFile ini(platform::settingsHome("talma") + "/" + access->file);
    std::string value;
    ini.readString(section, key, def ? def : "", value, size);
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1u);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<std::uint16_t>(n);
}

int WriteSetting(void* context, const char* section, const char* key, const char* value) {
    if (!section || !key) {
        return 0;
    }
    const auto* access = static_cast<const SettingsAccess*>(context);
    platform::ProfileFile ini(platform::settingsHome("talma") + "/" + access->file);
    return ini.writeString(section, key, value ? value : "") ? 1 : 0;
}

} // namespace

EmulationHost::EmulationHost(ScreenBuffer& screen) : screen_(screen), interpreter_(screen) {}

EmulationHost::~EmulationHost() {
    Unload();
}

// Keeps the file name up to its first dot, in capitals: /mods/Ansi.v2.so gives ANSI.INI. A leading
// dot is not taken as the end, and a path ending in a slash gives EMULATION.INI.
std::string EmulationHost::SettingsFileName(const std::string& path) {
    std::string base = path.substr(path.find_last_of("/\\") + 1);
    if (const std::size_t dot = base.find('.'); dot != std::string::npos && dot > 0) {
        base.resize(dot);
    }
    if (base.empty()) {
        base = "EMULATION";
    }
    for (char& c : base) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return base + ".INI";
}

const EmulationSettings* EmulationHost::SettingsFor(const std::string& path) {
    // Modules keep the record, so it is never freed; one per settings file.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<SettingsAccess>> records;
    const std::string file = SettingsFileName(path);
    const std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<SettingsAccess>& a = records[file];
    if (!a) {
        a = std::make_unique<SettingsAccess>();
        a->file = file;
        a->record.context = a.get();
        a->record.readString = &ReadSetting;
        a->record.writeString = &WriteSetting;
    }
    return &a->record;
}

void EmulationHost::GiveSettings(const platform::SharedLibrary& lib, const std::string& path) {
    if (const auto give = lib.function<SetSettingsAccessProc>("SetSettingsAccess")) {
        give(SettingsFor(path));
    }
}

EmulationHost::LoadResult EmulationHost::Load(const std::string& path,
                                              EmulationWindowHandle window) {
    Unload();
    if (!library_.load(path)) {
        return LoadResult::NotLoaded;
    }
    EmulationEntryPoints entry;
    entry.Resolve(library_);
    const LoadResult r = Attach(entry, path, window);
    if (r != LoadResult::Loaded) {
        library_.release();
    }
    return r;
}

EmulationHost::LoadResult EmulationHost::Attach(const EmulationEntryPoints& entry,
                                                const std::string& settingsPath,
                                                EmulationWindowHandle window) {
    if (running_) {
        Unload();
    }
    std::uint16_t major = 0, minor = 0;
    if (entry.version) {
        entry.version(&major, &minor);
    }
    // Tested before Complete, so an old module is reported as TooOld even when it lacks entry
    // points.
    if (!entry.version || major < 1) {
        return LoadResult::TooOld;
    }
    if (!entry.Complete()) {
        return LoadResult::NotLoaded;
    }
    entry_ = entry;
    const char* n = entry_.name();
    name_ = n ? std::string(n) : std::string();
    everLoaded_ = true;
    // Given before start, so that the new instance can read its settings.
    if (entry_.settings) {
        entry_.settings(SettingsFor(settingsPath));
    }
    window_ = window;
    major_ = major;
    minor_ = minor;
    // Has to precede the first Drain: it decides which kinds and attribute bits count.
    interpreter_.SetVersion(major);
    // Every mode starts as a new instance expects it.
    screen_.ResetModes();
    // The interface hands the module a plain pointer; it only reads it.
    instance_ = entry_.start(window, reinterpret_cast<EmulationCursor*>(
                                         const_cast<CursorPosition*>(screen_.CursorAddress())));
    running_ = true;
    // No screen is -1 by -1, so the next TellScreenSize is sure to report.
    toldColumns_ = toldRows_ = -1;
    if (Version2()) {
        if (!charset_.empty() && entry_.setCharacterSet) {
            entry_.setCharacterSet(instance_, charset_.c_str());
        }
        TellScreenSize();
        Drain();
    }
    return LoadResult::Loaded;
}

void EmulationHost::Unload() {
    // The module's end has to run before release, since its code lies in the library.
    if (running_ && entry_.end) {
        entry_.end(window_, instance_);
    }
    running_ = false;
    library_.release();
    entry_ = EmulationEntryPoints{};
    instance_ = 0;
    major_ = minor_ = 0;
    interpreter_.SetVersion(0);
}

void EmulationHost::SetCharacterSet(const std::string& charset) {
    // Kept even when no module runs: Attach passes it to the next version-2 one. An empty name is
    // stored but not sent.
    charset_ = charset;
    if (Version2() && entry_.setCharacterSet && !charset_.empty()) {
        entry_.setCharacterSet(instance_, charset_.c_str());
        Drain();
    }
}

void EmulationHost::SetScreenSize(int columns, int rows) {
    if (!Version2() || !entry_.setScreenSize) {
        return;
    }
    // The true numbers are noted, not the clamped ones, so that TellScreenSize compares like with
    // like.
    toldColumns_ = columns;
    toldRows_ = rows;
    entry_.setScreenSize(instance_, static_cast<std::uint16_t>(std::clamp(columns, 0, 0xFFFF)),
                         static_cast<std::uint16_t>(std::clamp(rows, 0, 0xFFFF)));
}

void EmulationHost::TellScreenSize() {
    if (Version2() && entry_.setScreenSize &&
        (screen_.Cols() != toldColumns_ || screen_.Rows() != toldRows_)) {
        SetScreenSize(screen_.Cols(), screen_.Rows());
    }
}

std::string EmulationHost::ModuleCharacterSet() const {
    if (!Version2() || !entry_.getCharacterSet) {
        return {};
    }
    const char* name = entry_.getCharacterSet(instance_);
    // At most 16 characters are read, so the name need not be terminated within them.
    return name ? std::string(name, strnlen(name, 16)) : std::string();
}

// Reads names laid end to end, each closed by a zero byte, until an empty one: xterm, 0, vt100, 0,
// 0 gives two. Without any, the running module's own name serves.
std::vector<std::string> EmulationHost::TerminalTypes() const {
    std::vector<std::string> names;
    if (Version2() && entry_.terminalTypes) {
        // A list that never ends is read as far as any sane one goes.
        constexpr std::size_t kMaxNames = 16, kMaxName = 40;
        if (const char* p = entry_.terminalTypes()) {
            while (*p && names.size() < kMaxNames) {
                const std::size_t n = strnlen(p, kMaxName + 1);
                if (n > kMaxName) {
                    // Without a terminator the start of the next name is unknown, so reading stops
                    // here.
                    break;
                }
                names.emplace_back(p, n);
                p += n + 1;
            }
        }
    }
    if (names.empty() && running_ && !name_.empty()) {
        names.push_back(name_);
    }
    return names;
}

void EmulationHost::Drain() {
    if (entry_.getBlocks) {
        DrainPacked();
        return;
    }
    // The limit keeps a module whose count does not fall to zero from holding the program in this
    // loop; blocks left over wait for the next Drain.
    long n = 0;
    // The interface promises only that the count is non-zero while blocks
    // are pending, not how many: it is asked again before every block.
    for (; n < MaxBlocksPerDrain && entry_.getBlockCount(instance_) != 0; ++n) {
        entry_.getBlock(instance_, &block_);
        interpreter_.Apply(block_);
    }
    applied_ += static_cast<unsigned long long>(n);
}

// Each stream is a run of records: kind and count, two bytes each, then the text or 4 argument
// bytes. The text Hi has count 2 and 2 bytes; a cursor move has 4 whatever its count. The block
// limit is tested between streams, not within one.
void EmulationHost::DrainPacked() {
    const bool v2 = Version2();
    long n = 0;
    std::uint32_t size = 0;
    for (const std::uint8_t* p; n < MaxBlocksPerDrain &&
                                (p = entry_.getBlocks(instance_, &size)) != nullptr && size != 0;) {
        // What was handed out is no longer the module's: all of it is
        // applied, a record that overruns the stream ends it.
        const std::uint8_t* const end = p + size;
        while (end - p >= EMULATION_PACKED_HEADER) {
            const auto kind = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            const auto count = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
            // For a version-1 module the two later text kinds are stepped over by 4 bytes, like
            // other unknown kinds.
            const bool text = kind == EMULATION_TEXT || kind == EMULATION_SEND_TO_HOST ||
                              (v2 && (kind == EMULATION_UNICODE_TEXT || kind == EMULATION_TITLE));
            const std::size_t length = text ? count : 4;
            p += EMULATION_PACKED_HEADER;
            if (static_cast<std::size_t>(end - p) < length) {
                break;
            }
            interpreter_.ApplyPacked(kind, count, p);
            p += length;
            ++n;
        }
    }
    applied_ += static_cast<unsigned long long>(n);
}

bool EmulationHost::Feed(const void* bytes, std::size_t count) {
    if (!HasEmulation()) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        // The chunk goes out as a 16-bit count, so MaxFeed must not exceed 65535.
        const std::size_t chunk = std::min(count, MaxFeed);
        // A size changed by the window or by the last blocks is known to the
        // module before it parses on.
        TellScreenSize();
        entry_.newBlock(instance_, p, static_cast<std::uint16_t>(chunk));
        Drain();
        p += chunk;
        count -= chunk;
    }
    // The last chunk's blocks may have changed the width, and there is no further turn of the loop
    // to report it.
    TellScreenSize();
    return true;
}

int EmulationHost::KeyDown(EmulationMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    // A key can make the module produce blocks, such as bytes for the host, so they are drained
    // before the result goes back.
    const int r = entry_.newKeyDown(instance_, &message);
    Drain();
    return r;
}

int EmulationHost::MapKey(EmulationMessage& message) {
    if (!HasEmulation()) {
        return 0;
    }
    const int r = entry_.mapKey(instance_, &message);
    Drain();
    return r;
}

} // namespace talma
