#pragma once

// What every dialog of the program shares: help, centring over the main
// window, the dialog colours and the dialog base units.

#include <QColor>
#include <QSize>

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

// The window dialogs centre over; the main window registers itself while it
// exists (nullptr: the screen).
void setCentringWindow(QWidget* window);

// Centres the window over the main window's client area when that is shown
// and not minimized, else over the screen; adds offset to the top; never at a
// negative x or y.
void centerWindow(QWidget* window, int offset = 0);

// The colours every window and dialog of the program uses for its
// background, statics and buttons: the button face, with the label font.
QColor buttonFaceColor();
void applyDialogPalette(QWidget* dialog);

// Horizontal and vertical dialog base units of the standard font in its bold
// "system" cut: the average width of the 52 letters (to the nearest pixel,
// a half rounded up) and the line height.
QSize dialogBaseUnits();

} // namespace orven
