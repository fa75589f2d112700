#pragma once

// Small services of the main window: the label font, the cursors and the
// compiled-in images; with the dialogs' shared services.

#include "dialogs/DialogServices.h"

#include <QCursor>
#include <QFont>

#include <functional>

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

} // namespace orven
