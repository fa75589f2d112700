#pragma once

// Small helpers the option and settings dialogs share: text between the
// profile's local 8-bit form and the widgets, and help at a fixed context.

#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"

#include <QString>

#include <string>

namespace orven::dialogtext {

inline QString local(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size()));
}

inline std::string local8(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// Opens the help file at exactly this context.
inline void help(unsigned context) {
    platform::ui::showHelp(helpFilePath(), context);
}

} // namespace orven::dialogtext
