/*
 * Turns a Qt key press into the key-down and character messages of the terminal, and answers which
 * modifier keys are held. translateKeyPress takes the virtual key from virtualKeyOf, packs the
 * flags into lParam and then works out the character separately, so a press can give both
 * messages, one of them or none. Scroll Lock and the forced modifiers are file-wide state; forcing
 * affects only isShiftDown and isCtrlDown, while the translation reads the modifiers of the event
 * itself.
 */
#include "VirtualKeys.h"

#include "platform/core/CodePages.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace platform::ui {

namespace {
bool g_scrollLock = false;
bool g_forced = false;
bool g_forcedShift = false;
bool g_forcedCtrl = false;

// The arrow and editing keys count as extended only off the keypad. Key_Enter is Qt's name for the
// keypad's Enter; since virtualKeyOf gives it the same number as Return, this flag is all that
// tells the two apart in the key-down.
bool isExtendedKey(int key, bool keypad) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return !keypad;
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}
} // namespace

unsigned virtualKeyOf(int key, bool keypad) {
    // Both numberings run without gaps, so an offset is enough: F5 is 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return vk::F1 + static_cast<unsigned>(key - Qt::Key_F1);
    }
    // Must come before the plain digits, because Qt uses the same key code for both: 5 gives 101
    // on the keypad and 53 ('5') elsewhere.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
        return vk::Numpad0 + static_cast<unsigned>(key - Qt::Key_0);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return '0' + static_cast<unsigned>(key - Qt::Key_0);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return 'A' + static_cast<unsigned>(key - Qt::Key_A);
    }
    switch (key) {
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return vk::Tab;
    case Qt::Key_Clear:
        return vk::Clear;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vk::Return;
    case Qt::Key_Shift:
        return vk::Shift;
    case Qt::Key_Control:
        return vk::Control;
    case Qt::Key_Alt:
        return vk::Menu;
    case Qt::Key_Pause:
        return vk::Pause;
    case Qt::Key_CapsLock:
        return vk::Capital;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return vk::Space;
    case Qt::Key_PageUp:
        return vk::Prior;
    case Qt::Key_PageDown:
        return vk::Next;
    case Qt::Key_End:
        return vk::End;
    case Qt::Key_Home:
        return vk::Home;
    case Qt::Key_Left:
        return vk::Left;
    case Qt::Key_Up:
        return vk::Up;
    case Qt::Key_Right:
        return vk::Right;
    case Qt::Key_Down:
        return vk::Down;
    case Qt::Key_Insert:
        return vk::Insert;
    case Qt::Key_Delete:
        return vk::Delete;
    case Qt::Key_NumLock:
        return vk::NumLock;
    case Qt::Key_ScrollLock:
        return vk::Scroll;
    // Qt reports the symbol typed, not the key, so from here on symbols are led back to their key
    // on a US keyboard: * off the keypad is the 8 key, and a symbol and its shifted partner, such
    // as ; and :, share one number.
    case Qt::Key_Asterisk:
        return keypad ? vk::Multiply : '8';
    case Qt::Key_Plus:
        return keypad ? vk::Add : 187;
    case Qt::Key_Minus:
        return keypad ? vk::Subtract : 189;
    case Qt::Key_Period:
        return keypad ? vk::Decimal : 190;
    case Qt::Key_Slash:
        return keypad ? vk::Divide : 191;
    case Qt::Key_Comma:
        return keypad ? vk::Separator : 188;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 186;
    case Qt::Key_Equal:
        return 187;
    case Qt::Key_Underscore:
        return 189;
    // Shifted digits of a US keyboard: Ctrl+@ and Ctrl+^ are the keys 2 and 6.
    case Qt::Key_At:
        return '2';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Question:
        return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 222;
    default:
        // Zero makes translateKeyPress leave out the key-down; a character message can still
        // follow.
        return 0;
    }
}

std::vector<KeyMessage> translateKeyPress(const QKeyEvent& e) {
    std::vector<KeyMessage> out;
    const bool keypad = e.modifiers().testFlag(Qt::KeypadModifier);
    const bool alt = e.modifiers().testFlag(Qt::AltModifier);
    const bool ctrl = e.modifiers().testFlag(Qt::ControlModifier);
    const int key = e.key();
    // Repeats are skipped, or holding the key down would keep flipping the state.
    if (key == Qt::Key_ScrollLock && !e.isAutoRepeat()) {
        g_scrollLock = !g_scrollLock;
    }
    // The low bits hold the repeat count, always 1, and the flags are added above it. A repeating
    // Alt+Left off the keypad gives 0x61000001: bits 24, 29 and 30 plus the count.
    std::intptr_t lParam = 1;
    if (isExtendedKey(key, keypad)) {
        lParam |= 1 << 24;
    }
    if (alt) {
        lParam |= 1 << 29;
    }
    if (e.isAutoRepeat()) {
        lParam |= 1 << 30;
    }
    const unsigned v = virtualKeyOf(key, keypad);
    if (v != 0) {
        out.push_back({alt ? WM_SYSKEYDOWN : WM_KEYDOWN, v, lParam});
    }
    // The character the key types, if any.
    int ch = -1;
    const QString text = e.text();
    // Control codes are computed from the key, ahead of the branch that uses the event's text:
    // Ctrl+C is 3.
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) {
        ch = key - Qt::Key_A + 1;
    } else if (ctrl && (key == Qt::Key_BracketLeft || key == Qt::Key_Backslash ||
                        key == Qt::Key_BracketRight)) {
        ch = 27 + (key - Qt::Key_BracketLeft);
    } else if (key == Qt::Key_Backspace) {
        ch = 8;
    } else if (key == Qt::Key_Tab) {
        ch = 9;
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ch = 13;
    } else if (key == Qt::Key_Escape) {
        ch = 27;
    } else if (text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate())) {
        // A surrogate pair is two QChars but one character, so it is joined before the lookup;
        // longer texts give no character message.
        const char32_t c = text.toUcs4().value(0);
        // Control codes and DEL arriving as text are dropped, so the Delete key sends only its
        // key-down.
        if (c >= 0x20 && c != 0x7F) {
            ch = fromUnicode(CodePage::Windows1252, c);
        }
    }
    // A negative ch means no character. The message carries the same lParam as the key-down and,
    // with Alt held, the matching system form.
    if (ch >= 0) {
        out.push_back({alt ? WM_SYSCHAR : WM_CHAR, static_cast<std::uintptr_t>(ch), lParam});
    }
    return out;
}

bool isShiftDown() {
    if (g_forced) {
        return g_forcedShift;
    }
    // The state as of the input event being handled, which is what a key's
    // meaning depends on; asking the display for the state of this instant
    // would cost a round trip before every typed key is sent.
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool isCtrlDown() {
    if (g_forced) {
        return g_forcedCtrl;
    }
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

bool isScrollLockOn() {
    return g_scrollLock;
}

void setScrollLock(bool on) {
    g_scrollLock = on;
}

// Both keys are forced together: forcing Shift alone also makes isCtrlDown report false, whatever
// the keyboard holds.
void forceModifiers(bool shift, bool ctrl) {
    g_forced = true;
    g_forcedShift = shift;
    g_forcedCtrl = ctrl;
}

void clearForcedModifiers() {
    g_forced = false;
}

} // namespace platform::ui
