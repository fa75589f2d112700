#include "XtermText.h"

#include <cstdio>
#include <string>

namespace xterm {

namespace {

// Virtual-key numbers of the keys encoded here.
enum : std::uint16_t {
    kVkBack = 8,
    kVkTab = 9,
    kVkReturn = 13,
    kVkPrior = 33,
    kVkNext = 34,
    kVkEnd = 35,
    kVkHome = 36,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkInsert = 45,
    kVkDelete = 46,
    kVkNumpad0 = 96,
    kVkMultiply = 106,
    kVkDivide = 111,
    kVkF1 = 112,
    kVkF4 = 115,
    kVkF5 = 116,
    kVkF12 = 123,
    kVkSpace = 32,
    kVkOem2 = 191, // slash and question mark
    kVkOemMinus = 189,
};

void EncodeCharacter(std::uint32_t cp, Charset cs, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    if (cs == Charset::Utf8) {
        std::uint8_t b[4];
        out.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(EncodeUtf8(cp, b)));
        return;
    }
    if (cs == Charset::Latin1) {
        out += cp < 0x100 ? static_cast<char>(cp) : '?';
        return;
    }
    for (int i = 0; i < 128; ++i) {
        if (kCp437[i] == cp) {
            out += static_cast<char>(0x80 + i);
            return;
        }
    }
    out += '?'; // not in the host's character set
}

} // namespace

