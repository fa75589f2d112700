#pragma once

// What the main window reads from ORVEN.INI at start-up: the placement (LOC,
// MAXIMIZE) and the options its layout, log and lists follow.

#include <string>
#include <string_view>

namespace platform {
class ProfileFile;
}

namespace orven {

struct WindowPlacement {
    int left = 10, top = 10, width = 500, height = 440;
    int splitX = 0, splitY = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// LOC is "left,top,width,height,splitX,splitY": each value is taken only when
// the commas after it exist (height needs the third comma, splitX the fifth,
// splitY is the rest after the fifth). Missing values keep the defaults.
WindowPlacement parseLoc(std::string_view loc);

struct ScreenArea {
    int x = 0, y = 0, w = 0, h = 0;
};

// A placement that gives a usable window on the given screen: sizes that are
// not positive become the default ones, sizes are kept within the screen and
// a window that would lie off the screen is moved back onto it.
WindowPlacement usablePlacement(WindowPlacement p, const ScreenArea& screen);

// The first window of a new installation: two thirds of the screen each
// way, centred on it. Without a screen the default placement.
WindowPlacement fittedPlacement(const ScreenArea& screen);

// The [_config_] key that keeps a new installation's window fitted to the
// screen after the settings file exists; files written before do without it
// and keep the fixed first size.
inline constexpr const char* kFitScreenKey = "FITSCREEN";

// What is left of the command line after the settings switches starts an
// unattended transfer only when it is longer than 3 characters.
inline bool isUnattendedStart(std::string_view rest) {
    return rest.size() > 3;
}

struct ShellSettings {
    WindowPlacement placement;
    bool maximize = false;     // MAXIMIZE
    bool alternate = false;    // LAYOUT
    bool buttonsOnTop = false; // BONTOP
    bool verbose = false;      // VERBOSE
    bool sortLbx = false;      // SORTLBX
    bool autoStart = true;     // AUTOSTART
    int dblClk = 0;            // DBLCLK: 0 transfer, 1 view, 2 nothing
    // No LOC, and the settings file is new (or carries FITSCREEN=1): the
    // window is fitted to the screen and its panes share the width equally.
    bool fitScreen = false;

    static ShellSettings read(const platform::ProfileFile& ini);
};

} // namespace orven
