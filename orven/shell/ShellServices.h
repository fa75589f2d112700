#pragma once

// Small services of the main window that the program's dialogs use: help,
// centring, the dialog colours, the dialog base units and the cursors.

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QSize>

#include <functional>
#include <string>

class QWidget;

namespace orven {

// Opens the help file for the main window: context 0 counts as 10, contexts
// up to 10 open the index, larger ones that topic.
void showHelp(unsigned context);
// Help at exactly this context (Ctrl+F1 on a child).
void showHelpContext(unsigned context);
// The help file the program uses.
std::string helpFile();

// Centres the window over the main window's client area when that is shown
// and not minimized, else over the screen; adds offset to the top; never at a
// negative x or y.
void centerWindow(QWidget* window, int offset = 0);

// The colours every window and dialog of the program uses for its
// background, statics and buttons: the button face, with the label font.
QColor buttonFaceColor();
void applyDialogPalette(QWidget* dialog);

// The label font (pane captions, buttons, statics) for the vertical layout
// unit in force. Default: the standard variable-pitch font.
using LabelFontSource = std::function<QFont(int verticalUnit)>;
void setLabelFontSource(LabelFontSource source);
QFont labelFontFor(int verticalUnit);

// Horizontal and vertical dialog base units of the standard font in its bold
// "system" cut: the average width of the letters (rounded as the old system rounded it) and
// the line height.
QSize dialogBaseUnits();

// The program's cursors.
enum class CursorShape { Wait, SplitH, SplitV };
QCursor programCursor(CursorShape shape);

// Makes the compiled-in images and cursors available (static library).
void initShellResources();

} // namespace orven
