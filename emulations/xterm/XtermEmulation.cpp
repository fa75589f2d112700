/*
 * Turns host bytes into a queue of screen blocks, and key presses into bytes for the host. Feed
 * runs Parse, which copies text through TextRun or InsertRun and gives finished sequences to
 * CsiDispatch, EscDispatch or OscDispatch; these queue blocks that NextBlock or TakeBlocks hands
 * out. A step that needs the real cursor stops the parse with its byte in waitingFinal_ and the
 * unread input in held_. BlockCount resumes it once the queue is empty, so the caller must apply
 * the blocks it took before asking again. Rendition changes collect in sgr_ until something is
 * drawn.
 */
#include "XtermEmulation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include <utf8proc.h>

namespace xterm {

namespace {

// Red goes into the lowest byte, green above it and blue above that, so Rgb(1, 2, 3) is 0x030201.
// The parts are not masked: a value over 255 would spill into the next colour, so callers clamp
// first.
constexpr std::uint32_t Rgb(unsigned r, unsigned g, unsigned b) {
    return r | (g << 8) | (b << 16);
}

// The sixteen colours xterm starts with; 8..15 are the bright ones.
constexpr std::uint32_t kBasic[16] = {
    Rgb(0, 0, 0),       Rgb(205, 0, 0),     Rgb(0, 205, 0),   Rgb(205, 205, 0),
    Rgb(0, 0, 238),     Rgb(205, 0, 205),   Rgb(0, 205, 205), Rgb(229, 229, 229),
    Rgb(127, 127, 127), Rgb(255, 0, 0),     Rgb(0, 255, 0),   Rgb(255, 255, 0),
    Rgb(92, 92, 255),   Rgb(255, 0, 255),   Rgb(0, 255, 255), Rgb(255, 255, 255),
};

// U+FFFD in UTF-8, put out for whatever does not decode.
constexpr std::uint8_t kUtf8Replacement[3] = {0xEF, 0xBF, 0xBD};

// What a byte that starts a UTF-8 character asks for: the continuation
// bytes still due and the range the first of them must lie in (which is what
// rules out overlong forms, surrogates and code points past U+10FFFF). need 0:
// the byte cannot start a character.
struct Lead {
    // The entry for E1 is {2, 0x80, 0xBF}: two more bytes, the first of them anywhere in the
    // continuation range.
    std::uint8_t need, low, high;
};
constexpr std::array<Lead, 256> MakeLeads() {
    std::array<Lead, 256> t{};
    for (int c = 0; c < 256; ++c) {
        Lead l{0, 0x80, 0xBF};
        // C0 and C1 are left out because they could only spell characters below U+0080 in two
        // bytes. They keep need 0, as do the continuation bytes 80..BF and the bytes F5..FF.
        if (c >= 0xC2 && c <= 0xDF) {
            l.need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            l.need = 2;
            // E0 followed by 80..9F would be an overlong form of something below U+0800. ED
            // followed by A0..BF would be a surrogate, as ED A0 80 is U+D800.
            l.low = c == 0xE0 ? 0xA0 : 0x80;
            l.high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            l.need = 3;
            // F0 followed by 80..8F would be overlong, and F4 followed by 90 or more would pass
            // the last code point, since F4 90 80 80 is 0x110000.
            l.low = c == 0xF0 ? 0x90 : 0x80;
            l.high = c == 0xF4 ? 0x8F : 0xBF;
        }
        t[c] = l;
    }
    return t;
}
constexpr std::array<Lead, 256> kLeads = MakeLeads();

// The same for the copying loop: the length of the character a byte starts
// when it is printable (0 for a control, DEL and what cannot start one), and
// the range of the byte after it as low and span. U+0080..U+009F are left to
// the slow way, which drops them.
struct FastLead {
    // A byte b is in range when the unsigned 8-bit difference b - low is at most span, one
    // comparison for both ends. With low A0 and span 1F, 9F gives FF and fails, while BF gives 1F
    // and passes.
    std::uint8_t length, low, span;
};
constexpr std::array<FastLead, 256> MakeFastLeads() {
    std::array<FastLead, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const Lead l = kLeads[c];
        if (c >= 0x20 && c < 0x7F) {
            // The copying loop accepts length 1 without looking at low and span.
            t[c] = {1, 0, 0};
        } else if (l.need > 0) {
            // C2 with a second byte below A0 is one of those controls, so low goes up to A0 and
            // the span shrinks from 3F to 1F.
            const std::uint8_t low = c == 0xC2 ? 0xA0 : l.low;
            t[c] = {static_cast<std::uint8_t>(l.need + 1), low,
                    static_cast<std::uint8_t>(l.high - low)};
        }
    }
    return t;
}
constexpr std::array<FastLead, 256> kFastLeads = MakeFastLeads();

// Code points of CP437's upper half.
constexpr std::uint16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// DEC special graphics for 0x5F..0x7E: blank, diamond, checker board, the
// control pictures, degree, plus-minus, the box corners and lines, the scan
// lines, less-equal, greater-equal, pi, not-equal, pound, centred dot.
constexpr std::uint16_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// Writes one to four bytes and returns how many, so out needs room for four. The length follows
// from how many bits the code point has: U+20AC is below 0x10000 and becomes E2 82 AC. Nothing is
// checked, so surrogates and values over 0x10FFFF must be kept out by the caller.
int EncodeUtf8(std::uint32_t cp, std::uint8_t* out) {
    if (cp < 0x80) {
        out[0] = static_cast<std::uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

// A byte of CP437's upper half as UTF-8 (two or three bytes).
struct MappedByte {
    std::uint8_t length;
    std::uint8_t bytes[3];
};
std::array<MappedByte, 128> MakeCp437() {
    std::array<MappedByte, 128> t{};
    for (int i = 0; i < 128; ++i) {
        std::uint8_t b[4];
        t[i].length = static_cast<std::uint8_t>(EncodeUtf8(kCp437[i], b));
        // EncodeUtf8 may write four bytes in general, hence the local buffer. The table's code
        // points have 16 bits, so three bytes hold each of them and length tells how many count.
        std::memcpy(t[i].bytes, b, 3);
    }
    return t;
}
const std::array<MappedByte, 128> kCp437Utf8 = MakeCp437();

// --- the transition table ---------------------------------------------------
//
// One byte per state and input byte: the action in the high nibble, the next
// state in the low one.
enum Action : std::uint8_t {
    // The values must stay below 16 to fit the high nibble of a table byte.
    kNone,
    kExecute,     // C0 control
    kEscape,      // ESC: a new sequence
    kCollect,     // intermediate byte
    kParam,       // digit, colon, semicolon
    kMarker,      // private marker < = > ?
    kEscDispatch, // final byte of an escape sequence
    kCsiDispatch, // final byte of a control sequence
    kStartCsi,
    kStartOsc,
    kOscPut,
    kOscEnd,    // BEL ends the string
    kOscEscape, // ESC ends the string and starts a sequence
    kAbort,     // CAN, SUB
};

using S = XtermEmulation::State;

// Parse takes the byte apart again with t >> 4 and t & 0x0F, so the states have to stay below 16
// as well.
constexpr std::uint8_t E(Action a, S s) {
    return static_cast<std::uint8_t>((a << 4) | s);
}

// Gives the table entry for one state and one byte. CAN, SUB and ESC are settled before the switch
// because they break off whatever state is active. Within a state the range tests go upwards, so
// each relies on the ones before it having returned.
constexpr std::uint8_t Rule(S s, int c) {
    if (c == 0x18 || c == 0x1A) {
        return E(kAbort, S::Ground);
    }
    if (c == 0x1B) {
        // The ESC itself ends an OSC string, so the string is given out before the backslash of ST
        // arrives. That backslash then reaches EscDispatch as a final byte and does nothing.
        return s == S::OscString ? E(kOscEscape, S::Escape) : E(kEscape, S::Escape);
    }
    switch (s) {
    case S::Ground:
        return c < 0x20 ? E(kExecute, s) : E(kNone, s);
    case S::Escape:
        if (c < 0x20) {
            return E(kExecute, s);
        }
        if (c < 0x30) {
            // An intermediate, such as the bracket in ESC ( 0, changes what the final byte means
            // and must be remembered until then.
            return E(kCollect, S::EscapeIntermediate);
        }
        if (c == '[') {
            return E(kStartCsi, S::CsiEntry);
        }
        if (c == ']') {
            return E(kStartOsc, S::OscString);
        }
        // DCS, SOS, PM and APC. Their contents pass through String unread until ESC, CAN, SUB or,
        // in a Latin-1 session, a C1 control.
        if (c == 'P' || c == 'X' || c == '^' || c == '_') {
            return E(kNone, S::String);
        }
        if (c < 0x7F) {
            return E(kEscDispatch, S::Ground);
        }
        // DEL is ignored inside a sequence, while a byte from 0x80 up ends the sequence and is
        // itself lost.
        return c == 0x7F ? E(kNone, s) : E(kNone, S::Ground);
    case S::EscapeIntermediate:
        if (c < 0x20) {
            return E(kExecute, s);
        }
        if (c < 0x30) {
            return E(kCollect, s);
        }
        if (c < 0x7F) {
            return E(kEscDispatch, S::Ground);
        }
        return c == 0x7F ? E(kNone, s) : E(kNone, S::Ground);
    case S::CsiEntry:
    case S::CsiParam:
        if (c < 0x20) {
            return E(kExecute, s);
        }
        if (c < 0x30) {
            // From here on parameters are over: a digit after an intermediate spoils the sequence.
            return E(kCollect, S::CsiIntermediate);
        }
        if (c <= ';') {
            return E(kParam, S::CsiParam);
        }
        if (c <= '?') {
            // A marker counts only as the first byte after the introducer. CSI ? 25 h is carried
            // out, while CSI 25 ? h is read away up to its final byte.
            return s == S::CsiEntry ? E(kMarker, S::CsiParam) : E(kNone, S::CsiIgnore);
        }
        if (c < 0x7F) {
            return E(kCsiDispatch, S::Ground);
        }
        return c == 0x7F ? E(kNone, s) : E(kNone, S::CsiIgnore);
    case S::CsiIntermediate:
        if (c < 0x20) {
            return E(kExecute, s);
        }
        if (c < 0x30) {
            return E(kCollect, s);
        }
        if (c < 0x40) {
            return E(kNone, S::CsiIgnore);
        }
        if (c < 0x7F) {
            return E(kCsiDispatch, S::Ground);
        }
        return c == 0x7F ? E(kNone, s) : E(kNone, S::CsiIgnore);
    case S::CsiIgnore:
        if (c < 0x20) {
            return E(kExecute, s);
        }
        // The final byte of a spoiled sequence only ends it. C0 controls inside it are still
        // carried out.
        return c >= 0x40 && c < 0x7F ? E(kNone, S::Ground) : E(kNone, s);
    case S::OscString:
        if (c == 0x07) {
            return E(kOscEnd, S::Ground);
        }
        // Other controls are dropped from the string. Bytes from 0x80 up belong to it, since a
        // title may hold more than ASCII.
        return c < 0x20 ? E(kNone, s) : E(kOscPut, s);
    case S::String:
    case S::StateCount:
        break;
    }
    // String has no rule of its own: just the CAN, SUB and ESC tested at the top lead out of it
    // through the table.
    return E(kNone, s);
}

struct Table {
    std::uint8_t next[S::StateCount][256];
};
// Worked out at compile time, so that a byte step in Parse costs one lookup.
constexpr Table MakeTable() {
    Table t{};
    for (int s = 0; s < S::StateCount; ++s) {
        for (int c = 0; c < 256; ++c) {
            t.next[s][c] = Rule(static_cast<S>(s), c);
        }
    }
    return t;
}
constexpr Table kTable = MakeTable();

// True when the two names are equal apart from case. The loop ends at the shorter one and the last
// comparison asks that both have ended, so UTF8 does not match UTF8X. The casts keep bytes over
// 0x7F from reaching toupper as negative numbers.
bool IsCaseInsensitive(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// Title bytes in the session's set to UTF-8 without controls, cut at a
// character boundary to at most max bytes.
std::string TitleText(const std::uint8_t* p, std::size_t n, Charset cs, std::size_t max) {
    std::string out;
    // Takes a character whole or not at all. After false the loop stops, so that a shorter
    // character further on cannot slip in behind the one left out.
    const auto add = [&](const std::uint8_t* b, std::size_t len) {
        if (out.size() + len > max) {
            return false;
        }
        out.append(reinterpret_cast<const char*>(b), len);
        return true;
    };
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        std::uint8_t buf[4];
        int len = 0;
        if (c < 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            buf[0] = c;
            len = 1;
            ++i;
        } else if (cs == Charset::Cp437) {
            len = EncodeUtf8(kCp437[c - 0x80], buf);
            ++i;
        } else if (cs == Charset::Latin1) {
            ++i;
            // 0x80..0x9F are controls in Latin-1 and add nothing to the title.
            if (c < 0xA0) {
                continue;
            }
            len = EncodeUtf8(c, buf);
        } else {
            const Lead l = kLeads[c];
            std::size_t k = 1;
            bool ok = l.need > 0;
            if (ok) {
                for (; k <= l.need; ++k) {
                    const std::uint8_t low = k == 1 ? l.low : 0x80;
                    const std::uint8_t high = k == 1 ? l.high : 0xBF;
                    // The length is tested before the byte is read, so a title that ends inside a
                    // character counts as malformed there.
                    if (i + k >= n || p[i + k] < low || p[i + k] > high) {
                        ok = false;
                        break;
                    }
                }
            }
            if (!ok) {
                // The bytes that began a character, or one that cannot.
                i += l.need > 0 ? k : 1;
                // With E2 82 41, k stops at 2: E2 82 become one replacement and 41 is read again
                // as the letter A.
                if (!add(kUtf8Replacement, 3)) {
                    break;
                }
                continue;
            }
            // U+0080..U+009F are decoded like any character, then left out. The second byte
            // exists, as the loop above has checked it.
            const bool c1 = c == 0xC2 && p[i + 1] < 0xA0;
            std::memcpy(buf, p + i, l.need + 1u);
            len = c1 ? 0 : l.need + 1;
            i += l.need + 1u;
        }
        if (len > 0 && !add(buf, static_cast<std::size_t>(len))) {
            break;
        }
    }
    return out;
}

} // namespace

// The cells a character takes on the screen, by the rule the screen uses:
// none for marks, joiners and variation selectors, two for East Asian wide
// and full-width characters.
int CellWidth(std::uint32_t c) {
    // Printable ASCII is answered at once, without a table lookup.
    if (c >= 0x20 && c < 0x7F) {
        return 1;
    }
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) {
        return 0;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_CF:
        // Format characters take no cell either, for example the soft hyphen U+00AD and the
        // zero-width space U+200B.
        return 0;
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CS:
        return 1;
    default:
        break;
    }
    // A width of 0 reported for anything that gets this far still counts as one cell, because the
    // characters that take none were sorted out above.
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)) >= 2 ? 2 : 1;
}

