#pragma once

#include "platform/core/MessageTarget.h"

#include <QWidget>

#include <functional>

namespace talma {

class TerminalScreen;

// The child of the main window that holds the screen window: it fits the
// screen window to its own size and centres it, and hands the key, character,
// right-button and middle-button messages the screen window does not use to
// the main window unchanged.
class TerminalFrame : public QWidget, public platform::MessageTarget {
    Q_OBJECT
public:
    TerminalFrame(QWidget* parent, platform::MessageTarget* mainWindow);

    void SetScreen(TerminalScreen* screen);
    // Refits and centres the screen window now.
    void Relayout();

    static constexpr unsigned WM_RBUTTONDOWN = 0x0204;
    static constexpr unsigned WM_MBUTTONDOWN = 0x0207;

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    platform::MessageTarget* main_;
    TerminalScreen* screen_ = nullptr;
};

// lParam of a mouse message: x in the low word, y in the high word.
inline platform::LParam MakePointParam(int x, int y) {
    return static_cast<platform::LParam>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                         static_cast<std::uint32_t>(x & 0xFFFF));
}
inline int PointParamX(platform::LParam l) {
    return static_cast<std::int16_t>(l & 0xFFFF);
}
inline int PointParamY(platform::LParam l) {
    return static_cast<std::int16_t>((l >> 16) & 0xFFFF);
}

} // namespace talma
