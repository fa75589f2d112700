/*
 * Turns the blocks of an emulation module into calls on the screen buffer, the reply target and
 * the window's handlers. Text and packed colour records are carried out inline in the header; the
 * rest comes to ApplyControl, which hands kinds it does not know to ApplyVersion2 if the module's
 * version is 2 or more. Arguments are two 16-bit numbers or one 32-bit colour, low byte first.
 * Kinds and modes that neither switch knows do nothing.
 */
#include "BlockInterpreter.h"

#include <algorithm>

namespace talma {

namespace {
int TextCount(std::uint16_t count) {
    return std::min<int>(count, EMULATION_BLOCK_TEXT_MAX);
}
// Low byte first: 0x2C, 0x01 reads as 300.
std::uint16_t ArgA(const std::uint8_t* d) {
    return static_cast<std::uint16_t>(d[0] | (d[1] << 8));
}
std::uint16_t ArgB(const std::uint8_t* d) {
    return static_cast<std::uint16_t>(d[2] | (d[3] << 8));
}
std::uint32_t ColorArg(const std::uint8_t* d) {
    // Widened before the shifts, so that a top byte of 0x80 or more does not land in an int's sign
    // bit. Bytes 11 22 33 00 (hex) give 0x00332211.
    return static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
           (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}
// 1-based position to 0-based: 0 counts as 1.
int Lowered(int v) {
    return v > 0 ? v - 1 : v;
}
// The comparison takes all 32 bits, top byte included; the mask is for real colours only.
ColorRef Color(std::uint32_t c, ColorRef def) {
    return c == EMULATION_DEFAULT_COLOR ? def : (c & 0x00FFFFFF);
}
} // namespace

void BlockInterpreter::ApplyControl(std::uint16_t kind, std::uint16_t count,
                                    const std::uint8_t* data) {
    ScreenBuffer& s = screen_;
    // A text kind brings only its count of bytes (a packed stream may end
    // right after them): arguments are read from the other kinds alone.
    const bool text = kind == EMULATION_TEXT || kind == EMULATION_SEND_TO_HOST ||
                      kind == EMULATION_UNICODE_TEXT || kind == EMULATION_TITLE;
    const int a = text ? 0 : ArgA(data);
    switch (kind) {
    case EMULATION_TEXT:
        s.WriteText(data, TextCount(count));
        break;
    case EMULATION_CURSOR_POSITION: {
        // Positions past the edge stop at it: row 30 on a 24-line screen becomes 29, then 23. The
        // first argument is the row, while SetCursor takes the column first.
        const int row = std::min(Lowered(a), s.Rows() - 1);
        const int col = std::min(Lowered(ArgB(data)), s.Cols() - 1);
        s.SetCursor(col, row);
        break;
    }
    case EMULATION_CARRIAGE_RETURN:
        s.CarriageReturn();
        break;
    case EMULATION_LINE_FEED:
        s.LineFeed();
        break;
    case EMULATION_BACKSPACE:
        s.Backspace(false);
        break;
    case EMULATION_TAB:
        s.Tab();
        break;
    case EMULATION_CURSOR_UP:
        // The second argument is a flag here, read from its low byte alone.
        s.CursorUp(a, data[2] != 0);
        break;
    case EMULATION_CURSOR_RIGHT:
        s.CursorRight(a);
        break;
    case EMULATION_CURSOR_DOWN:
        s.CursorDown(a, data[2] != 0);
        break;
    case EMULATION_CURSOR_LEFT:
        s.CursorLeft(a);
        break;
    case EMULATION_DESTRUCTIVE_BACKSPACE:
        s.Backspace(true);
        break;
    case EMULATION_CLEAR_SCREEN:
        s.ClearScreen();
        break;
    case EMULATION_ERASE_TO_END_OF_LINE:
    case EMULATION_ERASE_TO_END_OF_SCREEN:
        // After a line's last character the cursor waits one beyond the last
        // column for the next one to wrap; a version-2 terminal's cursor is
        // on the last column then, and erasing from it takes that cell too.
        if (kind == EMULATION_ERASE_TO_END_OF_LINE) {
            s.EraseToEndOfLine(v2_);
        } else {
            s.EraseToEndOfScreen(v2_);
        }
        break;
    case EMULATION_ERASE_TO_CURSOR:
        s.EraseToCursor();
        break;
    case EMULATION_ERASE_FROM_START_OF_SCREEN:
        s.EraseFromStartOfScreen();
        break;
    case EMULATION_ERASE_LINE:
        s.EraseLine();
        break;
    case EMULATION_INSERT_LINES:
        s.InsertLines(a);
        break;
    case EMULATION_DELETE_LINES:
        s.DeleteLines(a);
        break;
    case EMULATION_FOREGROUND:
        s.SetForeground(Color(ColorArg(data), s.DefaultColors().foreground));
        break;
    case EMULATION_BACKGROUND:
        s.SetBackground(Color(ColorArg(data), s.DefaultColors().background));
        break;
    case EMULATION_ATTRIBUTE:
        // Bits add up until a block with 0 clears them: after 0x01, a block with 0x04 leaves 0x05
        // if the module may set both. A nonzero value made up of other bits alone changes nothing.
        s.SetAttribute(a == 0 ? 0
                              : static_cast<std::uint8_t>(s.Attribute() | (a & AttributeBits())));
        break;
    case EMULATION_SAVE_CURSOR:
        // Position only: colours and attribute are not saved with it.
        saved_ = s.Cursor();
        break;
    case EMULATION_RESTORE_CURSOR:
        s.SetCursor(saved_.column, saved_.row);
        break;
    case EMULATION_SCROLL_REGION:
        s.SetScrollRegion(std::max(a - 1, 0), std::max(ArgB(data) - 1, 0));
        break;
    case EMULATION_SET_TAB_STOP:
        s.SetTabStop(s.Cursor().column, true);
        break;
    case EMULATION_CLEAR_TAB_STOP:
        s.SetTabStop(s.Cursor().column, false);
        break;
    case EMULATION_CLEAR_ALL_TAB_STOPS:
        s.ClearAllTabStops();
        break;
    case EMULATION_SEND_TO_HOST:
        if (reply_) {
            reply_->SendData(reinterpret_cast<const char*>(data),
                             static_cast<std::size_t>(TextCount(count)));
        }
        break;
    default:
        if (v2_) {
            ApplyVersion2(kind, count, data);
        }
        break;
    }
}

void BlockInterpreter::ApplyVersion2(std::uint16_t kind, std::uint16_t count,
                                     const std::uint8_t* data) {
    ScreenBuffer& s = screen_;
    const bool text = kind == EMULATION_UNICODE_TEXT || kind == EMULATION_TITLE;
    const int a = text ? 0 : ArgA(data);
    const int b = text ? 0 : ArgB(data);
    switch (kind) {
    case EMULATION_UNICODE_TEXT:
        s.WriteUnicode(data, TextCount(count));
        break;
    case EMULATION_INSERT_CHARACTERS:
        s.InsertCharacters(a);
        break;
    case EMULATION_DELETE_CHARACTERS:
        s.DeleteCharacters(a);
        break;
    case EMULATION_ERASE_CHARACTERS:
        s.EraseCharacters(a);
        break;
    case EMULATION_SCROLL_UP:
        s.ScrollRegionBy(a, true);
        break;
    case EMULATION_SCROLL_DOWN:
        s.ScrollRegionBy(a, false);
        break;
    case EMULATION_CLEAR_SCROLLBACK:
        s.ClearScrollback();
        break;
    case EMULATION_UNDERLINE_STYLE:
        s.SetDoubleUnderline(a == 2);
        break;
    // The first argument picks the mode and the second is its value: nonzero switches it on,
    // except for the mouse mode, whose number is passed on as it is. Modes not listed are ignored.
    case EMULATION_SET_MODE:
        switch (a) {
        case EMULATION_MODE_AUTOWRAP:
            s.SetAutowrap(b != 0);
            break;
        case EMULATION_MODE_ALTERNATE_SCREEN:
            s.SetAlternateScreen(b != 0);
            break;
        case EMULATION_MODE_REVERSE_SCREEN:
            s.SetReverseScreen(b != 0);
            break;
        case EMULATION_MODE_CURSOR_VISIBLE:
            s.SetCursorVisible(b != 0);
            break;
        case EMULATION_MODE_BRACKETED_PASTE:
            s.SetBracketedPaste(b != 0);
            break;
        case EMULATION_MODE_MOUSE:
            s.SetMouse(b);
            break;
        case EMULATION_MODE_MOUSE_SGR:
            s.SetMouseSgr(b != 0);
            break;
        case EMULATION_MODE_APPLICATION_CURSOR:
            s.SetApplicationCursor(b != 0);
            break;
        default:
            break;
        }
        break;
    case EMULATION_SET_COLUMNS:
        SetColumns(a);
        break;
    case EMULATION_FILL_SCREEN:
        s.FillScreen(static_cast<char32_t>(a));
        break;
    case EMULATION_CURSOR_STYLE:
        s.SetCursorStyle(a);
        break;
    case EMULATION_TITLE:
        SetTitle(data, TextCount(count));
        break;
    default:
        break;
    }
}

void BlockInterpreter::SetColumns(int columns) {
    ScreenBuffer& s = screen_;
    // The handler is asked last, so the window hears only of widths that fit a line and differ
    // from the present one. A request for 80 on an 80-column screen goes straight to the clear.
    if (columns >= 1 && columns <= ScreenBuffer::LineCells && columns != s.Cols() && columns_ &&
        columns_(columns)) {
        s.SetSize(columns, s.Rows());
    }
    // Cleared either way, in the colours and attribute the text has.
    const ColorPair colors = s.CurrentColors();
    // The colours were read before this call and are set again after it, so a change ClearScreen
    // makes to them does not last.
    s.ClearScreen();
    s.SetCurrentColors(colors);
}

// Checks the bytes as UTF-8 one character at a time and hands over a copy at the end; a title of
// controls alone arrives empty.
void BlockInterpreter::SetTitle(const std::uint8_t* data, int count) {
    if (!title_) {
        return;
    }
    // What reaches a caption is text: controls and what does not decode go.
    std::string t;
    t.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count;) {
        const std::uint8_t c = data[i];
        // The lead byte gives the length. 0x80 to 0xC1 and 0xF5 up get 0: they are continuation
        // bytes, overlong leads, or leads past U+10FFFF.
        int n = c < 0x80                 ? 1
                : c >= 0xC2 && c <= 0xDF ? 2
                : c >= 0xE0 && c <= 0xEF ? 3
                : c >= 0xF0 && c <= 0xF4 ? 4
                                         : 0;
        bool ok = n > 0 && i + n <= count;
        for (int k = 1; ok && k < n; ++k) {
            ok = (data[i + k] & 0xC0) == 0x80;
        }
        // E0 with a second byte below A0 would be an overlong form, ED with A0 or more a
        // surrogate.
        if (ok && n == 3) {
            const int second = data[i + 1];
            ok = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0);
        }
        // F0 with a second byte below 90 is overlong, F4 with 90 or more lies beyond U+10FFFF.
        if (ok && n == 4) {
            const int second = data[i + 1];
            ok = !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
        }
        if (ok && n == 2 && c == 0xC2 && data[i + 1] < 0xA0) {
            i += 2; // a C1 control
            continue;
        }
        if (!ok) {
            // U+FFFD stands in for one byte and decoding resumes at the next, so valid text after
            // a bad lead is kept: E2 82 41 gives two of them and then A.
            t += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n == 1 && (c < 0x20 || c == 0x7F)) {
            ++i;
            continue;
        }
        t.append(reinterpret_cast<const char*>(data + i), static_cast<std::size_t>(n));
        i += n;
    }
    title_(t);
}

} // namespace talma
