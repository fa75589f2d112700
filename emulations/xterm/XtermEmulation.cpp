/*
 * Turns what a host sends for an xterm into blocks for the terminal window: text runs, control
 * bytes and finished escape sequences each reach a handler, which updates the modes, region and
 * rendition kept here and pushes blocks on one output queue. The window moves the cursor, so its
 * position counts as current only once that queue is empty. A handler that needs it sooner stops
 * before pushing anything, and ResumeAfterWait takes the work up again later. Colours and
 * attributes are collected first and sent only when something is drawn with them. Answers to the
 * host go out through Send, apart from the queue.
 */
#include "XtermEmulation.h"

#include "XtermText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace xterm {

namespace {

using emulations::Rgb;

// The sixteen colours xterm starts with; 8..15 are the bright ones.
constexpr std::uint32_t kBasic[16] = {
    Rgb(0, 0, 0),       Rgb(205, 0, 0),   Rgb(0, 205, 0),   Rgb(205, 205, 0),
    Rgb(0, 0, 238),     Rgb(205, 0, 205), Rgb(0, 205, 205), Rgb(229, 229, 229),
    Rgb(127, 127, 127), Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(255, 255, 0),
    Rgb(92, 92, 255),   Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255),
};

// True when both strings are equal apart from case. The loop stops at the shorter one's end, so
// the last comparison is true only if both ended together: "UTF" does not match "UTF8". The casts
// matter because toupper is undefined for a negative char.
bool IsCaseInsensitive(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

// Indexes below 16 have their colours in kBasic. Callers keep n under 256: the plain SGR codes
// give 0..15, and ExtendedColor takes no index of 256 or more.
std::uint32_t PaletteColor(unsigned n) {
    return emulations::Color256(n, kBasic);
}

// The position is zero-based, and 0,0 stands in while there is no cursor to read. It lags behind
// blocks still in the queue, so test QueueEmpty before relying on it.
EmulationCursor XtermEmulation::CursorNow() const {
    return cursor_ ? *cursor_ : EmulationCursor{0, 0};
}

// Names are matched without regard to case. A null or unknown name returns false and leaves the
// current set and any half-read character as they were.
bool XtermEmulation::SetCharacterSet(const char* name) {
    if (!name) {
        return false;
    }
    Charset cs;
    if (IsCaseInsensitive(name, EMULATION_CHARSET_UTF8) || IsCaseInsensitive(name, "UTF8")) {
        cs = Charset::Utf8;
    } else if (IsCaseInsensitive(name, EMULATION_CHARSET_CP437)) {
        cs = Charset::Cp437;
    } else if (IsCaseInsensitive(name, EMULATION_CHARSET_LATIN1) ||
               IsCaseInsensitive(name, "LATIN1") || IsCaseInsensitive(name, "ISO-8859-1")) {
        cs = Charset::Latin1;
    } else {
        return false;
    }
    // Naming the set already in use leaves a half-read UTF-8 character waiting for its remaining
    // bytes; only a real change gives it up and shows the replacement character, three bytes in
    // UTF-8.
    if (cs != charset_ && utf8Need_) {
        // A character begun in the old set is not finished in the new one.
        utf8Need_ = utf8Have_ = 0;
        PushText(EMULATION_UNICODE_TEXT, reinterpret_cast<const char*>(kUtf8Replacement), 3);
    }
    charset_ = cs;
    return true;
}

// A zero leaves that dimension as it was, so columns_ and rows_ are not zeroed from here; the
// region, tab and cursor arithmetic below counts on them.
void XtermEmulation::SetScreenSize(std::uint16_t columns, std::uint16_t rows) {
    if (columns > 0) {
        columns_ = columns;
    }
    if (rows > 0) {
        rows_ = rows;
    }
}

// --- output queue -------------------------------------------------------------

void XtermEmulation::PushText(std::uint16_t kind, const char* bytes, std::size_t n) {
    // Each block is a 16-bit kind, a 16-bit byte count and the bytes. Unicode text is added to the
    // text block at lastText_ while there is one, so many short runs cost one header; what does
    // not fit goes on in new blocks.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    // A title must be a single block: it is cut to the limit here and the loop ends after one
    // pass, since a second block would count as another title.
    if (kind == EMULATION_TITLE) {
        n = std::min<std::size_t>(n, EMULATION_BLOCK_TEXT_MAX);
    }
    do {
        std::size_t chunk = n;
        std::uint16_t count = 0;
        std::uint8_t* head;
        if (kind == EMULATION_UNICODE_TEXT && lastText_ != kNoText) {
            head = queue_.get() + lastText_;
            count = Get16(head + 2);
        } else {
            head = nullptr;
        }
        std::size_t room = EMULATION_BLOCK_TEXT_MAX - count;
        // p[chunk] is the first byte left out. With room for 10 bytes and a three-byte character
        // starting at offset 9, p[10] is a continuation byte, so chunk drops to 9, where the lead
        // byte stops the loop and the character moves whole to the next block.
        if (chunk > room) {
            chunk = room;
            if (kind == EMULATION_UNICODE_TEXT) {
                // Whole characters only: back off over continuation bytes.
                while (chunk > 0 && (p[chunk] & 0xC0) == 0x80) {
                    --chunk;
                }
            }
        }
        if (head && chunk == 0 && n > 0) {
            lastText_ = kNoText; // full: the rest starts a new block
            continue;
        }
        if (head) {
            // The block's address is worked out again after Room, as making space may move the
            // buffer. The new bytes land at the queue's end, so this is right only while the text
            // block is the last one in it.
            std::uint8_t* w = Room(chunk);
            head = queue_.get() + lastText_;
            std::memcpy(w, p, chunk);
            Put16(head + 2, static_cast<std::uint16_t>(count + chunk));
            size_ += chunk;
        } else {
            std::uint8_t* w = Room(4 + chunk);
            Put16(w, kind);
            Put16(w + 2, static_cast<std::uint16_t>(chunk));
            std::memcpy(w + 4, p, chunk);
            // size_ is still the offset of this block's header here, so it has to be noted before
            // size_ grows. Any other kind clears it, which keeps later text from being added to a
            // block that is no longer last.
            lastText_ = kind == EMULATION_UNICODE_TEXT ? size_ : kNoText;
            size_ += 4 + chunk;
            ++pending_;
        }
        p += chunk;
        n -= chunk;
    } while (n > 0 && kind != EMULATION_TITLE);
}

// --- parser -------------------------------------------------------------------

std::size_t XtermEmulation::Text(const std::uint8_t* p, std::size_t i, std::size_t n) {
    // Only a tab or a move right is settled before text. After text alone the cursor may rightly
    // stand past the last column, and the next character must wrap from there; settling would make
    // it overwrite the last column. Returning i unchanged tells the caller that nothing was
    // consumed.
    if (afterTab_ && !Settle()) {
        WaitFor(Resume::Settle);
        return i;
    }
    i = insertMode_ ? InsertRun(p, i, n) : TextRun(p, i, n);
    // Set after each run, even one that ended mid-line. It only means that the cursor may be past
    // the end; Settle looks at the real column later.
    pastEnd_ = true;
    return i;
}

// Backspace and tab count from the cursor's column, so they wait if it may be one too far. False
// means that the byte was handed to WaitFor and must not be executed now; the other controls pass
// straight through.
bool XtermEmulation::BeforeControl(std::uint8_t c) {
    if ((c == 0x08 || c == 0x09) && !Settle()) {
        WaitFor(Resume::Control, c);
        return false;
    }
    return true;
}

// Carries on with what was put off. The results of Settle and CsiDispatch are not looked at here,
// so this has to be called with the queue empty; otherwise they would ask to wait again and the
// work would be lost.
bool XtermEmulation::ResumeAfterWait(Base::Resume reason, std::uint8_t byte) {
    switch (reason) {
    case Resume::Sequence:
        CsiDispatch(byte);
        break;
    case Resume::Control:
        // A backspace or tab that waited for the cursor to settle.
        Settle();
        Execute(byte);
        break;
    case Resume::Settle:
    case Resume::None:
        Settle();
        break;
    }
    return true;
}

// Runs one control byte. Backspace and tab come here after BeforeControl has let them through, or
// from ResumeAfterWait once the cursor has settled.
void XtermEmulation::Execute(std::uint8_t c) {
    switch (c) {
    case 0x05: // ENQ
        if (!settings_.answerback.empty()) {
            Send(settings_.answerback);
        }
        break;
    case 0x08:
        Push(EMULATION_BACKSPACE);
        break;
    case 0x09:
        Push(EMULATION_TAB);
        // The window's tab may end one past the last column, where an
        // xterm's stops on it: the next character settles first.
        afterTab_ = true;
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        if (newLineMode_) {
            Push(EMULATION_CARRIAGE_RETURN);
        }
        // A line scrolled in at the bottom takes the background of now.
        PushPainting(EMULATION_LINE_FEED);
        break;
    case 0x0D:
        Push(EMULATION_CARRIAGE_RETURN);
        if (settings_.crMovesDown) {
            Push(EMULATION_LINE_FEED);
        }
        break;
    case 0x0E:
        shift_ = 1;
        break;
    case 0x0F:
        shift_ = 0;
        break;
    default:
        break; // BEL and the rest: nothing to show
    }
}

// The 8-bit controls of a Latin-1 session: a sequence in progress ends.
void XtermEmulation::ExecuteC1(std::uint8_t c) {
    // Read before state_ is overwritten. Only 0x9C hands over the collected OSC; one cut off by
    // another control byte here is dropped without setting a title.
    const bool inOsc = state_ == OscString;
    state_ = Ground;
    switch (c) {
    case 0x84:
        EscDispatch('D');
        break;
    case 0x85:
        EscDispatch('E');
        break;
    case 0x88:
        EscDispatch('H');
        break;
    case 0x8D:
        EscDispatch('M');
        break;
    case 0x90:
    case 0x98:
    case 0x9E:
    case 0x9F:
        state_ = String;
        break;
    case 0x9B:
        ClearSequence();
        state_ = CsiEntry;
        break;
    case 0x9C: // ST
        if (inOsc) {
            OscDispatch();
        }
        break;
    case 0x9D:
        osc_.clear();
        oscLength_ = 0;
        state_ = OscString;
        break;
    default:
        break;
    }
}

// Takes a string of the form number;text and sets the title for 0 and 2. "2;abc" gives ps 2 and
// the title "abc"; a missing number or semicolon, or any other number, is ignored.
void XtermEmulation::OscDispatch() {
    std::size_t i = 0;
    unsigned ps = 0;
    // The bound keeps ps from overflowing: the last digit is taken at 99999 at most, giving
    // 999999. A longer number leaves a digit where the semicolon should be and is refused below.
    while (i < osc_.size() && osc_[i] >= '0' && osc_[i] <= '9' && ps < 100000) {
        ps = ps * 10 + (osc_[i++] - '0');
    }
    if (i == 0 || i >= osc_.size() || osc_[i] != ';' || (ps != 0 && ps != 2)) {
        return; // icon names, colours, the clipboard and the rest: not taken
    }
    ++i;
    const std::string title = TitleText(osc_.data() + i, osc_.size() - i, charset_, kTitleMax);
    PushText(EMULATION_TITLE, title.data(), title.size());
}

// Turns a row from the host into a row of the window. In origin mode rows count from the region's
// top and stop at its bottom: with region 5..20, row 3 becomes 7 and row 30 becomes 20. A zero
// margin means the edge of the screen.
std::uint16_t XtermEmulation::OriginRow(int row) const {
    if (originMode_) {
        const int top = regionTop_ > 0 ? regionTop_ : 1;
        const int bottom = regionBottom_ > 0 ? regionBottom_ : rows_;
        row = std::min(top + row - 1, std::max(bottom, top));
    }
    return static_cast<std::uint16_t>(std::min(row, 65535));
}

// The window saves the position, while rendition, character sets, shift and origin mode are saved
// here. There is one slot, so a second save replaces the first, whether it came from ESC 7, CSI s
// or mode 1049.
void XtermEmulation::SaveCursor() {
    saved_.sgr = sgr_;
    std::memcpy(saved_.charsets, charsets_, 2);
    saved_.shift = shift_;
    saved_.originMode = originMode_;
    Push(EMULATION_SAVE_CURSOR);
}

// The window's restore may bring back colours other than the ones saved here, so the rendition is
// marked pending and sent again before the next drawing.
void XtermEmulation::RestoreCursor() {
    Push(EMULATION_RESTORE_CURSOR);
    sgr_ = saved_.sgr;
    sgrPending_ = true;
    std::memcpy(charsets_, saved_.charsets, 2);
    shift_ = saved_.shift;
    originMode_ = saved_.originMode;
}

void XtermEmulation::Reset() {
    // The alternate screen is left first, so that the modes, the clear and the tab stops below
    // apply to the main screen.
    if (altScreen_) {
        Push(EMULATION_SET_MODE, EMULATION_MODE_ALTERNATE_SCREEN, 0);
        altScreen_ = false;
    }
    static constexpr std::uint16_t kModes[][2] = {
        {EMULATION_MODE_AUTOWRAP, 1},
        {EMULATION_MODE_REVERSE_SCREEN, 0},
        {EMULATION_MODE_CURSOR_VISIBLE, 1},
        {EMULATION_MODE_BRACKETED_PASTE, 0},
        {EMULATION_MODE_MOUSE, 0},
        {EMULATION_MODE_MOUSE_SGR, 0},
        {EMULATION_MODE_APPLICATION_CURSOR, 0},
    };
    for (const auto& m : kModes) {
        Push(EMULATION_SET_MODE, m[0], m[1]);
    }
    Push(EMULATION_CURSOR_STYLE, 0);
    cursorKeysApp_ = keypadApp_ = newLineMode_ = originMode_ = false;
    mouseMode_ = 0;
    charsets_[0] = charsets_[1] = 'B';
    shift_ = 0;
    // No region block is pushed for this: the window's clear further down resets its region too,
    // so both sides agree again.
    regionTop_ = regionBottom_ = 0;
    sgr_ = Rendition{};
    saved_ = Saved{};
    sgrPending_ = false;
    Push(EMULATION_ATTRIBUTE, 0);
    Push(EMULATION_CLEAR_SCREEN);
    RenditionReset();
    PushColor(EMULATION_FOREGROUND, EMULATION_DEFAULT_COLOR);
    PushColor(EMULATION_BACKGROUND, EMULATION_DEFAULT_COLOR);
    // Tab stops every eight columns again.
    Push(EMULATION_CLEAR_ALL_TAB_STOPS);
    // The window sets a tab stop at the cursor, so the cursor visits columns 9, 17, 25 and so on,
    // then goes home. Going to at least 132 has stops ready when an 80-column window is later
    // widened.
    for (int col = 9; col <= std::max(columns_, 132); col += 8) {
        Push(EMULATION_CURSOR_POSITION, 1, static_cast<std::uint16_t>(col));
        Push(EMULATION_SET_TAB_STOP);
    }
    Push(EMULATION_CURSOR_POSITION, 1, 1);
}

// DECSTR: modes and rendition as at the start, the screen and the cursor
// where they are.
void XtermEmulation::SoftReset() {
    Push(EMULATION_SET_MODE, EMULATION_MODE_CURSOR_VISIBLE, 1);
    Push(EMULATION_SET_MODE, EMULATION_MODE_AUTOWRAP, 1);
    Push(EMULATION_SET_MODE, EMULATION_MODE_APPLICATION_CURSOR, 0);
    cursorKeysApp_ = keypadApp_ = originMode_ = false;
    charsets_[0] = charsets_[1] = 'B';
    shift_ = 0;
    // The region block is sent only if margins were set, since the cursor is meant to stay where
    // it is.
    if (regionTop_ || regionBottom_) {
        regionTop_ = regionBottom_ = 0;
        Push(EMULATION_SCROLL_REGION, 0, 0);
    }
    sgr_ = Rendition{};
    sgrPending_ = true;
    saved_ = Saved{};
}

// Handles an ESC sequence by its final byte f. Those with intermediates are dealt with first and
// always return, so ESC # 8 is not mistaken for the cursor restore of ESC 8.
void XtermEmulation::EscDispatch(std::uint8_t f) {
    if (intermediateCount_ > 0) {
        const std::uint8_t i0 = intermediates_[0];
        if (intermediateCount_ == 1 && (i0 == '(' || i0 == ')')) {
            // ( sets the first character set and ) the second, the one that shift_ 1 selects. Only
            // '0' and 'A' are kept as they are; any other final byte falls back to 'B'.
            charsets_[i0 == '(' ? 0 : 1] = f == '0' || f == 'A' ? f : 'B';
        } else if (intermediateCount_ == 1 && i0 == '#' && f == '8') {
            // DECALN: the screen full of E, the margins and the cursor reset.
            Push(EMULATION_FILL_SCREEN, 'E');
            regionTop_ = regionBottom_ = 0;
            Push(EMULATION_SCROLL_REGION, 0, 0);
            Push(EMULATION_CURSOR_POSITION, 1, 1);
        }
        return;
    }
    switch (f) {
    case '7':
        SaveCursor();
        break;
    case '8':
        RestoreCursor();
        break;
    case 'D': // IND
        Push(EMULATION_CURSOR_DOWN, 1, 1);
        break;
    case 'M': // RI
        Push(EMULATION_CURSOR_UP, 1, 1);
        break;
    case 'E': // NEL
        Push(EMULATION_CARRIAGE_RETURN);
        Push(EMULATION_CURSOR_DOWN, 1, 1);
        break;
    case 'H': // HTS
        Push(EMULATION_SET_TAB_STOP);
        break;
    case 'c': // RIS
        Reset();
        break;
    case '=':
        keypadApp_ = true;
        break;
    case '>':
        keypadApp_ = false;
        break;
    case 'Z': // DECID
        Send("\x1b[?62;22c");
        break;
    default:
        break;
    }
}

// Asking for the screen already shown does nothing, so a repeated 1049 cannot overwrite the saved
// cursor. The modes differ in what goes with the switch: 47 only switches, 1047 erases on leaving,
// and 1049 saves the cursor and erases on entry and restores the cursor on leaving.
void XtermEmulation::SetAlternateScreen(unsigned mode, bool on) {
    if (on == altScreen_) {
        return;
    }
    if (on) {
        // The cursor is saved while the main screen is still shown, and the erase comes after the
        // switch, so the main screen's text is kept.
        if (mode == 1049) {
            SaveCursor();
        }
        Push(EMULATION_SET_MODE, EMULATION_MODE_ALTERNATE_SCREEN, 1);
        altScreen_ = true;
        if (mode == 1049) {
            EraseWholeScreen();
        }
        return;
    }
    // The erase must come before the switch back, or it would wipe the main screen.
    if (mode == 1047) {
        EraseWholeScreen();
    }
    Push(EMULATION_SET_MODE, EMULATION_MODE_ALTERNATE_SCREEN, 0);
    altScreen_ = false;
    if (mode == 1049) {
        RestoreCursor();
    }
}

// Every cell, the cursor where it is: the part before it and the part from it.
void XtermEmulation::EraseWholeScreen() {
    // The first push sends a pending rendition, so the second needs no painting form: both halves
    // get the same background.
    PushPainting(EMULATION_ERASE_FROM_START_OF_SCREEN);
    Push(EMULATION_ERASE_TO_END_OF_SCREEN);
}

// One mode number of CSI ? h or l; CsiDispatch calls this once for each parameter, in order.
// Numbers not listed are ignored.
void XtermEmulation::SetPrivateMode(unsigned mode, bool on) {
    const auto set = [&](std::uint16_t m, std::uint16_t value) {
        Push(EMULATION_SET_MODE, m, value);
    };
    switch (mode) {
    case 1:
        cursorKeysApp_ = on;
        set(EMULATION_MODE_APPLICATION_CURSOR, on);
        break;
    case 3: // DECCOLM: the window clears, resets the region and homes
        Push(EMULATION_SET_COLUMNS, on ? 132 : 80);
        regionTop_ = regionBottom_ = 0;
        break;
    case 5:
        set(EMULATION_MODE_REVERSE_SCREEN, on);
        break;
    case 6:
        originMode_ = on;
        CursorHome();
        break;
    case 7:
        set(EMULATION_MODE_AUTOWRAP, on);
        break;
    case 25:
        set(EMULATION_MODE_CURSOR_VISIBLE, on);
        break;
    case 47:
    case 1047:
    case 1049:
        SetAlternateScreen(mode, on);
        break;
    case 1000:
    case 1002:
    case 1003:
        // One tracking at a time; turning any of them off ends tracking.
        if (on || mouseMode_ != 0) {
            mouseMode_ = on ? mode : 0;
            set(EMULATION_MODE_MOUSE, static_cast<std::uint16_t>(mouseMode_));
        }
        break;
    case 1006:
        set(EMULATION_MODE_MOUSE_SGR, on);
        break;
    case 2004:
        set(EMULATION_MODE_BRACKETED_PASTE, on);
        break;
    default:
        break;
    }
}

// Brings a cursor standing one past the last column back onto it. False means the queue must drain
// first; nothing has been pushed or cleared then, so the call can be repeated.
bool XtermEmulation::Settle() {
    if (!pastEnd_ && !afterTab_) {
        return true;
    }
    if (!QueueEmpty()) {
        return false;
    }
    pastEnd_ = afterTab_ = false;
    // The column is zero-based: on 80 columns the last is 79, and 80 is the place past it that
    // calls for one step left.
    if (CursorNow().column >= columns_) {
        Push(EMULATION_CURSOR_LEFT, 1);
    }
    return true;
}

// Runs a CSI sequence by its final byte f. False means it needs a current cursor: each such return
// comes before any push, so ResumeAfterWait can run the whole sequence again without doing
// anything twice. The parameters must stay untouched until then.
bool XtermEmulation::CsiDispatch(std::uint8_t f) {
    const auto count = [this] { return static_cast<std::uint16_t>(P(0, 1)); };
    if (intermediateCount_ > 0) {
        if (intermediateCount_ == 1 && privateMarker_ == 0) {
            if (intermediates_[0] == ' ' && f == 'q') {
                Push(EMULATION_CURSOR_STYLE, static_cast<std::uint16_t>(std::min(P(0, 0), 6)));
            } else if (intermediates_[0] == '!' && f == 'p') {
                SoftReset();
            }
        }
        return true;
    }
    if (privateMarker_ == '?') {
        if (f == 'h' || f == 'l') {
            for (int i = 0; i < std::min(paramCount_, kMaxParams); ++i) {
                SetPrivateMode(params_[i], f == 'h');
            }
            return true;
        }
        // With the ? marker, J and K are handled as the plain erases and n as a cursor report;
        // other finals stop here, so that CSI ? r or CSI ? s is not taken for the region or the
        // cursor save.
        if (f != 'J' && f != 'K' && f != 'n') {
            return true;
        }
    } else if (privateMarker_ == '>') {
        if (f == 'c' && P(0, 0) == 0) {
            Send("\x1b[>1;10;0c");
        }
        return true;
    } else if (privateMarker_ != 0) {
        return true;
    }
    // Up and down count from the last column too.
    if ((f == 'A' || f == 'B' || f == 'e') && !Settle()) {
        return false;
    }
    switch (f) {
    case 'A':
        Push(EMULATION_CURSOR_UP, count(), 0);
        break;
    case 'B':
    case 'e':
        Push(EMULATION_CURSOR_DOWN, count(), 0);
        break;
    case 'C':
    case 'a':
        // The window lets a move right end one past the last column; what
        // comes next settles it back onto the column, where an xterm stops.
        Push(EMULATION_CURSOR_RIGHT, count());
        afterTab_ = true;
        break;
    case 'D':
        // Moving left from past the end would otherwise land one column too far right: on 80
        // columns, one step from 80 gives 79 instead of 78.
        if (!Settle()) {
            return false;
        }
        Push(EMULATION_CURSOR_LEFT, count());
        break;
    case 'E': // CNL
        // No settling is needed for this and the next case: the carriage return takes the cursor
        // off the end of the line first.
        Push(EMULATION_CARRIAGE_RETURN);
        Push(EMULATION_CURSOR_DOWN, count(), 0);
        break;
    case 'F': // CPL
        Push(EMULATION_CARRIAGE_RETURN);
        Push(EMULATION_CURSOR_UP, count(), 0);
        break;
    case 'H':
    case 'f':
        Push(EMULATION_CURSOR_POSITION, OriginRow(P(0, 1)), static_cast<std::uint16_t>(P(1, 1)));
        break;
    case 'I': // CHT
        // The count is capped at the number of columns, as more tabs than that cannot take the
        // cursor further; a huge parameter then does not flood the queue.
        for (int k = std::min(P(0, 1), columns_); k > 0; --k) {
            Push(EMULATION_TAB);
        }
        break;
    case 'G': // CHA
    case '`': // HPA
    case 'd': // VPA
    case 'n': // DSR
    case 'J':
        // All forms of J end here except the clear of the main screen, which goes on to the part
        // below that needs the cursor, along with G, `, d and the cursor report.
        if (f == 'J' && (P(0, 0) != 2 || altScreen_)) {
            switch (P(0, 0)) {
            case 0:
                PushPainting(EMULATION_ERASE_TO_END_OF_SCREEN);
                break;
            case 1: // up to the cursor cell and the cell itself
                PushPainting(EMULATION_ERASE_FROM_START_OF_SCREEN);
                Push(EMULATION_ERASE_CHARACTERS, 1);
                break;
            case 2: // the alternate screen has no scroll-back to fill
                EraseWholeScreen();
                break;
            case 3:
                if (!altScreen_) {
                    Push(EMULATION_CLEAR_SCROLLBACK);
                }
                break;
            default:
                break;
            }
            break;
        }
        if (f == 'n' && P(0, 0) != 6) {
            if (P(0, 0) == 5 && privateMarker_ == 0) {
                Send("\x1b[0n");
            }
            break;
        }
        if (!QueueEmpty()) {
            return false; // wait until the cursor is current
        }
        {
            const EmulationCursor c = CursorNow();
            int row = c.row + 1;
            // Past the last character of a line the window keeps the cursor
            // one beyond the last column until the next character wraps; the
            // host is told the last column, as a VT100 does.
            const int col = std::min(c.column + 1, columns_);
            char reply[40];
            if (f == 'n') {
                // The report must count as OriginRow does, the other way round: with the region's
                // top at 5, window row 7 is reported as 3. A cursor above the region is reported
                // as row 1.
                if (originMode_ && regionTop_ > 1) {
                    row = std::max(1, row - (regionTop_ - 1));
                }
                std::snprintf(reply, sizeof reply,
                              privateMarker_ ? "\x1b[?%d;%d;1R" : "\x1b[%d;%dR", row, col);
                Send(reply);
            } else if (f == 'd') {
                // Only the row changes, but the window takes both together, so the present column
                // is sent along.
                Push(EMULATION_CURSOR_POSITION, OriginRow(P(0, 1)),
                     static_cast<std::uint16_t>(col));
            } else if (f == 'J') {
                // ED 2: the screen goes to the scroll-back; what the clear
                // resets besides (region, colours, cursor) is put back. Its
                // blanks take the background of now.
                PushPainting(EMULATION_CLEAR_SCREEN);
                if (regionTop_ || regionBottom_) {
                    Push(EMULATION_SCROLL_REGION, static_cast<std::uint16_t>(regionTop_),
                         static_cast<std::uint16_t>(regionBottom_));
                }
                // The clear has dropped the window's colours, so the record of what was sent is
                // cleared before the rendition goes out again; otherwise it could pass for
                // unchanged.
                RenditionColorsCleared();
                EmitSgrState();
                Push(EMULATION_CURSOR_POSITION, static_cast<std::uint16_t>(row),
                     static_cast<std::uint16_t>(col));
            } else {
                // The row was read from the window and is already absolute, so it must not go
                // through OriginRow, which would add the region's top a second time.
                Push(EMULATION_CURSOR_POSITION, static_cast<std::uint16_t>(row), count());
            }
        }
        break;
    case 'K':
        switch (P(0, 0)) {
        case 0:
            PushPainting(EMULATION_ERASE_TO_END_OF_LINE);
            break;
        case 1:
            // As with J, the window's erase stops short of the cursor's cell, so that cell is
            // erased by a block of its own.
            PushPainting(EMULATION_ERASE_TO_CURSOR);
            Push(EMULATION_ERASE_CHARACTERS, 1);
            break;
        case 2:
            PushPainting(EMULATION_ERASE_LINE);
            break;
        default:
            break;
        }
        break;
    case 'L':
        PushPainting(EMULATION_INSERT_LINES, count());
        break;
    case 'M':
        PushPainting(EMULATION_DELETE_LINES, count());
        break;
    case '@':
        PushPainting(EMULATION_INSERT_CHARACTERS, count());
        break;
    case 'P':
        PushPainting(EMULATION_DELETE_CHARACTERS, count());
        break;
    case 'X':
        PushPainting(EMULATION_ERASE_CHARACTERS, count());
        break;
    case 'S':
        PushPainting(EMULATION_SCROLL_UP, count());
        break;
    case 'T':
        if (paramCount_ <= 1) { // with more it starts mouse highlighting
            PushPainting(EMULATION_SCROLL_DOWN, count());
        }
        break;
    case 'b': { // REP
        // PushText does not look at the rendition, so a pending change must go out first or the
        // repeats would show the old colours.
        if (sgrPending_) {
            EmitSgrState();
        }
        std::uint8_t run[256];
        // The buffer holds whole copies only: a three-byte character fits 85 times, in 255 bytes,
        // and 100 repeats go out as 85 and 15.
        const std::size_t per = sizeof run / lastLength_;
        for (std::size_t k = 0; k < per; ++k) {
            std::memcpy(run + k * lastLength_, last_, lastLength_);
        }
        for (std::size_t left = static_cast<std::size_t>(P(0, 1)); left > 0;) {
            const std::size_t k = std::min(left, per);
            PushText(EMULATION_UNICODE_TEXT, reinterpret_cast<const char*>(run), k * lastLength_);
            left -= k;
        }
        break;
    }
    case 'r': {
        const int top = P(0, 1);
        const int bottom = P(1, rows_);
        if (top >= bottom) {
            break; // not a region: ignored
        }
        // No margins, or two zeros, means the whole screen. It is kept as 0,0 and not as row
        // numbers, so it still fits after a change of rows_.
        if (paramCount_ == 0 || (P(0, 0) == 0 && P(1, 0) == 0)) {
            regionTop_ = regionBottom_ = 0;
        } else {
            regionTop_ = top;
            regionBottom_ = bottom;
        }
        Push(EMULATION_SCROLL_REGION, static_cast<std::uint16_t>(regionTop_),
             static_cast<std::uint16_t>(regionBottom_));
        CursorHome();
        break;
    }
    case 's':
        SaveCursor();
        break;
    case 'u':
        RestoreCursor();
        break;
    case 'g':
        if (P(0, 0) == 0) {
            Push(EMULATION_CLEAR_TAB_STOP);
        } else if (P(0, 0) == 3) {
            Push(EMULATION_CLEAR_ALL_TAB_STOPS);
        }
        break;
    case 'm':
        Sgr();
        break;
    case 'c':
        if (P(0, 0) == 0) {
            Send("\x1b[?62;22c");
        }
        break;
    case 'h':
    case 'l':
        // Several modes may be set in one sequence. paramCount_ can be more than were stored,
        // hence the limit on the loop.
        for (int i = 0; i < std::min(paramCount_, kMaxParams); ++i) {
            if (params_[i] == 20) {
                newLineMode_ = f == 'h';
            } else if (params_[i] == 4) {
                insertMode_ = f == 'h';
            }
        }
        break;
    case 't':
        if (P(0, 0) == 18) {
            char reply[40];
            std::snprintf(reply, sizeof reply, "\x1b[8;%d;%dt", rows_, columns_);
            Send(reply);
        }
        break;
    default:
        break;
    }
    return true;
}

// --- rendition ----------------------------------------------------------------

void XtermEmulation::ExtendedColor(int& i, int n, bool foreground) {
    // Reads the colour after a 38, 48 or 58 at i and leaves i on the last parameter used, so the
    // caller's ++i moves to the next attribute. An index from 0 up is a palette colour, -1 the
    // default, and -2 means that direct holds the colour.
    int& index = foreground ? sgr_.fg : sgr_.bg;
    std::uint32_t& direct = foreground ? sgr_.fgDirect : sgr_.bgDirect;
    const auto sub = [this](int k) { return IsSub(k); };
    if (i + 1 < n && sub(i + 1)) {
        // 38:5:n, 38:2:r:g:b and 38:2:space:r:g:b, all one parameter.
        int end = i + 1;
        while (end + 1 < n && sub(end + 1)) {
            ++end;
        }
        // Counts what follows the 38: 38:5:n has 2, 38:2:r:g:b has 4, and 38:2::10:20:30 has 5,
        // the empty one being the colour space, which g + 2 steps over. Other forms change nothing
        // but are still skipped as a whole.
        const int len = end - i; // sub-parameters
        const std::uint32_t* g = params_ + i + 1;
        if (g[0] == 5 && len >= 2 && g[1] < 256) {
            index = static_cast<int>(g[1]);
        } else if (g[0] == 2 && len >= 4) {
            const std::uint32_t* c = len >= 5 ? g + 2 : g + 1;
            index = -2;
            direct = Rgb(std::min(c[0], 255u), std::min(c[1], 255u), std::min(c[2], 255u));
        }
        i = end;
        return;
    }
    // The older form with semicolons: 38;5;n uses two more parameters and 38;2;r;g;b four. An
    // index above 255 is skipped and the colour stays as it was.
    if (i + 2 < n && params_[i + 1] == 5) {
        if (params_[i + 2] < 256) {
            index = static_cast<int>(params_[i + 2]);
        }
        i += 2;
    } else if (i + 4 < n && params_[i + 1] == 2) {
        index = -2;
        direct = Rgb(std::min(params_[i + 2], 255u), std::min(params_[i + 3], 255u),
                     std::min(params_[i + 4], 255u));
        i += 4;
    } else {
        i = n; // malformed: the rest is not read
    }
}

void XtermEmulation::Sgr() {
    // CSI m without parameters means CSI 0 m, so at least one is read and the first is set to 0,
    // as the array may still hold an old value.
    const int n = std::max(1, std::min(paramCount_, kMaxParams));
    if (paramCount_ == 0) {
        params_[0] = 0;
    }
    std::uint8_t& a = sgr_.attr;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = params_[i];
        // True when the next parameter was joined with a colon. It tells 4:2, a double underline,
        // from 4;2, an underline and dim.
        const bool hasSub = i + 1 < n && (subParams_ >> (i + 1) & 1u) != 0;
        switch (v) {
        case 0:
            sgr_ = Rendition{};
            break;
        case 1:
            a |= EMULATION_ATTR_BOLD;
            break;
        case 2:
            a |= EMULATION_ATTR_DIM;
            break;
        case 3:
            a |= EMULATION_ATTR_ITALIC;
            break;
        case 4:
            // 4:0 is no underline, 4:2 a double one; the other styles are
            // drawn as one line.
            if (hasSub && params_[i + 1] == 0) {
                a &= ~EMULATION_ATTR_UNDERLINE;
            } else {
                a |= EMULATION_ATTR_UNDERLINE;
            }
            sgr_.doubleUnderline = hasSub && params_[i + 1] == 2;
            break;
        case 5:
        case 6:
            a |= EMULATION_ATTR_BLINK;
            break;
        case 7:
            a |= EMULATION_ATTR_INVERSE;
            break;
        case 8:
            a |= EMULATION_ATTR_INVISIBLE;
            break;
        case 9:
            a |= EMULATION_ATTR_STRIKE;
            break;
        case 21: // double underline
            a |= EMULATION_ATTR_UNDERLINE;
            sgr_.doubleUnderline = true;
            break;
        case 22:
            a &= ~(EMULATION_ATTR_BOLD | EMULATION_ATTR_DIM);
            break;
        case 23:
            a &= ~EMULATION_ATTR_ITALIC;
            break;
        case 24:
            a &= ~EMULATION_ATTR_UNDERLINE;
            sgr_.doubleUnderline = false;
            break;
        case 25:
            a &= ~EMULATION_ATTR_BLINK;
            break;
        case 27:
            a &= ~EMULATION_ATTR_INVERSE;
            break;
        case 28:
            a &= ~EMULATION_ATTR_INVISIBLE;
            break;
        case 29:
            a &= ~EMULATION_ATTR_STRIKE;
            break;
        case 38:
        case 48:
            // ExtendedColor has already moved i past its own parameters, sub-parameters included,
            // so the skipping loop at the end is passed over.
            ExtendedColor(i, n, v == 38);
            continue;
        case 39:
            sgr_.fg = -1;
            break;
        case 49:
            sgr_.bg = -1;
            break;
        case 58: { // underline colour: read and not kept
            // ExtendedColor always writes to a colour of sgr_, so the foreground is put aside and
            // brought back; the call serves only to move i past the parameters. Without it, the 5
            // in 58;5;1 would be read as blink and the 1 as bold.
            int skip = sgr_.fg;
            std::uint32_t d = sgr_.fgDirect;
            ExtendedColor(i, n, true);
            sgr_.fg = skip;
            sgr_.fgDirect = d;
            continue;
        }
        default:
            if (v >= 30 && v <= 37) {
                sgr_.fg = static_cast<int>(v - 30);
            } else if (v >= 40 && v <= 47) {
                sgr_.bg = static_cast<int>(v - 40);
            } else if (v >= 90 && v <= 97) {
                sgr_.fg = static_cast<int>(v - 90 + 8);
            } else if (v >= 100 && v <= 107) {
                sgr_.bg = static_cast<int>(v - 100 + 8);
            }
            break;
        }
        // Sub-parameters of anything else are skipped.
        while (i + 1 < n && (subParams_ >> (i + 1) & 1u) != 0) {
            ++i;
        }
    }
    // Given to the window only when something is drawn with it.
    sgrPending_ = true;
}