std::uint16_t XtermEmulation::KeyDown(EmulationMessage& m) {
    swallowChar_ = false;
    if (m.message != EMULATION_WM_KEYDOWN && m.message != EMULATION_WM_SYSKEYDOWN) {
        return 0;
    }
    const bool shift = (m.lParam & EMULATION_KEY_SHIFT) != 0;
    const bool control = (m.lParam & EMULATION_KEY_CONTROL) != 0;
    const bool alt = (m.lParam & EMULATION_KEY_ALT) != 0 || m.message == EMULATION_WM_SYSKEYDOWN;
    // xterm's modifier parameter: 1 plus Shift 1, Alt 2, Control 4.
    const int mod = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (control ? 4 : 0);
    char buf[24];
    bool typesChar = false;
    // A key of the letter kind: SS3 or CSI then the letter, CSI 1;m letter
    // with modifiers.
    const auto letter = [&](char final, bool application) {
        if (mod > 1) {
            std::snprintf(buf, sizeof buf, "\x1b[1;%d%c", mod, final);
        } else {
            std::snprintf(buf, sizeof buf, "\x1b%c%c", application ? 'O' : '[', final);
        }
    };
    // A key of the tilde kind: CSI n ~, CSI n;m ~ with modifiers.
    const auto tilde = [&](int code) {
        if (mod > 1) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;%d~", code, mod);
        } else {
            std::snprintf(buf, sizeof buf, "\x1b[%d~", code);
        }
    };
    if (control) {
        // Control with a space, a digit, a slash or an underscore gives the
        // control codes xterm gives: NUL for Space, @ and 2, ESC FS GS RS US
        // for 3 to 7, DEL for 8, US for / and _.
        int code = -1;
        if (m.wParam == kVkSpace || m.wParam == '2') {
            code = 0;
        } else if (m.wParam >= '3' && m.wParam <= '7') {
            code = 0x1b + static_cast<int>(m.wParam - '3');
        } else if (m.wParam == '8') {
            code = 0x7f;
        } else if (m.wParam == kVkOem2 || (m.wParam == kVkOemMinus && shift)) {
            code = 0x1f;
        }
        if (code >= 0) {
            std::string out = alt ? "\x1b" : "";
            out += static_cast<char>(code);
            Send(out);
            swallowChar_ = true;
            return 1;
        }
    }
    switch (m.wParam) {
    case kVkUp:
        letter('A', cursorKeysApp_);
        break;
    case kVkDown:
        letter('B', cursorKeysApp_);
        break;
    case kVkRight:
        letter('C', cursorKeysApp_);
        break;
    case kVkLeft:
        letter('D', cursorKeysApp_);
        break;
    case kVkHome:
        letter('H', cursorKeysApp_);
        break;
    case kVkEnd:
        letter('F', cursorKeysApp_);
        break;
    case kVkInsert:
    case kVkPrior:
    case kVkNext:
        // Shift+PgUp/PgDn scroll the local scroll-back and Shift+Insert
        // pastes: the program's, not the host's.
        if (mod == 2) {
            return 0;
        }
        tilde(m.wParam == kVkInsert ? 2 : m.wParam == kVkPrior ? 5 : 6);
        break;
    case kVkDelete:
        tilde(3);
        break;
    case kVkBack:
        std::snprintf(buf, sizeof buf, "%s%c", alt ? "\x1b" : "", control ? '\x08' : '\x7f');
        typesChar = true;
        break;
    case kVkTab:
        if (!shift) {
            return 0;
        }
        std::snprintf(buf, sizeof buf, "\x1b[Z");
        typesChar = true;
        break;
    default:
        if (m.wParam >= kVkF1 && m.wParam <= kVkF4) {
            const char final = static_cast<char>('P' + (m.wParam - kVkF1));
            if (mod > 1) {
                std::snprintf(buf, sizeof buf, "\x1b[1;%d%c", mod, final);
            } else {
                std::snprintf(buf, sizeof buf, "\x1bO%c", final);
            }
        } else if (m.wParam >= kVkF5 && m.wParam <= kVkF12) {
            static constexpr int kCodes[] = {15, 17, 18, 19, 20, 21, 23, 24};
            tilde(kCodes[m.wParam - kVkF5]);
        } else if (keypadApp_ && mod == 1) {
            // The keypad in application mode: SS3 and a letter per key.
            if (m.wParam >= kVkNumpad0 && m.wParam < kVkNumpad0 + 10) {
                std::snprintf(buf, sizeof buf, "\x1bO%c", 'p' + (m.wParam - kVkNumpad0));
            } else if (m.wParam >= kVkMultiply && m.wParam <= kVkDivide) {
                std::snprintf(buf, sizeof buf, "\x1bO%c", 'j' + (m.wParam - kVkMultiply));
            } else if (m.wParam == kVkReturn && (m.lParam & EMULATION_KEY_EXTENDED)) {
                std::snprintf(buf, sizeof buf, "\x1bOM");
            } else {
                return 0;
            }
            typesChar = true;
        } else {
            return 0;
        }
        break;
    }
    Send(buf);
    swallowChar_ = typesChar;
    return 1;
}

std::uint16_t XtermEmulation::MapKey(EmulationMessage& m) {
    if (m.message != EMULATION_WM_CHAR && m.message != EMULATION_WM_SYSCHAR) {
        swallowChar_ = false;
        return 0;
    }
    if (swallowChar_) {
        // The key-down already sent what this key stands for.
        swallowChar_ = false;
        return 2;
    }
    const char16_t u = m.wParam;
    if (u >= 0xD800 && u < 0xDC00) {
        highSurrogate_ = u; // the low half follows
        return 2;
    }
    std::uint32_t cp = u;
    if (u >= 0xDC00 && u < 0xE000) {
        if (!highSurrogate_) {
            return 2; // half a character: nothing to send
        }
        cp = 0x10000 + ((static_cast<std::uint32_t>(highSurrogate_) - 0xD800) << 10) + (u - 0xDC00);
    }
    highSurrogate_ = 0;
    std::string out;
    if (m.message == EMULATION_WM_SYSCHAR || (m.lParam & EMULATION_KEY_ALT)) {
        out += '\x1b'; // Alt sends ESC before the character
    }
    if (cp == '\r' && newLineMode_) {
        out += "\r\n";
    } else {
        EncodeCharacter(cp, charset_, out);
    }
    Send(out);
    return 2;
}

} // namespace xterm
