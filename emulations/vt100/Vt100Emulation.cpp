/*
 * Turns host bytes into blocks for the window, and key messages into bytes for the host. The
 * parser calls Text, Execute, EscDispatch, CsiDispatch and Sgr; these change the terminal's state
 * and queue blocks through Emit, PrintRun and PrintCode, so replies to the host travel in the same
 * queue, in order with the drawing. Colours and attributes are only noted in Sgr and become blocks
 * when something is drawn. The cursor is read through a pointer and is current only once the
 * queued blocks have been applied, so code that needs it must find the queue empty or ask the
 * parser to wait. Modes set by the host, such as cursorKeysApp_, keypadApp_ and newLineMode_, also
 * decide what KeyDown and MapKey send.
 */
#include "Vt100Emulation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vt100 {

namespace {

using emulations::Rgb;

// The PC palette ANSI pictures were drawn for; 8..15 are the bright variants.
constexpr std::uint32_t kPalette[16] = {
    Rgb(0, 0, 0),     Rgb(170, 0, 0),    Rgb(0, 170, 0),    Rgb(170, 85, 0),
    Rgb(0, 0, 170),   Rgb(170, 0, 170),  Rgb(0, 170, 170),  Rgb(170, 170, 170),
    Rgb(85, 85, 85),  Rgb(255, 85, 85),  Rgb(85, 255, 85),  Rgb(255, 255, 85),
    Rgb(85, 85, 255), Rgb(255, 85, 255), Rgb(85, 255, 255), Rgb(255, 255, 255),
};

// Binds the shared lookup to this module's palette. Index 196, for example, becomes 180 after the
// sixteen basic colours are taken off; 180 / 36 is 5 and the other two levels are 0, which gives
// Rgb(255, 0, 0).
std::uint32_t Color256(unsigned n) {
    return emulations::Color256(n, kPalette);
}

// DEC special graphics for bytes 0x5F..0x7E: blank, diamond, checker board,
// the control pictures HT FF CR LF, degree, plus-minus, NL, VT, the line
// drawing corners, crossing and lines (scan lines 1, 3, 5, 7, 9), tees,
// vertical bar, less or equal, greater or equal, pi, not equal, pound and
// the centred dot.
constexpr char16_t kLineGraphics[] = {
    0x0020, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};
// Print indexes the table with c - 0x5F after checking only the byte's range, so the table must
// hold exactly one entry for each of those 32 bytes.
static_assert(sizeof kLineGraphics / sizeof kLineGraphics[0] == 0x7E - 0x5F + 1);

constexpr char32_t kPound = 0x00A3;

} // namespace

// The position counts from 0, so callers add 1 before they put it in a block or a reply. Without a
// cursor pointer it reads as the top left corner. While blocks are pending the value is stale.
EmulationCursor Vt100Emulation::CursorNow() const {
    return cursor_ ? *cursor_ : EmulationCursor{0, 0};
}

// --- output queue ---------------------------------------------------------

void Vt100Emulation::Emit(std::uint16_t kind, std::uint16_t a, std::uint16_t b) {
    // Blocks that paint with the current colours and attribute get them first.
    if (sgrPending_ && (kind == EMULATION_DESTRUCTIVE_BACKSPACE ||
                        (kind >= EMULATION_ERASE_TO_END_OF_LINE &&
                         kind <= EMULATION_ERASE_FROM_START_OF_SCREEN))) {
        EmitSgrState();
    }
    // Push also closes the open text block, so text printed later starts a new block behind this
    // one instead of growing one ahead of it.
    Push(kind, a, b);
}

// The low 16 bits travel as the first argument and the high bits as the second: Rgb(170, 85, 0) is
// 0x0055AA, so the arguments are 0x55AA and 0.
void Vt100Emulation::EmitColor(std::uint16_t kind, std::uint32_t color) {
    PushColor(kind, color);
}

// Queues bytes of a known length in blocks of at most EMULATION_BLOCK_TEXT_MAX; a length of 0
// queues nothing. It doesn't give the pending rendition, so a caller that draws must do that
// first, as PrintRun does.
void Vt100Emulation::EmitText(std::uint16_t kind, const char* bytes, std::size_t n) {
    while (n > 0) {
        const std::size_t chunk = std::min<std::size_t>(n, EMULATION_BLOCK_TEXT_MAX);
        std::uint8_t* w = Room(4 + chunk);
        Put16(w, kind);
        Put16(w + 2, static_cast<std::uint16_t>(chunk));
        std::memcpy(w + 4, bytes, chunk);
        // size_ is still the offset of this block's head here, so it has to be read before it
        // grows. Other kinds close the run, or printed text could be appended to a reply meant for
        // the host.
        lastText_ = kind == EMULATION_TEXT ? size_ : kNoText; // a text run may grow it
        size_ += 4 + chunk;
        ++pending_;
        bytes += chunk;
        n -= chunk;
    }
}

