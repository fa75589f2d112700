#pragma once

// Key events in the form the terminal and its emulation modules speak:
// WM_KEYDOWN with a virtual-key number, then WM_CHAR with the character code.

#include <cstdint>
#include <vector>

class QKeyEvent;

namespace platform::ui {

inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr unsigned WM_CHAR = 0x0102;
inline constexpr unsigned WM_SYSKEYDOWN = 0x0104;
inline constexpr unsigned WM_SYSKEYUP = 0x0105;
inline constexpr unsigned WM_SYSCHAR = 0x0106;

namespace vk {
inline constexpr unsigned Back = 8, Tab = 9, Clear = 12, Return = 13, Shift = 16, Control = 17,
                          Menu = 18, Pause = 19, Capital = 20, Escape = 27, Space = 32, Prior = 33,
                          Next = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
                          Insert = 45, Delete = 46, Numpad0 = 96, Multiply = 106, Add = 107,
                          Separator = 108, Subtract = 109, Decimal = 110, Divide = 111, F1 = 112,
                          F2 = 113, F3 = 114, F4 = 115, F5 = 116, F6 = 117, F7 = 118, F8 = 119,
                          F9 = 120, F10 = 121, F11 = 122, F12 = 123, NumLock = 144, Scroll = 145;
} // namespace vk

struct KeyMessage {
    unsigned message;      // WM_KEYDOWN, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR
    std::uintptr_t wParam; // virtual key, or the character's Windows-1252 code
    std::intptr_t lParam;  // repeat count 1, bit 24 extended key, bit 29 Alt, bit 30 repeat
};

// The messages one key press stands for: the key-down, then a character
// message when the key types one (Ctrl+letter gives the control code).
// Characters outside Windows-1252 give no character message.
std::vector<KeyMessage> translateKeyPress(const QKeyEvent& event);

// The virtual-key number of a Qt key (0 when it has none).
unsigned virtualKeyOf(int qtKey, bool keypad);

// The modifier keys held, as of the input event being handled.
bool isShiftDown();
bool isCtrlDown();
bool isScrollLockOn();

// Scroll Lock is a toggle the window system does not report; the translator
// flips it on every Scroll Lock press. Tests set it directly.
void setScrollLock(bool on);

// Tests force the modifier state reported above; an unset force reads the
// real keyboard.
void forceModifiers(bool shift, bool ctrl);
void clearForcedModifiers();

} // namespace platform::ui
