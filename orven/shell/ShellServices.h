#pragma once

// Small services of the main window: the label font, the cursors and the
// compiled-in images; with the dialogs' shared services.

#include "dialogs/DialogServices.h"

#include <QCursor>
#include <QFont>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

// The label font (pane captions, buttons, statics) for the vertical layout
// unit in force. Default: the standard variable-pitch font.
using LabelFontSource = std::function<QFont(int verticalUnit)>;
void setLabelFontSource(LabelFontSource source);
QFont labelFontFor(int verticalUnit);

// The program's cursors.
enum class CursorShape { Wait, SplitH, SplitV };
QCursor programCursor(CursorShape shape);

// Makes the compiled-in images and cursors available (static library).
void initShellResources();

// The start-up read of the settings (before the main window exists): its
// boxes ("Failed to locate ...") and the e-mail prompt are shown without an
// owner; what it logs is left in logged for the window's message log.
// Returns what follows the -i and -p switches.
std::string startupRead(const std::string& commandLine, std::vector<std::string>& logged);

// A box captioned "ORVEN" over owner (none: the screen), buttons and icon
// from the MB_ flags; returns IDOK, IDYES ...
int orvenBox(QWidget* owner, std::string_view text, unsigned flags);

} // namespace orven