// Queues bytes untranslated as EMULATION_TEXT. It also leaves what REP needs: the last byte, and a
// lastCode_ of 0 to say that the last thing printed was a byte and not a code point.
void Vt100Emulation::PrintRun(const std::uint8_t* p, std::size_t n) {
    if (n == 0) {
        return;
    }
    lastPrinted_ = p[n - 1];
    lastCode_ = 0;
    pastEnd_ = PastEnd::AfterText;
    // This comes before the look at lastText_, because a rendition block closes the open text
    // block. When the rendition turns out unchanged no block is queued and the run goes on
    // growing.
    if (sgrPending_) {
        EmitSgrState();
    }
    // Runs of text grow the last text block while it has room.
    if (lastText_ != kNoText && Get16(queue_.get() + lastText_) == EMULATION_TEXT) {
        std::uint8_t* head = queue_.get() + lastText_;
        const std::uint16_t count = Get16(head + 2);
        // With room for 10 bytes and a run of 25, 10 go to the open block and the remaining 15
        // start a new one. A full block gives k = 0 and is left alone.
        const std::size_t k = std::min<std::size_t>(EMULATION_BLOCK_TEXT_MAX - count, n);
        if (k > 0) {
            std::uint8_t* w = Room(k);
            head = queue_.get() + lastText_; // Room may have moved the queue
            std::memcpy(w, p, k);
            size_ += k;
            Put16(head + 2, static_cast<std::uint16_t>(count + k));
            p += k;
            n -= k;
        }
    }
    // The usual short run gets its block directly; a run above the limit is left to EmitText to
    // split. Both leave lastText_ at the last block, so the next run can grow it.
    if (n > 0 && n <= EMULATION_BLOCK_TEXT_MAX) {
        std::uint8_t* w = Room(4 + n);
        PutHead(w, EMULATION_TEXT, static_cast<std::uint16_t>(n));
        CopyBytes(w + 4, p, n);
        lastText_ = size_;
        size_ += 4 + n;
        ++pending_;
    } else if (n > 0) {
        EmitText(EMULATION_TEXT, reinterpret_cast<const char*>(p), n);
    }
}