// Colours 0..15 come from the table, 16..231 from a cube with six levels per part, 232..255 from a
// grey ramp. For 196, n becomes 180, whose digits in base six are 5, 0, 0: the red 255, 0, 0. For
// 244 the grey is 8 + 10 * 12 = 128. Numbers over 255 give the last grey.
std::uint32_t PaletteColor(unsigned n) {
    if (n < 16) {
        return kBasic[n];
    }
    if (n < 232) {
        static constexpr unsigned level[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        return Rgb(level[n / 36], level[(n / 6) % 6], level[n % 6]);
    }
    const unsigned g = 8 + 10 * (std::min(n, 255u) - 232);
    return Rgb(g, g, g);
}

// Reads the window's cursor, counted from 0, at the moment of the call. It is current only when
// the queued blocks have been applied, which is why callers look at QueueEmpty first. Without a
// cursor the top left cell is assumed.
EmulationCursor XtermEmulation::CursorNow() const {
    return cursor_ ? *cursor_ : EmulationCursor{0, 0};
}

// Returns false for a null or unknown name and leaves the set in force as it was.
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
    // utf8Need_ must not survive the change: TextRun tests it before it looks at the set and would
    // go on collecting continuation bytes.
    if (cs != charset_ && utf8Need_) {
        // A character begun in the old set is not finished in the new one.
        utf8Need_ = utf8Have_ = 0;
        PushText(EMULATION_UNICODE_TEXT, reinterpret_cast<const char*>(kUtf8Replacement), 3);
    }
    charset_ = cs;
    return true;
}

void XtermEmulation::SetScreenSize(std::uint16_t columns, std::uint16_t rows) {
    // A zero is ignored, since columns_ and rows_ serve as upper limits and as defaults for the
    // margins.
    if (columns > 0) {
        columns_ = columns;
    }
    if (rows > 0) {
        rows_ = rows;
    }
}

// --- output queue -------------------------------------------------------------

void XtermEmulation::Grow(std::size_t n) {
    // At least doubles the storage, starting from 64 KiB, so that many small blocks cause few
    // copies. The loop covers a request larger than that.
    std::size_t c = std::max<std::size_t>(capacity_ * 2, 64u << 10);
    while (c < size_ + n) {
        c *= 2;
    }
    auto bigger = std::make_unique<std::uint8_t[]>(c);
    if (size_ > 0) {
        std::memcpy(bigger.get(), queue_.get(), size_);
    }
    // The bytes keep their offsets, so read_ and lastText_ stay right. Pointers into the old
    // storage do not survive, including one that TakeBlocks returned.
    queue_ = std::move(bigger);
    capacity_ = c;
}

// Queues a block of fixed size: kind, a zero count and two 16-bit arguments, eight bytes in all.
// Clearing lastText_ keeps later text from joining a block ahead of this one, which would draw it
// too early.
void XtermEmulation::Push(std::uint16_t kind, std::uint16_t a, std::uint16_t b) {
    std::uint8_t* w = Room(8);
    Put16(w, kind);
    Put16(w + 2, 0);
    Put16(w + 4, a);
    Put16(w + 6, b);
    size_ += 8;
    ++pending_;
    lastText_ = kNoText;
}

