#pragma once

// The VT100 emulation: a DEC-style parser state machine (ground, escape,
// CSI entry/param/intermediate/ignore, OSC and DCS/SOS/PM/APC strings, C0
// controls acted on inside sequences) that turns host bytes into screen
// blocks, and the key translation the other way. No window system here.
//
// The module keeps what a VT100 keeps besides the screen: the scroll
// margins and origin mode (positions the host asks for are made absolute
// here, reports are made relative again), the character sets G0 and G1
// (US, British and DEC special graphics; the alternate character ROM's sets
// are the standard characters, as without that ROM; line-drawing characters
// and the pound sign go out as Unicode text), and
// what DECSC saves (rendition, character sets, origin mode; the cursor itself
// is saved by the window). Host text is passed on as single bytes unless the
// session's character set is UTF-8 or Latin-1, which are decoded here.
//
// Recognised and skipped, because a VT100 has no such thing:
//   ICH (CSI @), DCH (CSI P), ECH (CSI X), SU/SD (CSI S, CSI T), CBT (CSI Z),
//   the alternate screen, mouse and paste modes and every other private mode
//   but DECCKM, DECCOLM, DECSCNM, DECOM, DECAWM and DECTCEM, insert mode
//   (CSI 4 h), secondary DA (CSI > c), scroll-back erase (CSI 3 J), window
//   operations, and the contents of OSC, DCS, SOS, PM and APC strings.
// Approximations: ED 2 pushes the old screen into the scroll-back; blink (SGR 5) brightens the
// background as ANSI pictures expect, and bold brightens the eight basic
// foreground colours.

#include "emulation/EmulationModule.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt100 {

struct Settings {
    std::string answerback;
    bool crMovesDown = false;
};

class Vt100Emulation {
public:
    explicit Vt100Emulation(const EmulationCursor* cursor = nullptr) : cursor_(cursor) {}

    void SetSettings(const Settings& s) { settings_ = s; }
    const Settings& GetSettings() const { return settings_; }

    // Host bytes. Sequences whose answer depends on where the cursor really
    // is (cursor position report, absolute column or row) wait until the
    // blocks before them have been applied; the rest of the input waits with
    // them and is parsed on from BlockCount().
    void Feed(const std::uint8_t* bytes, std::size_t n);

    // Pending blocks; parses on when the queue ran empty and input waits.
    std::uint16_t BlockCount();
    void NextBlock(EmulationBlock& out) {
        if (QueueEmpty()) {
            std::memset(&out, 0, 8);
            out.kind = 0xFFFF; // nothing: a kind the program ignores
            return;
        }
        const std::uint8_t* r = queue_.get() + read_;
        if (read_ == lastText_) {
            lastText_ = kNoText;
        }
        const std::uint16_t kind = Get16(r);
        const std::uint16_t count = Get16(r + 2);
        if (IsTextKind(kind)) {
            out.kind = kind;
            out.count = count;
            std::memcpy(out.data, r + 4, count);
            read_ += 4u + count;
        } else {
            out.kind = kind;
            out.count = 0;
            std::memcpy(out.data, r + 4, 4);
            read_ += 8;
        }
        --pending_;
    }
    // Every pending block at once, packed as the module interface's
    // GetBlocks gives them; null and 0 when there are none. Valid until the
    // next call.
    const std::uint8_t* TakeBlocks(std::uint32_t& size);

    // Non-zero when the key was handled (its bytes queued as a send block).
    std::uint16_t KeyDown(EmulationMessage& m);
    // 2 when the character was taken.
    std::uint16_t MapKey(EmulationMessage& m);

    // The session's character set (EMULATION_CHARSET_*): UTF-8 and Latin-1
    // are decoded into Unicode text, anything else passes bytes on as they
    // come (the window draws them in its code page).
    void SetCharacterSet(const char* name);
    // The screen's size, for the margins' defaults.
    void SetScreenSize(int columns, int rows);