// Queues one code point as UTF-8 in an EMULATION_UNICODE_TEXT block, whatever encoding the host
// uses. The line drawing code 0x2500, for instance, becomes E2 94 80. No check is made here: Print
// replaces surrogates and values above 0x10FFFF before it calls.
void Vt100Emulation::PrintCode(char32_t c) {
    if (sgrPending_) {
        EmitSgrState();
    }
    lastCode_ = c;
    pastEnd_ = PastEnd::AfterText;
    std::uint8_t u[4];
    std::size_t n = 0;
    if (c < 0x80) {
        u[n++] = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        u[n++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        u[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        u[n++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        u[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        u[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
        u[n++] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        u[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        u[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        u[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    // Whole characters only: a block that has no room for this one ends.
    if (lastText_ != kNoText && Get16(queue_.get() + lastText_) == EMULATION_UNICODE_TEXT) {
        const std::uint16_t count = Get16(queue_.get() + lastText_ + 2);
        if (count + n <= EMULATION_BLOCK_TEXT_MAX) {
            std::uint8_t* w = Room(n);
            std::memcpy(w, u, n);
            size_ += n;
            // The head's address is worked out anew from the offset, since Room may have replaced
            // the buffer.
            Put16(queue_.get() + lastText_ + 2, static_cast<std::uint16_t>(count + n));
            return;
        }
    }
    std::uint8_t* w = Room(4 + n);
    Put16(w, EMULATION_UNICODE_TEXT);
    Put16(w + 2, static_cast<std::uint16_t>(n));
    std::memcpy(w + 4, u, n);
    lastText_ = size_;
    size_ += 4 + n;
    ++pending_;
}

// Handles one byte, keeping an unfinished UTF-8 character in members, so a character may be split
// between two calls of Feed. Bytes from 0x80 on depend on hostText_ alone; the designated
// character set applies to the lower ones.
void Vt100Emulation::Print(std::uint8_t c) {
    if (c >= 0x80) {
        if (hostText_ == HostText::Latin1) {
            PrintCode(c);
            return;
        }
        if (hostText_ == HostText::Bytes) {
            PrintRun(&c, 1);
            return;
        }
        // Each continuation byte adds six bits. E2 82 AC starts with code 2 and two bytes to come,
        // then gives 0x82 and finally 0x20AC, which is printed when the count reaches 0.
        if (utf8Need_ > 0 && (c & 0xC0) == 0x80) {
            utf8Code_ = (utf8Code_ << 6) | (c & 0x3F);
            if (--utf8Need_ == 0) {
                // utf8Min_ is the smallest value that needs this length, which catches overlong
                // forms: E0 80 AF decodes to 0x2F, below 0x800, and prints as the replacement
                // character.
                const bool bad = utf8Code_ < utf8Min_ || utf8Code_ > 0x10FFFF ||
                                 (utf8Code_ >= 0xD800 && utf8Code_ <= 0xDFFF);
                PrintCode(bad ? 0xFFFD : utf8Code_);
            }
            return;
        }
        EndUtf8();
        // C0 and C1 could only begin overlong forms and F5 upwards only values above 0x10FFFF, so
        // they aren't accepted as first bytes. They and stray continuation bytes print as one
        // replacement character each.
        if (c >= 0xC2 && c <= 0xDF) {
            utf8Code_ = c & 0x1F;
            utf8Need_ = 1;
            utf8Min_ = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            utf8Code_ = c & 0x0F;
            utf8Need_ = 2;
            utf8Min_ = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            utf8Code_ = c & 0x07;
            utf8Need_ = 3;
            utf8Min_ = 0x10000;
        } else {
            PrintCode(0xFFFD);
        }
        return;
    }
    EndUtf8();
    // shift_ is 0 or 1 and picks the set designated by ESC ( or ESC ).
    const std::uint8_t set = charsets_[shift_];
    if (set == '0' && c >= 0x5F && c <= 0x7E) {
        PrintCode(kLineGraphics[c - 0x5F]);
    } else if (set == 'A' && c == '#') {
        PrintCode(kPound);
    } else {
        PrintRun(&c, 1);
    }
}

void Vt100Emulation::SetCharacterSet(const char* name) {
    // A null name is compared as an empty string. A name that is neither the UTF-8 nor the Latin-1
    // one selects HostText::Bytes, where high bytes pass through undecoded.
    const std::string n = name ? name : "";
    EndUtf8();
    hostText_ = n == EMULATION_CHARSET_UTF8     ? HostText::Utf8
                : n == EMULATION_CHARSET_LATIN1 ? HostText::Latin1
                                                : HostText::Bytes;
}

// A dimension of 0 or less keeps the earlier value, each on its own. cols_ decides when
// SettleColumn finds the cursor past the end, and rows_ bounds the margins that CSI r accepts.
void Vt100Emulation::SetScreenSize(int columns, int rows) {
    if (columns > 0) {
        cols_ = columns;
    }
    if (rows > 0) {
        rows_ = rows;
    }
}

// Turns a row given by the host, counted from 1, into a row of the screen. In origin mode with
// margins 5 and 20, row 3 becomes 7 and row 30 stops at 20. Outside origin mode the row isn't
// limited here.
std::uint16_t Vt100Emulation::AbsoluteRow(int n) const {
    if (!originMode_) {
        return static_cast<std::uint16_t>(n);
    }
    return static_cast<std::uint16_t>(std::min(MarginTop() + n - 1, MarginBottom()));
}

// Keeps this side's half of DECSC; the cursor position is saved by the window through the block
// queued next to this call. There is one slot, so a second save replaces the first. A field added
// here must be added to RestoreState as well.
void Vt100Emulation::SaveState() {
    saved_.fgIndex = fgIndex_;
    saved_.bgIndex = bgIndex_;
    saved_.fgDirect = fgDirect_;
    saved_.bgDirect = bgDirect_;
    saved_.bold = bold_;
    saved_.underline = underline_;
    saved_.blink = blink_;
    saved_.inverse = inverse_;
    saved_.italic = italic_;
    saved_.charsets[0] = charsets_[0];
    saved_.charsets[1] = charsets_[1];
    saved_.shift = shift_;
    saved_.originMode = originMode_;
}

// The slot isn't emptied, so a later ESC 8 restores the same state again. After a reset it holds
// the defaults of Saved.
void Vt100Emulation::RestoreState() {
    fgIndex_ = saved_.fgIndex;
    bgIndex_ = saved_.bgIndex;
    fgDirect_ = saved_.fgDirect;
    bgDirect_ = saved_.bgDirect;
    bold_ = saved_.bold;
    underline_ = saved_.underline;
    blink_ = saved_.blink;
    inverse_ = saved_.inverse;
    italic_ = saved_.italic;
    charsets_[0] = saved_.charsets[0];
    charsets_[1] = saved_.charsets[1];
    shift_ = saved_.shift;
    originMode_ = saved_.originMode;
    // Given again, whole, before the next thing drawn.
    sgrPending_ = true;
}

// --- parser ---------------------------------------------------------------

bool Vt100Emulation::SettleColumn() {
    // Brings a cursor standing past the last column back onto it, so that moves and erases count
    // from a real cell. False means that the queue must run empty first and that nothing was
    // changed, so the caller can simply try again.
    if (pastEnd_ == PastEnd::No) {
        return true;
    }
    if (!QueueEmpty()) {
        return false;
    }
    // Cleared before the block is queued: a repeated call then returns true at once and doesn't
    // move the cursor left a second time.
    pastEnd_ = PastEnd::No;
    // Columns count from 0, so on 80 columns the last cell is 79. A cursor at 80 gets one step
    // left.
    if (CursorNow().column >= cols_) {
        Push(EMULATION_CURSOR_LEFT, 1, 0);
    }
    return true;
}

// Takes the run of text that starts at p[i], which the parser has already tested, and returns the
// index behind it. After a tab or a move to the right the column is settled first; after text it
// isn't, because the text simply carries on.
std::size_t Vt100Emulation::Text(const std::uint8_t* p, std::size_t i, std::size_t n) {
    if (pastEnd_ == PastEnd::AfterMove && !SettleColumn()) {
        WaitFor(Resume::Settle);
        return i;
    }
    // The run's end, eight bytes at a time: of each test below the lowest
    // flagged byte is exact (a borrow only runs upwards), and only it is used.
    std::size_t j = i + 1;
    // kOnes times a byte value repeats that value in all eight bytes; kHigh marks the top bit of
    // each, where the tests leave their flags.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; j + 8 <= n; j += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + j, 8);
        // The exclusive or makes a DEL byte zero, so the second test below can look for a zero
        // byte. In the first test 0x1B - 0x20 wraps to 0xFB and sets the top bit, while ~x removes
        // bytes from 0x80 on, which count as text.
        const std::uint64_t y = x ^ (0x7F * kOnes);
        const std::uint64_t control =
            ((x - 0x20 * kOnes) & ~x & kHigh) | ((y - kOnes) & ~y & kHigh);
        if (control != 0) {
            // The flag is the top bit of its byte: a control in the third byte sets bit 23, and 23
            // / 8 moves j on by 2, right onto the control.
            j += static_cast<unsigned>(__builtin_ctzll(control)) / 8;
            break;
        }
    }
    // Fewer than eight bytes are left here, and another whole load would read behind the input.
    if (j + 8 > n) {
        while (j < n && IsText(p[j])) {
            ++j;
        }
    }
    const std::uint8_t set = charsets_[shift_];
    // The run can go out untouched only when no byte in it could need decoding or another picture.
    // Otherwise each byte passes through Print.
    if (hostText_ == HostText::Bytes && utf8Need_ == 0 && (set == 'B' || set == '1')) {
        PrintRun(p + i, j - i);
    } else {
        for (std::size_t k = i; k < j; ++k) {
            Print(p[k]);
        }
    }
    return j;
}

bool Vt100Emulation::BeforeControl(std::uint8_t c) {
    // Backspace and tab start from the current column. On false the control hasn't been consumed,
    // and with Resume::Settle the parser holds it back and reads it again afterwards.
    if ((c == 0x08 || c == 0x09) && !SettleColumn()) {
        WaitFor(Resume::Settle);
        return false;
    }
    return true;
}

bool Vt100Emulation::ResumeAfterWait(Base::Resume reason, std::uint8_t byte) {
    // Runs with an empty queue, so the cursor is current. The waiting sequence still has its
    // parameters in the parser's members, since no input was parsed meanwhile, and needs just its
    // final byte to be dispatched again.
    if (reason == Resume::Sequence) {
        if (!CsiDispatch(byte)) {
            return false; // it settled the column first
        }
        state_ = Ground;
        return true;
    }
    // This can't be refused with the queue empty. The held byte is parsed again after it.
    SettleColumn();
    return true;
}

// May run in the middle of an escape sequence, so it leaves the parser's state and parameters
// alone and the sequence goes on behind the control.
void Vt100Emulation::Execute(std::uint8_t c) {
    switch (c) {
    case 0x05: // ENQ
        if (!settings_.answerback.empty()) {
            EmitText(EMULATION_SEND_TO_HOST, settings_.answerback.data(),
                     settings_.answerback.size());
        }
        break;
    case 0x08:
        Emit(EMULATION_BACKSPACE);
        break;
    case 0x09:
        Emit(EMULATION_TAB);
        // The tab may have taken the cursor to the end of the line. The flag makes the next text,
        // or a move that counts from the column, settle it first.
        pastEnd_ = PastEnd::AfterMove;
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        if (newLineMode_) {
            Emit(EMULATION_CARRIAGE_RETURN);
        }
        Emit(EMULATION_LINE_FEED);
        break;
    case 0x0D:
        // The return leaves nothing of a move to settle, so text behind it needn't wait for the
        // cursor. AfterText is kept.
        if (pastEnd_ == PastEnd::AfterMove) {
            pastEnd_ = PastEnd::No;
        }
        Emit(EMULATION_CARRIAGE_RETURN);
        if (settings_.crMovesDown) {
            Emit(EMULATION_LINE_FEED);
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

void Vt100Emulation::Reset() {
    // Clears this side's state and queues blocks that bring the window to the same defaults. With
    // sgrPending_ off, no older rendition is given between them.
    sgrPending_ = false;
    cursorKeysApp_ = false;
    keypadApp_ = false;
    newLineMode_ = false;
    charsets_[0] = charsets_[1] = 'B';
    shift_ = 0;
    originMode_ = false;
    saved_ = Saved{};
    regionTop_ = regionBottom_ = 0;
    fgIndex_ = bgIndex_ = -1;
    bold_ = underline_ = blink_ = inverse_ = italic_ = false;
    Emit(EMULATION_ATTRIBUTE, 0);
    Emit(EMULATION_SET_MODE, EMULATION_MODE_AUTOWRAP, 1);
    Emit(EMULATION_SET_MODE, EMULATION_MODE_REVERSE_SCREEN, 0);
    Emit(EMULATION_SET_MODE, EMULATION_MODE_CURSOR_VISIBLE, 1);
    Emit(EMULATION_CLEAR_SCREEN);
    RenditionReset();
    EmitColor(EMULATION_FOREGROUND, EMULATION_DEFAULT_COLOR);
    EmitColor(EMULATION_BACKGROUND, EMULATION_DEFAULT_COLOR);
    // Tab stops every eight columns again.
    Emit(EMULATION_CLEAR_ALL_TAB_STOPS);
    // Stops go to columns 1, 9, 17 and so on up to 129, enough for 132 columns. A stop is set
    // where the cursor stands, so each needs a move first, and the cursor is sent home after the
    // loop.
    for (int col = 1; col <= 132; col += 8) {
        Emit(EMULATION_CURSOR_POSITION, 1, static_cast<std::uint16_t>(col));
        Emit(EMULATION_SET_TAB_STOP);
    }
    Emit(EMULATION_CURSOR_POSITION, 1, 1);
}

void Vt100Emulation::EscDispatch(std::uint8_t f) {
    // The parser counts intermediates beyond the two it stores, so testing for a count of exactly
    // 1 turns longer sequences away.
    if (intermediateCount_ > 0) {
        const std::uint8_t i0 = intermediates_[0];
        if (intermediateCount_ == 1 && (i0 == '(' || i0 == ')')) {
            // Without the alternate character ROM, its two sets ('1', '2') are
            // the standard characters, as is anything unknown.
            charsets_[i0 == '(' ? 0 : 1] = f == 'A' || f == '0' ? f : 'B';
        } else if (intermediateCount_ == 1 && i0 == '#' && f == '8') {
            // DECALN: the screen full of E's, the margins gone, the cursor home.
            Emit(EMULATION_FILL_SCREEN, 'E');
            // The copies here must follow the window's margins, since AbsoluteRow and the clear in
            // CSI 2 J work from them. 0 in both means no region.
            regionTop_ = regionBottom_ = 0;
            Emit(EMULATION_SCROLL_REGION, 0, 0);
            Emit(EMULATION_CURSOR_POSITION, 1, 1);
        }
        // Double-size lines (ESC # 3 to 6) and the rest: not kept.
        return;
    }
    switch (f) {
    case '7': // DECSC
        SaveState();
        Emit(EMULATION_SAVE_CURSOR);
        break;
    case '8': // DECRC
        RestoreState();
        Emit(EMULATION_RESTORE_CURSOR);
        break;
    case 'D': // IND
        // The second argument is 1 for IND, RI and NEL, whereas the plain moves of CSI A and B
        // pass 0.
        Emit(EMULATION_CURSOR_DOWN, 1, 1);
        break;
    case 'M': // RI
        Emit(EMULATION_CURSOR_UP, 1, 1);
        break;
    case 'E': // NEL
        Emit(EMULATION_CARRIAGE_RETURN);
        Emit(EMULATION_CURSOR_DOWN, 1, 1);
        break;
    case 'H': // HTS
        Emit(EMULATION_SET_TAB_STOP);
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
        Send("\x1b[?1;2c");
        break;
    default:
        break;
    }
}

// Carries out a control sequence, or returns false to have it dispatched again with the same
// parameters once the queue has run empty. A new case must therefore decide to wait before it
// queues or changes anything, or its effect would happen twice. Settling the column is the
// exception, as it doesn't repeat.
bool Vt100Emulation::CsiDispatch(std::uint8_t f) {
    if (intermediateCount_ > 0) {
        return true; // DECSCUSR and friends
    }
    const auto count = [this] { return static_cast<std::uint16_t>(P(0, 1)); };
    // These finals move from, erase at, report or keep the current column. G and ` replace the
    // column and need just the row, so they aren't listed.
    const bool countsFromColumn = f == 'A' || f == 'B' || f == 'C' || f == 'D' || f == 'K' ||
                                  f == 'J' || f == 'n' || f == 'd';
    if (privateMarker_ == 0 && countsFromColumn && !SettleColumn()) {
        return false; // the cursor may be past the end: settled once it is current
    }
    if (privateMarker_ == '?') {
        if (f == 'h' || f == 'l') {
            const bool on = f == 'h';
            // One sequence may switch several modes: CSI ? 7 ; 25 h turns on both. paramCount_ can
            // exceed the parameters stored, hence the limit.
            for (int i = 0; i < std::min(paramCount_, MaxParams); ++i) {
                switch (params_[i]) {
                case 1: // DECCKM
                    cursorKeysApp_ = on;
                    Emit(EMULATION_SET_MODE, EMULATION_MODE_APPLICATION_CURSOR, on);
                    break;
                case 3: // DECCOLM: the window clears, drops the margins and homes
                    regionTop_ = regionBottom_ = 0;
                    Emit(EMULATION_SET_COLUMNS, on ? 132 : 80);
                    // Taken as granted until the window tells its size.
                    cols_ = on ? 132 : 80;
                    break;
                case 5: // DECSCNM
                    Emit(EMULATION_SET_MODE, EMULATION_MODE_REVERSE_SCREEN, on);
                    break;
                case 6: // DECOM: home is the top margin while on
                    originMode_ = on;
                    // The mode is set first, so home is worked out under the new one: with a top
                    // margin of 5, switching on goes to row 5 and switching off to row 1.
                    Emit(EMULATION_CURSOR_POSITION, AbsoluteRow(1), 1);
                    break;
                case 7: // DECAWM
                    Emit(EMULATION_SET_MODE, EMULATION_MODE_AUTOWRAP, on);
                    break;
                case 25: // DECTCEM
                    Emit(EMULATION_SET_MODE, EMULATION_MODE_CURSOR_VISIBLE, on);
                    break;
                default:
                    break;
                }
            }
            return true;
        }
        // CSI ? J and CSI ? K go on below and erase as their forms without a marker do. Other
        // sequences with ? end here, and those with another marker are ignored.
        if (f != 'J' && f != 'K') {
            return true;
        }
    } else if (privateMarker_ != 0) {
        return true;
    }
    switch (f) {
    case 'A':
        Emit(EMULATION_CURSOR_UP, count(), 0);
        break;
    case 'B':
    case 'e':
        Emit(EMULATION_CURSOR_DOWN, count(), 0);
        break;
    case 'C':
    case 'a':
        Emit(EMULATION_CURSOR_RIGHT, count());
        // The move may end past the last column, which is known only after the window has applied
        // it.
        pastEnd_ = PastEnd::AfterMove;
        break;
    case 'D':
        Emit(EMULATION_CURSOR_LEFT, count());
        break;
    case 'E': // CNL
        Emit(EMULATION_CARRIAGE_RETURN);
        Emit(EMULATION_CURSOR_DOWN, count(), 0);
        break;
    case 'F': // CPL
        Emit(EMULATION_CARRIAGE_RETURN);
        Emit(EMULATION_CURSOR_UP, count(), 0);
        break;
    case 'H':
    case 'f':
        Emit(EMULATION_CURSOR_POSITION, AbsoluteRow(P(0, 1)), static_cast<std::uint16_t>(P(1, 1)));
        // The position is given outright, so text that follows needn't wait for the cursor.
        pastEnd_ = PastEnd::No;
        break;
    case 'G': // CHA
    case '`': // HPA
    case 'd': // VPA
    case 'n': // DSR
    case 'J':
        // J with 2 alone goes on to the part that reads the cursor; the other erases are complete
        // here and don't have to wait.
        if (f == 'J' && P(0, 0) != 2) {
            if (P(0, 0) > 2) {
                // ED 3 and beyond: nothing here, but what is pending of the
                // rendition is given as an erase would.
                if (sgrPending_) {
                    EmitSgrState();
                }
                break;
            }
            Emit(P(0, 0) == 1 ? EMULATION_ERASE_FROM_START_OF_SCREEN
                              : EMULATION_ERASE_TO_END_OF_SCREEN);
            if (P(0, 0) == 1) {
                Emit(EMULATION_ERASE_CHARACTERS, 1); // the cursor's cell too
            }
            break;
        }
        if (f == 'n' && P(0, 0) != 6) {
            if (P(0, 0) == 5) {
                Send("\x1b[0n");
            }
            break;
        }
        // Settling may itself have queued a block, so a report can wait twice. On 80 columns with
        // the cursor at 80, CSI 6 n first waits for the text, then queues one step left and waits
        // for that, and finally reads 79 and answers column 80.
        if (!QueueEmpty()) {
            return false; // wait until the cursor is current
        }
        {
            const EmulationCursor c = CursorNow();
            const int row = c.row + 1;
            const int col = c.column + 1;
            if (f == 'n') {
                // In origin mode the row counts from the top margin.
                char reply[32];
                // With a top margin of 5, screen row 7 is reported as 3. A cursor above the margin
                // is reported as row 1.
                std::snprintf(reply, sizeof reply, "\x1b[%d;%dR",
                              originMode_ ? std::max(row - MarginTop() + 1, 1) : row, col);
                Send(reply);
            } else if (f == 'd') {
                Emit(EMULATION_CURSOR_POSITION, AbsoluteRow(count()),
                     static_cast<std::uint16_t>(col));
            } else if (f == 'J') {
                // ED 2: the screen goes to the scroll-back; what the clear
                // resets besides (region, colours, cursor) is put back.
                Emit(EMULATION_CLEAR_SCREEN);
                if (regionTop_ || regionBottom_) {
                    Emit(EMULATION_SCROLL_REGION, static_cast<std::uint16_t>(regionTop_),
                         static_cast<std::uint16_t>(regionBottom_));
                }
                // Without this EmitRendition would take the window's colours as unchanged and give
                // no colour blocks, and drawing would go on in the defaults.
                RenditionColorsCleared();
                EmitSgrState();
                Emit(EMULATION_CURSOR_POSITION, static_cast<std::uint16_t>(row),
                     static_cast<std::uint16_t>(col));
            } else {
                // Left for G and `: the row is kept and the parameter is the column.
                Emit(EMULATION_CURSOR_POSITION, static_cast<std::uint16_t>(row), count());
            }
        }
        break;
    case 'K':
        switch (P(0, 0)) {
        case 0:
            Emit(EMULATION_ERASE_TO_END_OF_LINE);
            break;
        case 1:
            Emit(EMULATION_ERASE_TO_CURSOR);
            Emit(EMULATION_ERASE_CHARACTERS, 1); // the cursor's cell too
            break;
        case 2:
            Emit(EMULATION_ERASE_LINE);
            break;
        default:
            break;
        }
        break;
    case 'L':
        Emit(EMULATION_INSERT_LINES, count());
        break;
    case 'M':
        Emit(EMULATION_DELETE_LINES, count());
        break;
    case 'b': { // REP
        // A nonzero code means that PrintCode printed last. It is repeated as a code point,
        // because its UTF-8 bytes can't go through PrintRun.
        if (lastCode_ != 0) {
            const char32_t code = lastCode_;
            for (int n = std::min(P(0, 1), 65535); n > 0; --n) {
                PrintCode(code);
            }
            break;
        }
        std::uint8_t run[256];
        std::memset(run, lastPrinted_, sizeof run);
        // A count of 600 is printed as 256, 256 and 88 bytes; the last step takes n below 0 and
        // ends the loop.
        for (int n = P(0, 1); n > 0; n -= static_cast<int>(sizeof run)) {
            PrintRun(run, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof run));
        }
        break;
    }
    case 'r': {
        // Margins of less than two lines are refused, as a VT100 does.
        const int top = P(0, 1);
        // An absent bottom means the last row, and a larger one is cut to it for this test. On 24
        // rows, CSI r compares 1 with 24 and is taken, while CSI 10 ; 10 r changes nothing.
        const int bottom = std::min(P(1, rows_), rows_);
        if (top >= bottom) {
            break;
        }
        // Absent margins are stored as 0, not as the defaults used in the test, so CSI r alone
        // gives 0 and 0: no region, as after a reset.
        regionTop_ = P(0, 0);
        regionBottom_ = P(1, 0);
        Emit(EMULATION_SCROLL_REGION, static_cast<std::uint16_t>(regionTop_),
             static_cast<std::uint16_t>(regionBottom_));
        Emit(EMULATION_CURSOR_POSITION, AbsoluteRow(1), 1);
        break;
    }
    case 's':
        // Saves the cursor alone; unlike ESC 7 it leaves the rendition and character sets out.
        Emit(EMULATION_SAVE_CURSOR);
        break;
    case 'u':
        Emit(EMULATION_RESTORE_CURSOR);
        break;
    case 'g':
        if (P(0, 0) == 0) {
            Emit(EMULATION_CLEAR_TAB_STOP);
        } else if (P(0, 0) == 3) {
            Emit(EMULATION_CLEAR_ALL_TAB_STOPS);
        }
        break;
    case 'm':
        // Reached when the sequence came through the parser's table, for example split between two
        // calls of Feed. The parser's short way calls Sgr itself.
        Sgr();
        break;
    case 'c':
        if (P(0, 0) == 0) {
            Send("\x1b[?1;2c");
        }
        break;
    case 'x': // DECREQTPARM: no parity, 8 bits, 38400 baud both ways
        if (P(0, 0) <= 1) {
            Send(P(0, 0) == 0 ? "\x1b[2;1;1;128;128;1;0x" : "\x1b[3;1;1;128;128;1;0x");
        }
        break;
    case 'h':
    case 'l':
        for (int i = 0; i < std::min(paramCount_, MaxParams); ++i) {
            // Newline mode adds a carriage return to a received line feed in Execute, and a line
            // feed to the Return key in MapKey.
            if (params_[i] == 20) {
                newLineMode_ = f == 'h';
            }
        }
        break;
    default:
        break; // ICH, DCH, ECH, SU, SD and the rest: not expressible
    }
    return true;
}

void Vt100Emulation::Sgr() {
    // CSI m has no parameter, but ClearSequence left params_[0] at 0, so the minimum of one turn
    // performs the reset.
    const int n = std::max(1, std::min(paramCount_, MaxParams));
    for (int i = 0; i < n; ++i) {
        const int v = static_cast<int>(params_[i]);
        // The reset, bold and the basic colours, most of what hosts send,
        // before the table of the rest (plain compares are cheaper than its
        // jump).
        if (v == 0) {
            fgIndex_ = bgIndex_ = -1;
            bold_ = underline_ = blink_ = inverse_ = italic_ = false;
            continue;
        }
        if (v == 1) {
            bold_ = true;
            continue;
        }
        // One unsigned compare tests both ends: 29 gives -1, which wraps to a huge number and
        // fails.
        if (static_cast<unsigned>(v - 30) < 8) {
            fgIndex_ = v - 30;
            continue;
        }
        if (static_cast<unsigned>(v - 40) < 8) {
            bgIndex_ = v - 40;
            continue;
        }
        switch (v) {
        case 0:
            fgIndex_ = bgIndex_ = -1;
            bold_ = underline_ = blink_ = inverse_ = italic_ = false;
            break;
        case 1:
            bold_ = true;
            break;
        case 3:
            italic_ = true;
            break;
        case 4:
            underline_ = true;
            break;
        case 5:
        case 6:
            blink_ = true;
            break;
        case 7:
            inverse_ = true;
            break;
        case 21:
        case 22:
            bold_ = false;
            break;
        case 23:
            italic_ = false;
            break;
        case 24:
            underline_ = false;
            break;
        case 25:
            blink_ = false;
            break;
        case 27:
            inverse_ = false;
            break;
        case 38:
        case 48: {
            // Extended colours: 5;n from the 256 table, 2;r;g;b direct.
            int& index = v == 38 ? fgIndex_ : bgIndex_;
            // An index from 0 to 15 is a palette entry, -1 the default colour, and -2 says that
            // the colour stands in the direct member. Since 38;5;1 is stored as -2, bold doesn't
            // brighten it as it does 31.
            std::uint32_t& direct = v == 38 ? fgDirect_ : bgDirect_;
            if (i + 2 < n && params_[i + 1] == 5) {
                index = -2;
                direct = Color256(params_[i + 2]);
                // Steps over the values used: in 1;38;5;196;4 the 38 is at index 1, i becomes 3,
                // and the loop goes on with the 4 at index 4.
                i += 2;
            } else if (i + 4 < n && params_[i + 1] == 2) {
                index = -2;
                // Parameters reach 65535, and anything above 255 would spill into the neighbouring
                // colour's bits.
                direct = Rgb(std::min(params_[i + 2], 255u), std::min(params_[i + 3], 255u),
                             std::min(params_[i + 4], 255u));
                i += 4;
            } else {
                i = n; // malformed: drop the rest
            }
            break;
        }
        case 39:
            fgIndex_ = -1;
            break;
        case 49:
            bgIndex_ = -1;
            break;
        default:
            if (v >= 30 && v <= 37) {
                fgIndex_ = v - 30;
            } else if (v >= 40 && v <= 47) {
                bgIndex_ = v - 40;
            } else if (v >= 90 && v <= 97) {
                // The bright colours follow the basic eight in the palette, so 91 becomes index 9.
                fgIndex_ = v - 90 + 8;
            } else if (v >= 100 && v <= 107) {
                bgIndex_ = v - 100 + 8;
            }
            break;
        }
    }
    // Given to the window only when something is drawn with it: a run of
    // changes with nothing drawn in between costs no blocks.
    sgrPending_ = true;
}

// Works out one attribute byte and two colours from the flags and indexes, then lets EmitRendition
// queue what differs from the window's. Changes that cancel out before anything is drawn therefore
// cost no block.
void Vt100Emulation::EmitSgrState() {
    sgrPending_ = false;
    std::uint32_t fg = EMULATION_DEFAULT_COLOR;
    if (fgIndex_ >= 0) {
        // Bold lifts the basic eight to their bright variants: red, index 1, becomes 9, Rgb(255,
        // 85, 85). Indexes from 8 on are bright already and stay.
        fg = kPalette[fgIndex_ < 8 && bold_ ? fgIndex_ + 8 : fgIndex_];
    } else if (fgIndex_ == -2) {
        fg = fgDirect_;
    }
    std::uint32_t bg = EMULATION_DEFAULT_COLOR;
    if (bgIndex_ >= 0) {
        // Blink is shown as a bright background, which is why the attribute byte below has no bit
        // for it.
        bg = kPalette[bgIndex_ < 8 && blink_ ? bgIndex_ + 8 : bgIndex_];
    } else if (bgIndex_ == -2) {
        bg = bgDirect_;
    } else if (blink_) {
        bg = kPalette[8]; // blink on the default background: a visible grey
    }
    const std::uint8_t attr = static_cast<std::uint8_t>(
        (underline_ ? EMULATION_ATTR_UNDERLINE : 0) | (bold_ ? EMULATION_ATTR_BOLD : 0) |
        (italic_ ? EMULATION_ATTR_ITALIC : 0) | (inverse_ ? EMULATION_ATTR_INVERSE : 0));
    EmitRendition(attr, fg, bg);
}

// --- keys -----------------------------------------------------------------

std::uint16_t Vt100Emulation::KeyDown(EmulationMessage& m) {
    // Returns 1 after sending a sequence and 0 when this key isn't handled here. The flag is
    // cleared first, so a character that never came for an earlier key can't make MapKey drop this
    // key's.
    swallowChar_ = false;
    if (m.message != EMULATION_WM_KEYDOWN) {
        return 0;
    }
    const bool extended = (m.lParam & EMULATION_KEY_EXTENDED) != 0;
    const char* seq = nullptr;
    // ESC, O, a place for the final byte and the closing zero. The cases below fill in just the
    // bytes that differ.
    char buf[4] = {0x1b, 'O', 0, 0};
    bool typesChar = false;
    switch (m.wParam) {
    case 38: // Up, Down, Right, Left
    case 40:
    case 39:
    case 37: {
        // Indexed by key code from 37: left, up, right, down. Up in application mode sends ESC O
        // A, otherwise ESC [ A.
        static constexpr char finals[] = {'D', 'A', 'C', 'B'};
        buf[1] = cursorKeysApp_ ? 'O' : '[';
        buf[2] = finals[m.wParam - 37];
        seq = buf;
        break;
    }
    case 36:
        seq = "\x1b[1~";
        break; // Home
    case 45:
        seq = "\x1b[2~";
        break; // Insert
    case 46:
        seq = "\x1b[3~";
        break; // Delete
    case 35:
        seq = "\x1b[4~";
        break; // End
    case 33:
        seq = "\x1b[5~";
        break; // Page Up
    case 34:
        seq = "\x1b[6~";
        break; // Page Down
    case 112:
    case 113:
    case 114:
    case 115: // F1..F4 are PF1..PF4
        buf[2] = static_cast<char>('P' + (m.wParam - 112));
        seq = buf;
        break;
    case 8: // Backspace sends DEL
        seq = "\x7f";
        // This key also yields a character message. MapKey must drop it, or the host would get the
        // key twice.
        typesChar = true;
        break;
    default:
        if (keypadApp_) {
            // The digits 0 to 9 map to 'p' to 'y': key 103, the 7, sends ESC O w.
            if (m.wParam >= 96 && m.wParam <= 105) {
                buf[2] = static_cast<char>('p' + (m.wParam - 96));
                seq = buf;
            } else if (m.wParam >= 106 && m.wParam <= 111) {
                static constexpr char kp[] = {'j', 'k', 'l', 'm', 'n', 'o'};
                buf[2] = kp[m.wParam - 106];
                // Both Enter keys have code 13; the extended bit tells the one on the keypad, and
                // the main one keeps its usual meaning.
                seq = buf;
            } else if (m.wParam == 13 && extended) {
                buf[2] = 'M';
                seq = buf;
            }
            typesChar = seq != nullptr;
        }
        break;
    }
    if (!seq) {
        return 0;
    }
    Send(seq);
    // Set after the sequence is sent, for the character message that follows to find.
    swallowChar_ = typesChar;
    return 1;
}

std::uint16_t Vt100Emulation::MapKey(EmulationMessage& m) {
    // 0 leaves the message to the caller and 2 reports it as dealt with. A message of another kind
    // ends the wait for the character to drop.
    if (m.message != EMULATION_WM_CHAR) {
        swallowChar_ = false;
        return 0;
    }
    if (swallowChar_) {
        // The key-down already sent what this key stands for.
        swallowChar_ = false;
        return 2;
    }
    if (m.wParam == 13 && newLineMode_) {
        Send("\r\n");
        return 2;
    }
    return 0;
}

} // namespace vt100
