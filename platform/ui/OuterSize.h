#pragma once

// Window sizes are saved as the outer size, frame included, and given back
// as such. The toolkit sizes a window's client area, and the frame's margins
// are known only once the window manager has framed the window, which
// happens after it is shown.

#include <QSize>

class QWidget;

namespace platform::ui {

// Sizes the top-level window so that its frame measures outer: at once with
// the margins known now (none before the window is first shown), and once
// more when the window manager's frame first arrives.
void resizeOuter(QWidget* window, QSize outer);

} // namespace platform::ui