// Queues bytes in blocks of at most EMULATION_BLOCK_TEXT_MAX. Unicode text first fills up the last
// text block if nothing was queued behind it; the other kinds start a block of their own. The loop
// body runs once even when n is 0, so an empty title still gives a block.
void XtermEmulation::PushText(std::uint16_t kind, const char* bytes, std::size_t n) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    if (kind == EMULATION_TITLE) {
        // A title is one block: it is cut here, where longer text of another kind is split.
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
        if (chunk > room) {
            // With two bytes of room and a three-byte character next, p[2] and p[1] are both
            // continuation bytes, so chunk falls to 0 and the character goes whole into the next
            // block.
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
            // This goes on to the loop's test, which holds because n is not 0, and the next round
            // finds no open block.
            continue;
        }
        if (head) {
            std::uint8_t* w = Room(chunk);
            // Room may have moved the queue, so head is worked out again from its offset.
            head = queue_.get() + lastText_;
            std::memcpy(w, p, chunk);
            Put16(head + 2, static_cast<std::uint16_t>(count + chunk));
            size_ += chunk;
        } else {
            std::uint8_t* w = Room(4 + chunk);
            Put16(w, kind);
            Put16(w + 2, static_cast<std::uint16_t>(chunk));
            std::memcpy(w + 4, p, chunk);
            // Taken before size_ grows, so it is the offset of the block's first byte.
            lastText_ = kind == EMULATION_UNICODE_TEXT ? size_ : kNoText;
            size_ += 4 + chunk;
            ++pending_;
        }
        p += chunk;
        n -= chunk;
    } while (n > 0 && kind != EMULATION_TITLE);
}

// Copies the oldest block out and moves read_ past it. A text block is 4 bytes and its text, a
// block of arguments is 8, so read_ lands on the next block's kind.
void XtermEmulation::NextBlock(EmulationBlock& out) {
    if (QueueEmpty()) {
        std::memset(&out, 0, 8);
        out.kind = 0xFFFF; // nothing: a kind the program ignores
        return;
    }
    const std::uint8_t* r = queue_.get() + read_;
    if (read_ == lastText_) {
        // The block is leaving. Text added to it afterwards would lie behind read_ in a place
        // where a new block is expected.
        lastText_ = kNoText;
    }
    out.kind = Get16(r);
    if (IsTextKind(out.kind)) {
        out.count = Get16(r + 2);
        std::memcpy(out.data, r + 4, out.count);
        read_ += 4u + out.count;
    } else {
        out.count = 0;
        std::memcpy(out.data, r + 4, 4);
        read_ += 8;
    }
    --pending_;
}

// Returns how many blocks wait, capped at 65535. It is also the one place where a stopped parse
// resumes, so it has to be called again after the blocks were applied or held input stays held.
std::uint16_t XtermEmulation::BlockCount() {
    if (QueueEmpty()) {
        // An empty queue begins again at its front, which reuses the storage instead of growing
        // it.
        size_ = read_ = 0;
        lastText_ = kNoText;
        pending_ = 0;
        // Everything handed out has been applied: the cursor is current.
        while (waitingFinal_ && QueueEmpty()) {
            const std::uint8_t f = waitingFinal_;
            // Cleared first, because Parse below may stop at another waiting step and set it anew.
            waitingFinal_ = 0;
            // The stopped sequence's parameters are still in params_, since Feed only stores bytes
            // while a step waits. The queue is empty here, so the call cannot ask to wait again.
            CsiDispatch(f);
            const std::size_t used = Parse(held_.data() + heldPos_, held_.size() - heldPos_);
            heldPos_ += used;
            if (!waitingFinal_) {
                // The held bytes go only when parsing reached their end. Until then heldPos_ marks
                // the place and Feed appends behind them.
                held_.clear();
                heldPos_ = 0;
            }
        }
    }
    return static_cast<std::uint16_t>(std::min<std::size_t>(pending_, 0xFFFF));
}

// Hands over everything that waits without copying it. BlockCount comes first, as it may resume
// parsing and add blocks. The pointer leads into queue_ itself, so the bytes last only until
// something is queued again.
const std::uint8_t* XtermEmulation::TakeBlocks(std::uint32_t& size) {
    BlockCount();
    size = static_cast<std::uint32_t>(size_ - read_);
    if (size == 0) {
        return nullptr;
    }
    const std::uint8_t* p = queue_.get() + read_;
    read_ = size_;
    pending_ = 0;
    lastText_ = kNoText;
    return p;
}

// --- text ---------------------------------------------------------------------

void XtermEmulation::RememberLastPrinted(const std::uint8_t* end) {
    // Steps back over continuation bytes to the first byte of the last character and keeps that
    // character for REP. At least one whole character must lie before end.
    const std::uint8_t* s = end - 1;
    while ((*s & 0xC0) == 0x80) {
        --s;
    }
    lastLength_ = static_cast<std::uint8_t>(end - s);
    std::memcpy(last_, s, lastLength_);
}

