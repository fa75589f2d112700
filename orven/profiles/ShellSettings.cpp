/*
 * Turns the window entries of the settings file into a placement and flags, and works out where a
 * window fits on a given screen. ShellSettings::read passes the LOC text through parseLoc and
 * leaves the numbers unchecked. Bringing them onto a screen is a separate step, usablePlacement
 * for a stored placement or fittedPlacement for a computed one, and fitScreen records that the
 * second is wanted. The functions keep no state between calls.
 */
#include "ShellSettings.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <algorithm>
#include <vector>

namespace orven {

namespace {
constexpr const char* kConfig = "_config_";

// The clamp keeps later sums such as left + width far inside the range of int, whatever the file
// holds.
int number(std::string_view s) {
    const long v = platform::leadingNumber(s);
    return static_cast<int>(std::clamp<long>(v, -1000000, 1000000));
}
} // namespace

WindowPlacement parseLoc(std::string_view loc) {
    WindowPlacement p;
    std::vector<std::size_t> commas;
    for (std::size_t i = 0; i < loc.size(); ++i) {
        if (loc[i] == ',') {
            commas.push_back(i);
        }
    }
    // With "10,20,500" there are two commas: field(0) is 10 and field(1) is 20, while 500 is
    // dropped because no third comma follows it.
    auto field = [&](std::size_t k) { // the text after comma k-1 up to comma k
        const std::size_t from = k == 0 ? 0 : commas[k - 1] + 1;
        const std::size_t to = k < commas.size() ? commas[k] : loc.size();
        return number(loc.substr(from, to - from));
    };
    if (commas.size() >= 1) {
        p.left = field(0);
    }
    if (commas.size() >= 2) {
        p.top = field(1);
    }
    if (commas.size() >= 3) {
        p.width = field(2);
        p.height = field(3);
    }
    if (commas.size() >= 5) {
        p.splitX = field(4);
        p.splitY = number(loc.substr(commas[4] + 1));
    }
    return p;
}

WindowPlacement usablePlacement(WindowPlacement p, const ScreenArea& screen) {
    const WindowPlacement def;
    // With no screen size to compare against, only the window's own size is checked, and a bad one
    // discards the position as well.
    if (screen.w <= 0 || screen.h <= 0) {
        return p.width > 0 && p.height > 0 ? p : def;
    }
    if (p.width <= 0 || p.height <= 0) {
        p.width = def.width;
        p.height = def.height;
    }
    p.width = std::min(p.width, screen.w);
    p.height = std::min(p.height, screen.h);
    // Keep at least the caption's part of the window reachable.
    constexpr int kReach = 40;
    // On a screen 1920 wide starting at 0, a window 500 wide keeps its left edge from -460 to
    // 1880. The top may not lie above the screen at all, since the caption would be out of reach.
    if (p.left + p.width < screen.x + kReach || p.left > screen.x + screen.w - kReach ||
        p.top < screen.y || p.top > screen.y + screen.h - kReach) {
        p.left = screen.x + def.left;
        p.top = screen.y + def.top;
    }
    return p;
}

WindowPlacement fittedPlacement(const ScreenArea& screen) {
    WindowPlacement p;
    if (screen.w <= 0 || screen.h <= 0) {
        return p;
    }
    // A 1920 by 1080 screen gives 1280 by 720 at 320,180. The lower limit of 1 keeps the size
    // positive on a tiny screen.
    p.width = std::max(1, screen.w * 2 / 3);
    p.height = std::max(1, screen.h * 2 / 3);
    p.left = screen.x + (screen.w - p.width) / 2;
    p.top = screen.y + (screen.h - p.height) / 2;
    return p;
}

ShellSettings ShellSettings::read(const platform::ProfileFile& ini) {
    ShellSettings s;
    std::string loc;
    ini.readString(kConfig, "LOC", "", loc, 80);
    s.placement = parseLoc(loc);
    // A stored LOC wins over FITSCREEN, and a missing file counts as a new installation.
    s.fitScreen = loc.empty() && (!platform::fileExists(ini.path()) ||
                                  ini.readInt(kConfig, kFitScreenKey, 0) == 1);
    // Only the value 1 maximizes, whereas the flags below accept any number but 0.
    s.maximize = ini.readInt(kConfig, "MAXIMIZE", 0) == 1;
    s.alternate = ini.readInt(kConfig, "LAYOUT", 0) != 0;
    s.buttonsOnTop = ini.readInt(kConfig, "BONTOP", 0) != 0;
    s.verbose = ini.readInt(kConfig, "VERBOSE", 0) != 0;
    s.sortLbx = ini.readInt(kConfig, "SORTLBX", 0) != 0;
    s.autoStart = ini.readInt(kConfig, "AUTOSTART", 1) != 0;
    s.dblClk = ini.readInt(kConfig, "DBLCLK", 0);
    return s;
}

} // namespace orven