    bool CursorKeysApplication() const { return cursorKeysApp_; }
    bool OriginMode() const { return originMode_; }
    bool KeypadApplication() const { return keypadApp_; }

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        OscString,
        String, // DCS, SOS, PM, APC: consumed up to ST
    };

    static constexpr std::size_t kNoText = ~std::size_t{0};
    static bool IsTextKind(std::uint16_t kind) {
        return kind == EMULATION_TEXT || kind == EMULATION_UNICODE_TEXT ||
               kind == EMULATION_SEND_TO_HOST;
    }
    static std::uint16_t Get16(const std::uint8_t* p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    static void Put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Room for n more bytes at the end of the queue.
    std::uint8_t* Room(std::size_t n) {
        if (size_ + n > capacity_) {
            Grow(n);
        }
        return queue_.get() + size_;
    }
    void Grow(std::size_t n);
    // A block of arguments as it is queued.
    static void Record(std::uint8_t* r, std::uint16_t kind, std::uint16_t a, std::uint16_t b) {
        Put16(r, kind);
        Put16(r + 2, 0);
        Put16(r + 4, a);
        Put16(r + 6, b);
    }
    // Blocks of arguments made in a local buffer (bytes stored through the
    // queue's pointer would make the compiler reload every member).
    void PushRecords(const std::uint8_t* records, std::size_t count) {
        std::memcpy(Room(8 * count), records, 8 * count);
        size_ += 8 * count;
        pending_ += count;
        lastText_ = kNoText;
    }
    void Push(std::uint16_t kind, std::uint16_t a, std::uint16_t b) {
        std::uint8_t r[8];
        Record(r, kind, a, b);
        PushRecords(r, 1);
    }
    void PushColor(std::uint16_t kind, std::uint32_t color) {
        Push(kind, static_cast<std::uint16_t>(color & 0xFFFF),
             static_cast<std::uint16_t>(color >> 16));
    }

    // Parses from p; returns the number of bytes consumed (less than n when
    // a sequence waits for the cursor).
    std::size_t Parse(const std::uint8_t* p, std::size_t n);
    void Execute(std::uint8_t c);
    // One byte of host text through the character sets and the decoder.
    void Print(std::uint8_t c);
    void PrintRun(const std::uint8_t* p, std::size_t n);
    // One character as Unicode text.
    void PrintCode(char32_t c);
    // A UTF-8 sequence cut short by a control: the replacement character.
    void EndUtf8() {
        if (utf8Need_ > 0) {
            utf8Need_ = 0;
            PrintCode(0xFFFD);
        }
    }
    // The rows the margins give (1-based), as origin mode counts from them.
    int MarginTop() const { return regionTop_ > 0 ? regionTop_ : 1; }
    int MarginBottom() const {
        return regionBottom_ > 0 && regionBottom_ < rows_ ? regionBottom_ : rows_;
    }
    // Row n as the host means it (1-based, relative in origin mode), made
    // absolute and kept inside the margins in origin mode.
    std::uint16_t AbsoluteRow(int n) const;
    // False while the cursor may be past the end and blocks are pending;
    // otherwise puts it back on the last column when it is past the end.
    bool SettleColumn();
    void SaveState();
    void RestoreState();
    void EscDispatch(std::uint8_t final);
    // False when the sequence needs the cursor and blocks are still pending.
    bool CsiDispatch(std::uint8_t final);
    void Sgr();
    void EmitSgrState();
    void ClearSequence();
    void Param(std::uint8_t c);
    int P(int i, int def) const;

    void Emit(std::uint16_t kind, std::uint16_t a = 0, std::uint16_t b = 0);
    void EmitColor(std::uint16_t kind, std::uint32_t color);
    void EmitText(std::uint16_t kind, const char* bytes, std::size_t n);
    void Send(const char* s) {
        EmitText(EMULATION_SEND_TO_HOST, s, std::char_traits<char>::length(s));
    }
    bool QueueEmpty() const { return read_ == size_; }
    EmulationCursor CursorNow() const;
    void Reset();

    const EmulationCursor* cursor_;
    Settings settings_;

    State state_ = State::Ground;
    static constexpr int MaxParams = 16;
    std::uint32_t params_[MaxParams] = {};
    int paramCount_ = 0; // params started (may exceed MaxParams)
    bool paramStarted_ = false;
    std::uint8_t privateMarker_ = 0;
    std::uint8_t intermediates_[2] = {};
    int intermediateCount_ = 0;
    bool oscEscape_ = false;

    // Input held back behind a sequence that waits for the cursor.
    std::vector<std::uint8_t> held_;
    std::size_t heldPos_ = 0;
    std::uint8_t waitingFinal_ = 0;
    // The window leaves its cursor one past the last column after text that
    // filled the line (the next character wraps), and a tab or a cursor
    // right may take it there too. A VT100's cursor never leaves the last
    // column: its motions count from there, and a character after a tab
    // lands there. When the cursor may be past the end, such a step waits
    // for the cursor and first moves it back onto the last column.
    enum class PastEnd : std::uint8_t { No, AfterText, AfterMove };
    PastEnd pastEnd_ = PastEnd::No;
    bool waitingCursor_ = false;

    // The pending blocks, packed: kind, count, then the text or the four
    // argument bytes. read_ is where the next one starts; lastText_ is the
    // last block when it is text not yet handed out, which a run of text
    // grows.
    std::unique_ptr<std::uint8_t[]> queue_;
    std::size_t size_ = 0, capacity_ = 0, read_ = 0;
    std::size_t lastText_ = kNoText;
    std::size_t pending_ = 0;

    // Modes.
    enum class HostText : std::uint8_t { Bytes, Utf8, Latin1 };
    HostText hostText_ = HostText::Bytes;
    std::uint32_t utf8Code_ = 0;
    int utf8Need_ = 0;
    std::uint32_t utf8Min_ = 0;
    int rows_ = 24, cols_ = 80;
    bool originMode_ = false;
    bool cursorKeysApp_ = false;
    bool keypadApp_ = false;
    bool newLineMode_ = false;
    bool swallowChar_ = false;
    // G0 and G1 as designated: 'B' US, 'A' British, '0' DEC special graphics.
    std::uint8_t charsets_[2] = {'B', 'B'};
    int shift_ = 0; // 0: G0, 1: G1
    std::uint8_t lastPrinted_ = ' ';
    char32_t lastCode_ = 0; // the last character when it went as Unicode, else 0
    int regionTop_ = 0, regionBottom_ = 0; // as the host set them, 0: none

    // Rendition as the host set it, and what the window was last given.
    int fgIndex_ = -1; // 0..15 palette, -1 default, -2 direct colour
    int bgIndex_ = -1;
    std::uint32_t fgDirect_ = 0, bgDirect_ = 0;
    bool bold_ = false, underline_ = false, blink_ = false, inverse_ = false, italic_ = false;
    bool sgrPending_ = false; // changed since it was last given
    bool emittedKnown_ = false;
    std::uint32_t emittedFg_ = 0, emittedBg_ = 0;
    std::uint8_t emittedAttr_ = 0;

    // What DECSC saved; without a save DECRC restores the defaults.
    struct Saved {
        int fgIndex = -1, bgIndex = -1;
        std::uint32_t fgDirect = 0, bgDirect = 0;
        bool bold = false, underline = false, blink = false, inverse = false, italic = false;
        std::uint8_t charsets[2] = {'B', 'B'};
        int shift = 0;
        bool originMode = false;
    } saved_;
};

} // namespace vt100