// Queues one decoded character and keeps its bytes in last_, where REP looks for them.
void XtermEmulation::PrintCodePoint(std::uint32_t cp) {
    std::uint8_t b[4];
    const int n = EncodeUtf8(cp, b);
    PushText(EMULATION_UNICODE_TEXT, reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
    std::memcpy(last_, b, static_cast<std::size_t>(n));
    lastLength_ = static_cast<std::uint8_t>(n);
}

// Turns printable bytes into Unicode text blocks and returns the index of the first byte not
// taken: a control, or n. It writes straight into the queue, a slice of 4096 input bytes at a
// time, with room for the slice secured beforehand. A UTF-8 character split between deliveries
// waits in utf8_, with utf8Need_ bytes still due.
std::size_t XtermEmulation::TextRun(const std::uint8_t* p, std::size_t i, std::size_t n) {
    // The rendition has to be queued ahead of the text drawn with it.
    if (sgrPending_) {
        EmitSgrState();
    }
    constexpr std::size_t kSlice = 4096;
    constexpr unsigned kMax = EMULATION_BLOCK_TEXT_MAX;
    const bool latin1 = charset_ == Charset::Latin1;
    const bool cp437 = charset_ == Charset::Cp437;
    const bool mapped = Mapped();
    const bool utf8 = charset_ == Charset::Utf8 && !mapped;
    const std::uint8_t set = charsets_[shift_];
    bool stop = false;
    while (!stop && i < n) {
        const std::size_t end = std::min(n, i + kSlice);
        // Enough for the slice if every byte became U+FFFD, with the heads of
        // the blocks it fills and a character carried over.
        Room(3 * (end - i) + 4 * (3 * kSlice / (kMax - 3) + 2) + 16);
        // Until size_ is set again at the end of the slice, w runs ahead of it. Nothing in between
        // may call Push, PushText or Room, which would write over the text or move it.
        std::uint8_t* const q = queue_.get();
        std::uint8_t* w = q + size_;
        std::uint8_t* head;
        unsigned count;
        // An open block is continued and its count rewritten later. Otherwise four bytes are set
        // aside for a header, whose count is filled in when it is known.
        if (lastText_ != kNoText) {
            head = q + lastText_;
            count = Get16(head + 2);
        } else {
            head = w;
            Put16(head, EMULATION_UNICODE_TEXT);
            w += 4;
            count = 0;
            ++pending_;
        }
        // Makes room for len more bytes of whole characters in the block.
        const auto reserve = [&](unsigned len) {
            // A character that would cross the limit starts the next block, so no block ends
            // inside one.
            if (count + len > kMax) {
                Put16(head + 2, static_cast<std::uint16_t>(count));
                head = w;
                Put16(head, EMULATION_UNICODE_TEXT);
                w += 4;
                count = 0;
                ++pending_;
            }
        };
        const auto put = [&](const std::uint8_t* b, unsigned len) {
            reserve(len);
            std::memcpy(w, b, len);
            w += len;
            count += len;
        };
        while (i < end) {
            const std::uint8_t c = p[i];
            if (utf8Need_) {
                // The lead's own range holds for the second byte only. After that byte the range
                // goes back to 80..BF.
                if (c >= utf8Low_ && c <= utf8High_) {
                    utf8_[utf8Have_++] = c;
                    ++i;
                    utf8Low_ = 0x80;
                    utf8High_ = 0xBF;
                    if (--utf8Need_ == 0) {
                        // C1 controls written in UTF-8 are not shown.
                        if (!(utf8_[0] == 0xC2 && utf8_[1] < 0xA0)) {
                            put(utf8_, utf8Have_);
                        }
                        utf8Have_ = 0;
                    }
                    continue;
                }
                // Cut short: the character is lost, the byte is read afresh.
                put(kUtf8Replacement, 3);
                utf8Need_ = utf8Have_ = 0;
                continue;
            }
            // A full block goes the slow way, where reserve opens the next one.
            if (utf8 && count < kMax) {
                // Well-formed UTF-8 is copied as it is: find how far it goes
                // within the block's room, then copy it at once.
                const std::size_t lim = std::min<std::size_t>(end, i + (kMax - count));
                std::size_t j = i;
                // Eight bytes at a time: the printable ASCII before the first
                // other byte is skipped in one step, then that byte's
                // character checked. Of each test below the lowest flagged
                // byte is exact (a borrow only runs upwards), and only it is
                // used.
                constexpr std::uint64_t kOnes = 0x0101010101010101ull;
                constexpr std::uint64_t kHigh = 0x8080808080808080ull;
                while (j + 8 <= lim) {
                    std::uint64_t x;
                    // Copied because p + j need not be aligned. The byte at p[j] is the lowest of
                    // x in little-endian order, which the count of trailing zeros below relies on.
                    std::memcpy(&x, p + j, 8);
                    // y is zero in each byte where x holds 7F, so the last term flags DEL. The
                    // first flags bytes from 0x80 up, the middle one those below 0x20: for 0A, 0A
                    // - 20 is EA with its top bit set, for 41 it is 21 with the bit clear.
                    const std::uint64_t y = x ^ (0x7F * kOnes);
                    const std::uint64_t other = (x & kHigh) | ((x - 0x20 * kOnes) & ~x & kHigh) |
                                                ((y - kOnes) & ~y & kHigh);
                    if (other == 0) {
                        j += 8;
                        continue;
                    }
                    // The flag is the top bit of its byte, bit 8 * at + 7, so dividing by 8 gives
                    // the byte's place.
                    const unsigned at = static_cast<unsigned>(__builtin_ctzll(other)) / 8;
                    j += at;
                    // The character's length from its first byte's leading
                    // ones, not from memory: the next step need not wait for
                    // a load. The check below only decides whether to stop.
                    const unsigned lead = static_cast<std::uint8_t>(x >> (8 * at));
                    // E2 is 11100010, so the complement begins with three zeros and the length is
                    // 3. A control gives 0 and a stray continuation byte 1, and both are refused
                    // below.
                    const unsigned length = static_cast<unsigned>(__builtin_clz(~(lead << 24)));
                    const FastLead f = kFastLeads[lead];
                    // The table gives length 0 for C0, C1 and F5 up, so those fail the first
                    // comparison. The test against lim keeps the bytes read ahead within the slice
                    // and the character within the block.
                    if (f.length != length || length < 2 || j + 4 > lim ||
                        static_cast<std::uint8_t>(p[j + 1] - f.low) > f.span ||
                        (length > 2 && (p[j + 2] & 0xC0) != 0x80) ||
                        (length > 3 && (p[j + 3] & 0xC0) != 0x80)) {
                        break;
                    }
                    j += length;
                }
                // Four bytes are read ahead; the last few go the slow way.
                while (j + 4 <= lim) {
                    const FastLead f = kFastLeads[p[j]];
                    // All three are read whatever the length is, which j + 4 <= lim allows. The
                    // test below leaves out those that lie behind the character.
                    const std::uint8_t b1 = p[j + 1], b2 = p[j + 2], b3 = p[j + 3];
                    // One branch, hard to mispredict, for text that mixes
                    // ASCII and other characters at random.
                    const bool ok = (f.length != 0) &
                                    ((f.length == 1) |
                                     (static_cast<std::uint8_t>(b1 - f.low) <= f.span)) &
                                    ((f.length < 3) | ((b2 & 0xC0) == 0x80)) &
                                    ((f.length < 4) | ((b3 & 0xC0) == 0x80));
                    // Stops at a control or at a character that is malformed or not shown. What
                    // was passed so far is copied first, and the next round deals with the byte at
                    // j.
                    if (!ok) {
                        break;
                    }
                    j += f.length;
                }
                // When nothing was passed, c itself needs the slower code below. Going round again
                // from here would loop for ever.
                if (j > i) {
                    std::memcpy(w, p + i, j - i);
                    w += j - i;
                    count += static_cast<unsigned>(j - i);
                    i = j;
                    continue;
                }
            }
            if (c < 0x80) {
                if (c < 0x20 || c == 0x7F) {
                    // The control is not used up: the caller gets its index and Parse carries it
                    // out.
                    stop = true;
                    break;
                }
                if (mapped) {
                    std::uint32_t cp = c;
                    if (set == '0' && c >= 0x5F) {
                        // c is at most 7E, so the index ends at 31. For q, 71 - 5F is 12 in
                        // hexadecimal, entry 18, the horizontal line U+2500.
                        cp = kDecGraphics[c - 0x5F];
                    } else if (set == 'A' && c == '#') {
                        // The British set changes the number sign alone, into the pound sign.
                        cp = 0xA3;
                    }
                    std::uint8_t b[4];
                    put(b, static_cast<unsigned>(EncodeUtf8(cp, b)));
                    ++i;
                    continue;
                }
                // ASCII that the fast loop did not take, as in a CP437 or Latin-1 session or close
                // to the end of a slice. The run is measured first, then copied in as many pieces
                // as the blocks need.
                std::size_t j = i + 1;
                while (j < end && p[j] >= 0x20 && p[j] < 0x7F) {
                    ++j;
                }
                std::size_t len = j - i;
                while (len > 0) {
                    // The next block is opened only when this one is full, since ASCII may be
                    // split anywhere.
                    if (count == kMax) {
                        reserve(1);
                    }
                    const std::size_t k = std::min<std::size_t>(len, kMax - count);
                    std::memcpy(w, p + i, k);
                    w += k;
                    count += static_cast<unsigned>(k);
                    i += k;
                    len -= k;
                }
                continue;
            }
            if (cp437) {
                const MappedByte& m = kCp437Utf8[c - 0x80];
                put(m.bytes, m.length);
                ++i;
                continue;
            }
            if (latin1) {
                if (c < 0xA0) {
                    stop = true; // a C1 control
                    break;
                }
                // U+00A0..U+00FF take two bytes in UTF-8: E9 becomes C3 A9.
                const std::uint8_t b[2] = {static_cast<std::uint8_t>(0xC0 | (c >> 6)),
                                           static_cast<std::uint8_t>(0x80 | (c & 0x3F))};
                put(b, 2);
                ++i;
                continue;
            }
            // A character that crosses the end of the slice fails the tests against end below and
            // is gathered in utf8_ instead.
            const Lead l = kLeads[c];
            // The usual case: the whole character is here and well formed.
            if (l.need == 1 && i + 1 < end && p[i + 1] >= 0x80 && p[i + 1] <= 0xBF &&
                (c != 0xC2 || p[i + 1] >= 0xA0)) {
                put(p + i, 2);
                i += 2;
                continue;
            }
            if (l.need == 2 && i + 2 < end && p[i + 1] >= l.low && p[i + 1] <= l.high &&
                (p[i + 2] & 0xC0) == 0x80) {
                put(p + i, 3);
                i += 3;
                continue;
            }
            ++i;
            if (l.need == 0) {
                // A byte that cannot start a character gets a replacement of its own.
                put(kUtf8Replacement, 3);
                continue;
            }
            // Byte by byte: it may be cut short or go on in the next delivery.
            utf8_[0] = c;
            // These members outlast the return. The next call, perhaps with new input, then begins
            // in the branch for a character under way.
            utf8Have_ = 1;
            utf8Need_ = l.need;
            utf8Low_ = l.low;
            utf8High_ = l.high;
        }
        Put16(head + 2, static_cast<std::uint16_t>(count));
        if (count == 0 && head + 4 == w) {
            // An empty block opened for a character still incomplete.
            w = head;
            // The header and its place in pending_ are taken back; otherwise a text block without
            // text would be handed out.
            --pending_;
            lastText_ = kNoText;
        } else {
            // The offset is kept rather than the pointer, as the next call of Room may move the
            // queue.
            lastText_ = static_cast<std::size_t>(head - q);
            RememberLastPrinted(w);
        }
        size_ = static_cast<std::size_t>(w - q);
    }
    return i;
}

// Insert mode: room is made for each character (its cells, as wide as the
// screen draws it) before it is written.
std::size_t XtermEmulation::InsertRun(const std::uint8_t* p, std::size_t i, std::size_t n) {
    // Goes one character at a time: finds where it ends and what code point it is, queues room for
    // its width, then lets TextRun write just those bytes. Returns the index of the first control,
    // or n.
    const bool latin1 = charset_ == Charset::Latin1;
    const auto replacement = [this] {
        // The replacement takes one cell of room like any other character, and last_ is set by
        // hand because TextRun is not involved.
        PushPainting(EMULATION_INSERT_CHARACTERS, 1);
        PushText(EMULATION_UNICODE_TEXT, reinterpret_cast<const char*>(kUtf8Replacement), 3);
        std::memcpy(last_, kUtf8Replacement, 3);
        lastLength_ = 3;
    };
    while (i < n) {
        const std::uint8_t c = p[i];
        if (utf8Need_) {
            // A character begun in an earlier delivery: its room is made
            // once it is whole and its width known.
            std::size_t k = 0;
            // k counts the bytes here that continue the character, the first tested against the
            // range TextRun left in utf8Low_ and utf8High_.
            while (k < utf8Need_ && i + k < n && p[i + k] >= (k == 0 ? utf8Low_ : 0x80) &&
                   p[i + k] <= (k == 0 ? utf8High_ : 0xBF)) {
                ++k;
            }
            if (k == utf8Need_) {
                // The mask leaves the lead's payload: with three bytes in all, 3F >> 2 is 0F. Each
                // continuation byte then adds six bits, first those kept in utf8_, after them
                // those in this delivery.
                std::uint32_t cp = utf8_[0] & (0x3Fu >> (utf8Have_ + utf8Need_ - 1));
                for (int b = 1; b < utf8Have_; ++b) {
                    cp = cp << 6 | (utf8_[b] & 0x3Fu);
                }
                for (std::size_t b = 0; b < k; ++b) {
                    cp = cp << 6 | (p[i + b] & 0x3Fu);
                }
                // A combining mark has width 0 and joins the character before it, so no room is
                // made.
                if (const int width = CellWidth(cp); width > 0) {
                    PushPainting(EMULATION_INSERT_CHARACTERS, static_cast<std::uint16_t>(width));
                }
                i = TextRun(p, i, i + k);
            } else if (i + k == n) {
                i = TextRun(p, i, n); // still not whole
            } else {
                i = TextRun(p, i, i + k); // cut short: one replacement for it
                // TextRun has taken the fitting bytes into utf8_. They are discarded here, or it
                // would later put out a replacement of its own for which no room was made.
                utf8Need_ = utf8Have_ = 0;
                replacement();
            }
            continue;
        }
        if (c < 0x20 || c == 0x7F || (latin1 && c >= 0x80 && c < 0xA0)) {
            break;
        }
        std::size_t e = i + 1;
        std::uint32_t cp = c;
        if (Mapped() && c < 0x80) {
            cp = 'x'; // every mapped character takes one cell
        } else if (c >= 0x80 && charset_ == Charset::Cp437) {
            cp = kCp437[c - 0x80];
        } else if (c >= 0x80 && charset_ == Charset::Utf8) {
            const Lead l = kLeads[c];
            std::size_t k = 1;
            // Looks ahead without using anything up. k ends one past the last byte that fits the
            // character.
            while (k <= l.need && i + k < n && p[i + k] >= (k == 1 ? l.low : 0x80) &&
                   p[i + k] <= (k == 1 ? l.high : 0xBF)) {
                ++k;
            }
            if (l.need > 0 && k > l.need) {
                e = i + k;
                // For E4 B8 AD: E4 & 0F is 4, then 4 << 6 | 38 is 138, then 138 << 6 | 2D is 4E2D,
                // a character two cells wide.
                cp = c & (0x3Fu >> l.need);
                for (std::size_t b = 1; b < k; ++b) {
                    cp = cp << 6 | (p[i + b] & 0x3Fu);
                }
            } else if (l.need > 0 && i + k == n) {
                i = TextRun(p, i, n); // kept until the rest comes
                continue;
            } else {
                replacement(); // what does not decode
                // k is at least 1, so the loop moves on. Bytes that began a character properly go
                // together under one replacement.
                i += k;
                continue;
            }
        }
        if (const int width = CellWidth(cp); width > 0) {
            PushPainting(EMULATION_INSERT_CHARACTERS, static_cast<std::uint16_t>(width));
        }
        // The range ends behind this one character, so TextRun cannot run on into text that has no
        // room yet.
        i = TextRun(p, i, e);
    }
    return i;
}

// --- parser -------------------------------------------------------------------

void XtermEmulation::Feed(const std::uint8_t* bytes, std::size_t n) {
    // While a step waits, new input lines up behind it to keep the host's order. Nothing is parsed
    // here then, even if the queue has run empty.
    if (waitingFinal_) {
        held_.insert(held_.end(), bytes, bytes + n);
        return;
    }
    const std::size_t used = Parse(bytes, n);
    // The unread rest is copied, since the caller's bytes are not kept. If the waiting step was
    // the last thing in the input, used equals n and nothing is held, though waitingFinal_ is set.
    if (used < n) {
        held_.assign(bytes + used, bytes + n);
        heldPos_ = 0;
    }
}

// Takes one byte of the parameters and can carry on from what Parse stored when input ended inside
// a sequence. The first byte starts the count at 1, so CSI ; 5 H has two parameters, the first of
// them 0.
inline void XtermEmulation::Param(std::uint8_t c) {
    if (paramCount_ == 0) {
        paramCount_ = 1;
        params_[0] = 0;
    }
    if (c >= ';' - 1) { // ':' or ';'
        // Parameters past kMaxParams are counted but not stored, so their digits cannot end up in
        // an earlier one.
        if (paramCount_ < kMaxParams) {
            params_[paramCount_] = 0;
            if (c == ':') {
                // Bit k says that parameter k came after a colon. Sgr needs that to tell 4:3, an
                // underline style, from 4;3, underline and italic.
                subParams_ |= 1u << paramCount_;
            }
        }
        if (paramCount_ < 0x7FFFFFFF) {
            ++paramCount_;
        }
        return;
    }
    const int k = paramCount_ - 1;
    if (k < kMaxParams) {
        // Saturate: a huge number is as good as the largest count.
        params_[k] = std::min<std::uint32_t>(params_[k] * 10 + (c - '0'), 65535);
    }
}

// Returns the number of bytes used: all of them, or those up to a step that has to wait for the
// cursor, with waitingFinal_ saying what waits. In Ground, text and plain control sequences are
// taken in runs; the other states go through kTable byte by byte. The state lives in members, so a
// sequence may be split anywhere between calls.
std::size_t XtermEmulation::Parse(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    const bool c1 = charset_ == Charset::Latin1;
    while (i < n) {
        const std::uint8_t c = p[i];
        if (state_ == Ground) {
            // An unfinished UTF-8 character sends even a control into the text code. That puts out
            // the replacement, clears utf8Need_ and leaves the control unread, so the next round
            // treats it as a control.
            if ((c >= 0x20 && c != 0x7F && !(c1 && c >= 0x80 && c < 0xA0)) || utf8Need_) {
                // Text looks at afterTab_ only. After text that filled the line the cursor is
                // meant to stay past the end, so that the next character wraps. The byte is not
                // used up here, as kSettleOnly stands for no byte at all.
                if (afterTab_ && !Settle()) {
                    waitingFinal_ = kSettleOnly;
                    return i;
                }
                i = insertMode_ ? InsertRun(p, i, n) : TextRun(p, i, n);
                // The line may now be full. Settle finds out from the real cursor when a later
                // step depends on it.
                pastEnd_ = true;
                continue;
            }
            // Both count from the last column, so the cursor has to be on it. The byte is used up,
            // because its value in waitingFinal_ makes CsiDispatch execute it later.
            if ((c == 0x08 || c == 0x09) && !Settle()) {
                waitingFinal_ = c;
                return i + 1;
            }
            // At least one byte must follow the bracket; shorter input goes through the states one
            // byte at a time.
            if (c == 0x1B && i + 2 < n && p[i + 1] == '[') {
                // A whole control sequence of plain parameters (colour
                // changes, cursor moves) taken in one go.
                ClearSequence();
                std::size_t j = i + 2;
                if (p[j] >= '<' && p[j] <= '?') {
                    privateMarker_ = p[j++];
                }
                if (j < n && p[j] >= '0' && p[j] <= ';') {
                    // The parameters kept in locals, stored once.
                    int k = 0;
                    std::uint32_t v = 0, sub = 0;
                    // For 1;31 the semicolon stores 1 in params_[0] and moves k to 1. The 31 is
                    // stored after the loop and paramCount_ becomes 2.
                    for (; j < n; ++j) {
                        const unsigned d = p[j] - '0';
                        if (d <= 9) {
                            // Held at 65535 as in Param, which rules out overflow and fits a
                            // block's 16-bit argument.
                            v = std::min<std::uint32_t>(v * 10 + d, 65535);
                        } else if (d <= ';' - '0') {
                            if (k < kMaxParams) {
                                params_[k] = v;
                            }
                            ++k;
                            if (d == ':' - '0' && k < kMaxParams) {
                                sub |= 1u << k;
                            }
                            v = 0;
                            if (k >= 0x7FFFFFFE) {
                                --k; // as many as anyone needs
                            }
                        } else {
                            break;
                        }
                    }
                    // Stored even when the input ends inside the number, since Param then adds the
                    // remaining digits to the last parameter.
                    if (k < kMaxParams) {
                        params_[k] = v;
                    }
                    paramCount_ = k + 1;
                    subParams_ = sub;
                }
                if (j < n && p[j] >= 0x40 && p[j] <= 0x7E) {
                    i = j + 1;
                    // With no marker and no intermediate possible on this path, CsiDispatch would
                    // do nothing but call Sgr as well.
                    if (p[j] == 'm' && privateMarker_ == 0) {
                        Sgr(); // the most common of all
                        continue;
                    }
                    if (!CsiDispatch(p[j])) {
                        waitingFinal_ = p[j];
                        // i is already past the final byte. The sequence is finished later from
                        // params_ and is not read again.
                        return i;
                    }
                    continue;
                }
                // Anything else goes on through the table.
                state_ = paramCount_ > 0 || privateMarker_ ? CsiParam : CsiEntry;
                // The byte at j, or the next delivery, goes on from here. If a marker was taken
                // the state is CsiParam, where a second one spoils the sequence.
                i = j;
                continue;
            }
            ++i;
            if (c == 0x1B) {
                ClearSequence();
                state_ = Escape;
            } else if (c < 0x20) {
                Execute(c);
            } else if (c >= 0x80) {
                ExecuteC1(c);
            }
            continue;
        }
        ++i;
        // Tested ahead of the table, which knows nothing of character sets: in Latin-1 these bytes
        // are controls in the middle of a sequence too.
        if (c1 && c >= 0x80 && c < 0xA0) {
            ExecuteC1(c);
            continue;
        }
        if (state_ == OscString && c >= 0x20) {
            // The string's bytes in a run; what passes the kept length is
            // counted and dropped.
            std::size_t j = i;
            while (j < n && p[j] >= 0x20 && !(c1 && p[j] >= 0x80 && p[j] < 0xA0)) {
                ++j;
            }
            // The run begins at i - 1 because i has moved past c. With kOscKeep bytes already
            // stored, keep is 0 and only oscLength_ goes on growing.
            const std::size_t keep = std::min(j - (i - 1), kOscKeep - std::min(kOscKeep, osc_.size()));
            osc_.insert(osc_.end(), p + i - 1, p + i - 1 + keep);
            oscLength_ += j - (i - 1);
            i = j;
            continue;
        }
        const std::uint8_t t = kTable.next[state_][c];
        state_ = t & 0x0F;
        switch (static_cast<Action>(t >> 4)) {
        case kNone:
            break;
        case kExecute:
            Execute(c);
            break;
        case kEscape:
            ClearSequence();
            break;
        case kCollect:
            // Counted beyond the two that are kept, so the dispatchers can see that there were too
            // many and leave the sequence alone.
            if (intermediateCount_ < 2) {
                intermediates_[intermediateCount_] = c;
            }
            ++intermediateCount_;
            break;
        case kParam:
            Param(c);
            break;
        case kMarker:
            privateMarker_ = c;
            break;
        case kEscDispatch:
            EscDispatch(c);
            break;
        case kCsiDispatch:
            if (!CsiDispatch(c)) {
                waitingFinal_ = c;
                return i;
            }
            break;
        case kStartCsi:
            ClearSequence();
            break;
        case kStartOsc:
            osc_.clear();
            oscLength_ = 0;
            break;
        case kOscPut:
            break; // taken as a run above
        case kOscEnd:
            OscDispatch();
            break;
        case kOscEscape:
            OscDispatch();
            ClearSequence();
            break;
        case kAbort:
            // The table has already led back to Ground. An OSC string broken off this way is not
            // given out.
            break;
        }
    }
    return n;
}

// Carries out a C0 control. It may come in the middle of an escape or control sequence, which then
// goes on undisturbed because no parser state is touched.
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
        // Vertical tab and form feed act as line feeds. In new line mode the carriage return goes
        // first, so the cursor ends up at the start of the next line.
        if (newLineMode_) {
            Push(EMULATION_CARRIAGE_RETURN);
        }
        Push(EMULATION_LINE_FEED);
        break;
    case 0x0D:
        Push(EMULATION_CARRIAGE_RETURN);
        if (settings_.crMovesDown) {
            Push(EMULATION_LINE_FEED);
        }
        break;
    case 0x0E:
        // SO and SI queue nothing: they choose which of charsets_ TextRun uses from the next
        // character on.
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
    // Noted before state_ is reset, because ST has to know whether it closes an OSC string. Other
    // controls that arrive inside one drop it.
    const bool inOsc = state_ == OscString;
    state_ = Ground;
    switch (c) {
    case 0x84:
        // 0x84, 0x85, 0x88 and 0x8D are the one-byte forms of ESC D, E, H and M and share their
        // code.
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
        // One byte stands for ESC and the bracket, so the old parameters are cleared here as they
        // are for the two-byte form.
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

// Expects a number, a semicolon and text, and passes the text on as the title for numbers 0 and 2.
// Without a number or semicolon the string is dropped. The limit on ps keeps a long row of digits
// from overflowing. When nothing follows the semicolon, an empty title is queued.
void XtermEmulation::OscDispatch() {
    std::size_t i = 0;
    unsigned ps = 0;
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

// Makes a row from the host absolute. In origin mode with margins 5 and 20, row 3 becomes 7 and
// row 40 is held at 20. A margin of 0 means none and falls back to the screen's edge. The result
// is capped because blocks carry 16-bit arguments.
std::uint16_t XtermEmulation::OriginRow(int row) const {
    if (originMode_) {
        const int top = regionTop_ > 0 ? regionTop_ : 1;
        const int bottom = regionBottom_ > 0 ? regionBottom_ : rows_;
        row = std::min(top + row - 1, std::max(bottom, top));
    }
    return static_cast<std::uint16_t>(std::min(row, 65535));
}

// The window saves the position and this object the rest. There is one saved state for ESC 7, CSI
// s and mode 1049, so the latest save replaces the one before.
void XtermEmulation::SaveCursor() {
    saved_.sgr = sgr_;
    std::memcpy(saved_.charsets, charsets_, 2);
    saved_.shift = shift_;
    saved_.originMode = originMode_;
    Push(EMULATION_SAVE_CURSOR);
}

// The rendition is only marked as pending: EmitSgrState later sends what differs from what the
// window has. Without an earlier save, the values saved_ starts with come back.
void XtermEmulation::RestoreCursor() {
    Push(EMULATION_RESTORE_CURSOR);
    sgr_ = saved_.sgr;
    sgrPending_ = true;
    std::memcpy(charsets_, saved_.charsets, 2);
    shift_ = saved_.shift;
    originMode_ = saved_.originMode;
}

void XtermEmulation::Reset() {
    // The alternate screen is left first, so that the clear further down falls on the main one.
    if (altScreen_) {
        Push(EMULATION_SET_MODE, EMULATION_MODE_ALTERNATE_SCREEN, 0);
        altScreen_ = false;
    }
    static constexpr std::uint16_t kModes[][2] = {
        {EMULATION_MODE_AUTOWRAP, 1},        {EMULATION_MODE_REVERSE_SCREEN, 0},
        {EMULATION_MODE_CURSOR_VISIBLE, 1},  {EMULATION_MODE_BRACKETED_PASTE, 0},
        {EMULATION_MODE_MOUSE, 0},           {EMULATION_MODE_MOUSE_SGR, 0},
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
    regionTop_ = regionBottom_ = 0;
    sgr_ = Rendition{};
    saved_ = Saved{};
    sgrPending_ = false;
    Push(EMULATION_ATTRIBUTE, 0);
    Push(EMULATION_CLEAR_SCREEN);
    // These members record what the blocks here tell the window. If they disagreed with it,
    // EmitSgrState would later leave out a change that is needed.
    emittedKnown_ = true;
    emittedAttr_ = 0;
    emittedFg_ = emittedBg_ = EMULATION_DEFAULT_COLOR;
    PushColor(EMULATION_FOREGROUND, EMULATION_DEFAULT_COLOR);
    PushColor(EMULATION_BACKGROUND, EMULATION_DEFAULT_COLOR);
    // Tab stops every eight columns again.
    Push(EMULATION_CLEAR_ALL_TAB_STOPS);
    // Stops go to 9, 17, 25 and on to 129 at least, which covers a later switch to 132 columns. A
    // stop is set at the cursor, hence the moves, and the cursor is sent home afterwards.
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
    if (regionTop_ || regionBottom_) {
        regionTop_ = regionBottom_ = 0;
        Push(EMULATION_SCROLL_REGION, 0, 0);
    }
    sgr_ = Rendition{};
    // The plain rendition reaches the window together with the next thing drawn.
    sgrPending_ = true;
    saved_ = Saved{};
}

// An intermediate changes the meaning of the final byte, so those forms are dealt with first and
// do not reach the switch. ESC # 8 fills the screen, where a plain ESC 8 restores the cursor.
void XtermEmulation::EscDispatch(std::uint8_t f) {
    if (intermediateCount_ > 0) {
        const std::uint8_t i0 = intermediates_[0];
        if (intermediateCount_ == 1 && (i0 == '(' || i0 == ')')) {
            // Only DEC graphics and British are told apart; any other designation counts as US.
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
        // IND scrolls at the bottom margin, where CSI B stops. The blocks for the two differ in
        // their second argument, 1 here and 0 there, and RI and CSI A differ in the same way.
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
        // The same answer as to CSI c, so the two have to be changed together.
        Send("\x1b[?62;22c");
        break;
    default:
        break;
    }
}

void XtermEmulation::SetAlternateScreen(unsigned mode, bool on) {
    // Asking for the screen already shown does nothing, so a second CSI ? 1049 h cannot overwrite
    // the saved cursor.
    if (on == altScreen_) {
        return;
    }
    if (on) {
        // 1049 saves before the switch and restores after the switch back. 47 and 1047 leave the
        // cursor alone.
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
    if (mode == 1047) {
        // 1047 clears the alternate screen on the way out, while it is still shown; 1049 clears it
        // on the way in.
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
    // EMULATION_CLEAR_SCREEN would not do here, as it also fills the scroll-back and resets the
    // cursor, the region and the colours.
    PushPainting(EMULATION_ERASE_FROM_START_OF_SCREEN);
    Push(EMULATION_ERASE_TO_END_OF_SCREEN);
}

// Handles one mode number and is called for each parameter of CSI ? h and CSI ? l. Unknown numbers
// are passed over, so the others in a list still take effect.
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
        // The window has dropped its region, and the copy used for origin mode must follow.
        regionTop_ = regionBottom_ = 0;
        break;
    case 5:
        set(EMULATION_MODE_REVERSE_SCREEN, on);
        break;
    case 6:
        // The flag changes before the cursor goes home, because home is the top margin in origin
        // mode and the first row otherwise.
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
            // 1000 h followed by 1003 h leaves 1003 in force, and 1000 l then ends it. An l while
            // nothing is tracked queues nothing.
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

bool XtermEmulation::Settle() {
    // True means the cursor can be counted from. If text, a tab or a move right may have taken it
    // past the end, the queue has to be applied first, and false asks the caller to wait for that.
    if (!pastEnd_ && !afterTab_) {
        return true;
    }
    if (!QueueEmpty()) {
        return false;
    }
    // Cleared before the step left is queued, so that a second call in the same sequence does not
    // wait for that block.
    pastEnd_ = afterTab_ = false;
    // Columns count from 0, so on an 80-column screen column 80 is one too far and a step left
    // lands on the last one.
    if (CursorNow().column >= columns_) {
        Push(EMULATION_CURSOR_LEFT, 1);
    }
    return true;
}

// Carries out a control sequence from its final byte and the stored parameters. It returns false,
// with nothing queued or changed, when it needs the real cursor and blocks still wait. The caller
// then keeps the byte in waitingFinal_, and BlockCount calls again with it.
bool XtermEmulation::CsiDispatch(std::uint8_t f) {
    if (f < 0x20) {
        // A backspace, tab or text that waited for the cursor to settle.
        Settle();
        // Final bytes begin at 0x40, so a value below 0x20 cannot be mistaken for one.
        if (f != kSettleOnly) {
            Execute(f);
        }
        return true;
    }
    // Parameters stop at 65535, so the cast loses nothing.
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
            // paramCount_ may be larger than the number of parameters stored.
            for (int i = 0; i < std::min(paramCount_, kMaxParams); ++i) {
                SetPrivateMode(params_[i], f == 'h');
            }
            return true;
        }
        // CSI ? J and CSI ? K, the selective erases, are carried out as the plain ones. CSI ? 6 n
        // asks for the cursor report in its DEC form.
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
        // From one past the end, a move left by 1 would only reach the last column and not the one
        // before it.
        if (!Settle()) {
            return false;
        }
        Push(EMULATION_CURSOR_LEFT, count());
        break;
    case 'E': // CNL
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
        // A line has no more stops than columns, so a count of 65535 is cut instead of being
        // queued as that many blocks.
        for (int k = std::min(P(0, 1), columns_); k > 0; --k) {
            Push(EMULATION_TAB);
        }
        break;
    case 'G': // CHA
    case '`': // HPA
    case 'd': // VPA
    case 'n': // DSR
    case 'J':
        // These erases do not depend on where the cursor is and can be queued at once. ED 2 on the
        // main screen uses a clear that moves the cursor, so it has to know the position to put it
        // back.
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
            default:
                break; // ED 3: the scroll-back stays
            }
            break;
        }
        // Only the position report needs the cursor. The status report, 5, is answered at once and
        // other numbers are ignored.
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
            // A position block sets row and column together, so CHA needs the present row and VPA
            // the present column.
            const EmulationCursor c = CursorNow();
            int row = c.row + 1;
            // Past the last character of a line the window keeps the cursor
            // one beyond the last column until the next character wraps; the
            // host is told the last column, as a VT100 does.
            const int col = std::min(c.column + 1, columns_);
            char reply[40];
            if (f == 'n') {
                if (originMode_ && regionTop_ > 1) {
                    // With the top margin at 5, screen row 7 is reported as 3, the number with
                    // which the host would go back there.
                    row = std::max(1, row - (regionTop_ - 1));
                }
                std::snprintf(reply, sizeof reply, privateMarker_ ? "\x1b[?%d;%d;1R" : "\x1b[%d;%dR",
                              row, col);
                Send(reply);
            } else if (f == 'd') {
                Push(EMULATION_CURSOR_POSITION, OriginRow(P(0, 1)), static_cast<std::uint16_t>(col));
            } else if (f == 'J') {
                // ED 2: the screen goes to the scroll-back; what the clear
                // resets besides (region, colours, cursor) is put back.
                Push(EMULATION_CLEAR_SCREEN);
                if (regionTop_ || regionBottom_) {
                    Push(EMULATION_SCROLL_REGION, static_cast<std::uint16_t>(regionTop_),
                         static_cast<std::uint16_t>(regionBottom_));
                }
                if (emittedKnown_) {
                    // The clear has put the window's colours back to the default. Recording that
                    // makes EmitSgrState send them again where others are in force; if nothing was
                    // known it sends everything anyway.
                    emittedFg_ = emittedBg_ = EMULATION_DEFAULT_COLOR;
                }
                EmitSgrState();
                // The position goes last, since the clear has moved the cursor.
                Push(EMULATION_CURSOR_POSITION, static_cast<std::uint16_t>(row),
                     static_cast<std::uint16_t>(col));
            } else {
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
            PushPainting(EMULATION_ERASE_TO_CURSOR);
            // EL 1 includes the cursor's own cell, which this second block erases.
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
        if (sgrPending_) {
            EmitSgrState();
        }
        std::uint8_t run[256];
        // lastLength_ must not be 0 here. A three-byte character fits 85 times into the buffer, so
        // 200 repeats go out as 85, 85 and 30 without a queue operation for each.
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
        // A request for the whole screen is kept as 0, 0 and not as 1 and rows_. OriginRow reads 0
        // as no margin and so follows later changes of the screen size.
        if (paramCount_ == 0 || (P(0, 0) == 0 && P(1, 0) == 0)) {
            regionTop_ = regionBottom_ = 0;
        } else {
            regionTop_ = top;
            regionBottom_ = bottom;
        }
        Push(EMULATION_SCROLL_REGION, static_cast<std::uint16_t>(regionTop_),
             static_cast<std::uint16_t>(regionBottom_));
        // The margins are stored first because home depends on them in origin mode.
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
        for (int i = 0; i < std::min(paramCount_, kMaxParams); ++i) {
            // Neither mode is sent to the window: Execute looks at new line mode, Parse at insert
            // mode.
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
            // The reply gives rows before columns.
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
    // Reads the colour that follows a 38, 48 or 58 at params_[i] and leaves i on the last
    // parameter it used, so that the loop in Sgr goes on behind it. The index becomes 0..255 for a
    // palette colour, or -2 for a direct one whose value is in direct.
    int& index = foreground ? sgr_.fg : sgr_.bg;
    std::uint32_t& direct = foreground ? sgr_.fgDirect : sgr_.bgDirect;
    const auto sub = [this](int k) { return k < kMaxParams && (subParams_ >> k & 1u) != 0; };
    if (i + 1 < n && sub(i + 1)) {
        // 38:5:n, 38:2:r:g:b and 38:2:space:r:g:b, all one parameter.
        int end = i + 1;
        while (end + 1 < n && sub(end + 1)) {
            ++end;
        }
        const int len = end - i; // sub-parameters
        const std::uint32_t* g = params_ + i + 1;
        if (g[0] == 5 && len >= 2 && g[1] < 256) {
            index = static_cast<int>(g[1]);
        } else if (g[0] == 2 && len >= 4) {
            // 38:2:10:20:30 has four sub-parameters and its colour starts right behind the 2.
            // 38:2::10:20:30 has five, with an empty colour space in between, so the colour starts
            // one later.
            const std::uint32_t* c = len >= 5 ? g + 2 : g + 1;
            index = -2;
            direct = Rgb(std::min(c[0], 255u), std::min(c[1], 255u), std::min(c[2], 255u));
        }
        // i moves to the end even when no colour was taken, so that leftover sub-parameters are
        // not read as attributes.
        i = end;
        return;
    }
    if (i + 2 < n && params_[i + 1] == 5) {
        // In 38;5;196;1 the 196 is taken, i stops on it and Sgr then reads the 1 as bold. An index
        // over 255 is stepped over and changes nothing.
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
    // CSI m without parameters counts as a single 0, a full reset. The upper limit keeps to the
    // parameters that were stored.
    const int n = std::max(1, std::min(paramCount_, kMaxParams));
    if (paramCount_ == 0) {
        params_[0] = 0;
    }
    // The reference stays good when a 0 assigns a fresh Rendition, as it leads to the same object.
    std::uint8_t& a = sgr_.attr;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = params_[i];
        // True when the next parameter came after a colon and so belongs to this one.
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
            // 4:0 is no underline; the other styles are drawn as one line.
            if (hasSub && params_[i + 1] == 0) {
                a &= ~EMULATION_ATTR_UNDERLINE;
            } else {
                a |= EMULATION_ATTR_UNDERLINE;
            }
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
        case 21: // double underline, drawn single
            a |= EMULATION_ATTR_UNDERLINE;
            break;
        case 22:
            // One code ends both bold and dim.
            a &= ~(EMULATION_ATTR_BOLD | EMULATION_ATTR_DIM);
            break;
        case 23:
            a &= ~EMULATION_ATTR_ITALIC;
            break;
        case 24:
            a &= ~EMULATION_ATTR_UNDERLINE;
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
            ExtendedColor(i, n, v == 38);
            continue;
        case 39:
            sgr_.fg = -1;
            break;
        case 49:
            sgr_.bg = -1;
            break;
        case 58: { // underline colour: read and not kept
            // ExtendedColor has to run to find where the colour ends. What it wrote over the
            // foreground is then put back.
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
                // 8..15 are the bright colours, so 91 gives 9.
                sgr_.fg = static_cast<int>(v - 90 + 8);
            } else if (v >= 100 && v <= 107) {
                sgr_.bg = static_cast<int>(v - 100 + 8);
            }
            break;
        }
        // Sub-parameters of anything else are skipped.
        while (i + 1 < n && (subParams_ >> (i + 1) & 1u) != 0) {
            // Without this the 3 of 4:3 would be read as italic.
            ++i;
        }
    }
    // Given to the window only when something is drawn with it.
    sgrPending_ = true;
}

// Compares the rendition wanted with what the window was last given and queues only the
// differences. If there are none, nothing is queued and the open text block can go on growing.
// While emittedKnown_ is false everything is sent.
void XtermEmulation::EmitSgrState() {
    sgrPending_ = false;
    const std::uint8_t attr = sgr_.attr;
    std::uint32_t fg = EMULATION_DEFAULT_COLOR;
    if (sgr_.fg >= 0) {
        // Bold also brightens the eight basic colours, as xterm users expect.
        const bool bright = sgr_.fg < 8 && (attr & EMULATION_ATTR_BOLD) != 0;
        // Bold with colour 1 gives 9, the full red. Colours from 8 up and direct ones are not
        // changed by bold.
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
    // Made in a local buffer and queued at once: bytes stored through the
    // queue's pointer would make the compiler reload every member.
    std::uint8_t records[4 * 8];
    // There are at most four blocks, two for the attributes and one for each colour, which is just
    // what records holds.
    std::size_t n = 0;
    const auto add = [&](std::uint16_t kind, std::uint32_t arg) {
        std::uint8_t* r = records + 8 * n++;
        Put16(r, kind);
        Put16(r + 2, 0);
        Put16(r + 4, static_cast<std::uint16_t>(arg & 0xFFFF));
        Put16(r + 6, static_cast<std::uint16_t>(arg >> 16));
    };
    if (!emittedKnown_ || attr != emittedAttr_) {
        // The attribute block can only add bits or clear them all.
        if (!emittedKnown_ || (emittedAttr_ & ~attr) != 0) {
            // Going from bold and underline to bold alone, a bit has to go: 0 is sent, then bold.
            // Going the other way, only the underline is sent.
            add(EMULATION_ATTRIBUTE, 0);
            if (attr) {
                add(EMULATION_ATTRIBUTE, attr);
            }
        } else {
            add(EMULATION_ATTRIBUTE, static_cast<std::uint16_t>(attr & ~emittedAttr_));
        }
        emittedAttr_ = attr;
    }
    if (!emittedKnown_ || fg != emittedFg_) {
        add(EMULATION_FOREGROUND, fg);
        emittedFg_ = fg;
    }
    if (!emittedKnown_ || bg != emittedBg_) {
        add(EMULATION_BACKGROUND, bg);
        emittedBg_ = bg;
    }
    if (n > 0) {
        std::memcpy(Room(8 * n), records, 8 * n);
        size_ += 8 * n;
        pending_ += n;
        // Text that follows must start a new block. Joined to the one before, it would be drawn
        // with the old rendition.
        lastText_ = kNoText;
    }
    emittedKnown_ = true;
}

// --- keys ---------------------------------------------------------------------

namespace {

// Virtual-key numbers of the keys encoded here.
enum : std::uint16_t {
    // These are the Windows virtual-key codes. The function keys and the keypad are encoded by
    // their distance from the first of a range, so the values have to stay consecutive.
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
};

// Appends the character as the host's set writes it; ASCII is the same in all three. For CP437 the
// table is searched for the code point and its place gives the byte: U+00E9 is entry 2 and becomes
// 82. A character without a byte in the set is sent as a question mark.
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

// Encodes the keys for which the host expects something other than a plain character, and returns
// 1. 0 leaves the key to the program or to the character message that MapKey receives. A key that
// also types a character sets swallowChar_, so that MapKey does not send it a second time.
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
        // Shift with Up gives mod 2 and so ESC [ 1 ; 2 A. A key with modifiers takes this form in
        // application mode too.
        if (mod > 1) {
            std::snprintf(buf, sizeof buf, "\x1b[1;%d%c", mod, final);
        } else {
            std::snprintf(buf, sizeof buf, "\x1b%c%c", application ? 'O' : '[', final);
        }
    };
    // A key of the tilde kind: CSI n ~, CSI n;m ~ with modifiers.
    const auto tilde = [&](int code) {
        // Control with Delete gives mod 5 and so ESC [ 3 ; 5 ~.
        if (mod > 1) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;%d~", code, mod);
        } else {
            std::snprintf(buf, sizeof buf, "\x1b[%d~", code);
        }
    };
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
            // 2 is Shift alone. With Control or Alt added, the key does go to the host.
            return 0;
        }
        tilde(m.wParam == kVkInsert ? 2 : m.wParam == kVkPrior ? 5 : 6);
        break;
    case kVkDelete:
        tilde(3);
        break;
    case kVkBack:
        // Backspace sends DEL, or BS with Control, and Alt puts ESC in front. The character
        // message that follows is swallowed.
        std::snprintf(buf, sizeof buf, "%s%c", alt ? "\x1b" : "", control ? '\x08' : '\x7f');
        typesChar = true;
        break;
    case kVkTab:
        if (!shift) {
            // A plain Tab goes out through MapKey as the character it types.
            return 0;
        }
        std::snprintf(buf, sizeof buf, "\x1b[Z");
        typesChar = true;
        break;
    default:
        if (m.wParam >= kVkF1 && m.wParam <= kVkF4) {
            // F1 to F4 send the letters P, Q, R and S.
            const char final = static_cast<char>('P' + (m.wParam - kVkF1));
            if (mod > 1) {
                std::snprintf(buf, sizeof buf, "\x1b[1;%d%c", mod, final);
            } else {
                std::snprintf(buf, sizeof buf, "\x1bO%c", final);
            }
        } else if (m.wParam >= kVkF5 && m.wParam <= kVkF12) {
            // The numbering has gaps at 16 and 22: F6 is 17 and F11 is 23.
            static constexpr int kCodes[] = {15, 17, 18, 19, 20, 21, 23, 24};
            tilde(kCodes[m.wParam - kVkF5]);
        } else if (keypadApp_ && mod == 1) {
            // The keypad in application mode: SS3 and a letter per key.
            if (m.wParam >= kVkNumpad0 && m.wParam < kVkNumpad0 + 10) {
                // The digit 3 sends ESC O s.
                std::snprintf(buf, sizeof buf, "\x1bO%c", 'p' + (m.wParam - kVkNumpad0));
            } else if (m.wParam >= kVkMultiply && m.wParam <= kVkDivide) {
                // The codes 106..111 map onto j..o in order, so the minus key, 109, sends m.
                std::snprintf(buf, sizeof buf, "\x1bO%c", 'j' + (m.wParam - kVkMultiply));
            } else if (m.wParam == kVkReturn && (m.lParam & EMULATION_KEY_EXTENDED)) {
                // The extended flag tells the keypad's Enter from the main one, which is left to
                // MapKey.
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
    // Set only when something was sent. The returns above leave it false, so the character of a
    // key not handled here still gets through.
    swallowChar_ = typesChar;
    return 1;
}

// Sends a typed character to the host and returns 2; 0 means that the message is not a character.
// Characters arrive as UTF-16 units, so one above U+FFFF takes two calls and highSurrogate_
// carries the first half to the second.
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
        // D83D followed by DE00 gives 3D << 10, which is F400, plus 200 and 10000: U+1F600.
        cp = 0x10000 + ((static_cast<std::uint32_t>(highSurrogate_) - 0xD800) << 10) + (u - 0xDC00);
    }
    // This also forgets a first half that was not followed by its second.
    highSurrogate_ = 0;
    std::string out;
    if (m.message == EMULATION_WM_SYSCHAR || (m.lParam & EMULATION_KEY_ALT)) {
        out += '\x1b'; // Alt sends ESC before the character
    }
    if (cp == '\r' && newLineMode_) {
        // In new line mode Return sends both characters, the counterpart of the line feed that
        // Execute completes with a carriage return.
        out += "\r\n";
    } else {
        EncodeCharacter(cp, charset_, out);
    }
    Send(out);
    return 2;
}

} // namespace xterm
