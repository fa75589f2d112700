#pragma once

// What the main window shows, as text the tests compare.

#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/PaneCommands.h"

#include <string>
#include <vector>

namespace orven::test {

// The entries of a list box, byte for byte.
inline std::vector<std::string> listTexts(ListBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) {
        out.push_back(box->entryBytes(i));
    }
    return out;
}

// The message log's stored lines, one per line.
inline std::string logText(MainWindow& w) {
    std::string s;
    for (int i = 0; i < w.messageLog().storedCount(); ++i) {
        s += w.messageLog().line(i) + "\n";
    }
    return s;
}

} // namespace orven::test