// Sends the rendition collected by Sgr, turning colour indexes into RGB values; -1 leaves the
// window's default colour. Clearing sgrPending_ marks it as sent.
void XtermEmulation::EmitSgrState() {
    sgrPending_ = false;
    const std::uint8_t attr = sgr_.attr;
    std::uint32_t fg = EMULATION_DEFAULT_COLOR;
    if (sgr_.fg >= 0) {
        // Bold also brightens the eight basic colours, as xterm users expect.
        const bool bright = sgr_.fg < 8 && (attr & EMULATION_ATTR_BOLD) != 0;
        fg = PaletteColor(static_cast<unsigned>(bright ? sgr_.fg + 8 : sgr_.fg));
    } else if (sgr_.fg == -2) {
        fg = sgr_.fgDirect;
    }
    std::uint32_t bg = EMULATION_DEFAULT_COLOR;
    if (sgr_.bg >= 0) {
        bg = PaletteColor(static_cast<unsigned>(sgr_.bg));
    } else if (sgr_.bg == -2) {
        bg = sgr_.bgDirect;
    }
    EmitRendition(attr, fg, bg);
    const std::uint16_t underline = sgr_.doubleUnderline ? 2 : 1;
    // The underline style has a block of its own, pushed only when it differs from the last one
    // sent. The style alone draws nothing; the underline attribute does.
    if (underline != emittedUnderline_) {
        Push(EMULATION_UNDERLINE_STYLE, underline);
        emittedUnderline_ = underline;
    }
}

} // namespace xterm
