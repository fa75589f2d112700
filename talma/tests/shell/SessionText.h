#pragma once

// What the end-to-end shell tests share: the build folder, files in a
// test's folder, the live screen's text and typing into the window.

#include "emulation/EmulationWindow.h"
#include "platform/ui/VirtualKeys.h"
#include "screen/ScreenBuffer.h"
#include "shell/TTerminal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace talma::test {

inline std::string BinaryDir() {
    const char* d = std::getenv("TEST_BINARY_DIR");
    return d ? d : ".";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
}

inline EmulationWindow* Window(TTerminal& w) {
    return qobject_cast<EmulationWindow*>(w.Screen() ? w.Screen()->Widget() : nullptr);
}

// The live screen's lines as UTF-8, trailing blanks cut, joined by newlines.
inline std::string ScreenText(TTerminal& w) {
    EmulationWindow* win = Window(w);
    if (!win) {
        return {};
    }
    const ScreenBuffer& s = win->Screen();
    std::string text;
    for (int r = 0; r < s.Rows(); ++r) {
        if (const ScreenBuffer::Line* line = s.ScreenLine(r)) {
            std::string row = line->Text(0, s.Cols());
            row.erase(row.find_last_not_of(' ') + 1);
            text += row;
        }
        text += '\n';
    }
    return text;
}

inline void Type(TTerminal& w, const std::string& s) {
    for (char c : s) {
        w.SendMessage(platform::ui::WM_CHAR, static_cast<unsigned char>(c), 1);
    }
}

} // namespace talma::test
