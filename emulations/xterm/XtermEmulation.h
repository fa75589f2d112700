#pragma once

// The xterm-class emulation: host bytes in the session's character set
// (UTF-8, CP437 or Latin-1) to version-2 screen blocks, and keys the other
// way in the encodings xterm users expect.
//
// The parser is the DEC state machine (ground, escape, escape intermediate,
// CSI entry/param/intermediate/ignore, OSC, and DCS/SOS/PM/APC strings) run
// from one transition table indexed by state and byte; C0 controls act inside
// sequences, CAN and SUB abort, ESC starts over. Ground has two fast paths:
// runs of text (ASCII copied, UTF-8 validated and copied, single-byte sets
// mapped) and control sequences with plain parameters taken in one go.
//
// UTF-8: what does not decode (a byte that cannot start a character, a lone
// continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short by another byte) becomes U+FFFD, and the
// byte that cut it short is read afresh, so one bad byte never swallows the
// next character. A sequence split between two deliveries is completed.
//
// In a Latin-1 session the bytes 0x80..0x9F are the 8-bit controls (CSI,
// OSC, ST, IND, NEL, HTS, RI act); written in UTF-8 they are not shown.
//
// Recognised and left alone: CBT, left and right margins, mode queries, the
// contents of DCS, SOS, PM and APC strings, OSC other than the title, ED 3
// (the scroll-back stays), and window operations but the size report.

#include "common/SequenceParser.h"

#include "emulation/EmulationModule.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xterm {

struct Settings {
    std::string answerback;
    bool crMovesDown = false;
};

enum class Charset : std::uint8_t { Utf8, Cp437, Latin1 };

class XtermEmulation : public emulations::SequenceParser<XtermEmulation, 32> {
public:
    explicit XtermEmulation(const EmulationCursor* cursor = nullptr) : cursor_(cursor) {}

    void SetSettings(const Settings& s) { settings_ = s; }
    const Settings& GetSettings() const { return settings_; }

    // One of the EMULATION_CHARSET_ names (case does not matter); an unknown
    // name leaves the set as it is and returns false.
    bool SetCharacterSet(const char* name);
    Charset CharacterSet() const { return charset_; }
    void SetScreenSize(std::uint16_t columns, std::uint16_t rows);

    // Non-zero when the key was handled (its bytes queued as a send block).
    std::uint16_t KeyDown(EmulationMessage& m);
    // 2 when the character was taken (sent in the session's character set).
    std::uint16_t MapKey(EmulationMessage& m);

    bool CursorKeysApplication() const { return cursorKeysApp_; }
    bool KeypadApplication() const { return keypadApp_; }
    bool AlternateScreen() const { return altScreen_; }

    // Longest title handed out, in bytes of UTF-8.
    static constexpr std::size_t kTitleMax = EMULATION_BLOCK_TEXT_MAX;

private:
    friend class emulations::SequenceParser<XtermEmulation, 32>;
    using Base = emulations::SequenceParser<XtermEmulation, 32>;
    static constexpr int kMaxParams = 32;
    // Title strings are kept (up to kOscKeep bytes; the rest of a longer one
    // is read and dropped); a byte from 0x80 on ends a sequence with an
    // intermediate.
    static constexpr bool kKeepsOsc = true;
    static constexpr bool kHighBytesEndIntermediates = true;

    // A block that paints with the current rendition gets it first.
    void PushPainting(std::uint16_t kind, std::uint16_t a = 0) {
        if (sgrPending_) {
            EmitSgrState();
        }
        Push(kind, a, 0);
    }
    void PushText(std::uint16_t kind, const char* bytes, std::size_t n);
    void Send(const char* s) { PushText(EMULATION_SEND_TO_HOST, s, std::strlen(s)); }
    void Send(const std::string& s) { PushText(EMULATION_SEND_TO_HOST, s.data(), s.size()); }
    EmulationCursor CursorNow() const;

    // The parser's dispatch.
    bool IsText(std::uint8_t c) const { return (c >= 0x20 && c != 0x7F && !IsC1(c)) || utf8Need_; }
    std::size_t Text(const std::uint8_t* p, std::size_t i, std::size_t n);
    bool BeforeControl(std::uint8_t c);
    void EndText() {}
    // In a Latin-1 session the bytes 0x80..0x9F are the 8-bit controls.
    bool IsC1(std::uint8_t c) const { return charset_ == Charset::Latin1 && c >= 0x80 && c < 0xA0; }
    bool ResumeAfterWait(Base::Resume reason, std::uint8_t byte);
    // Text from p[i] on, up to the first control; returns where it stopped.
    std::size_t TextRun(const std::uint8_t* p, std::size_t i, std::size_t n);
    // The same in insert mode, a character at a time.
    std::size_t InsertRun(const std::uint8_t* p, std::size_t i, std::size_t n);
    // One code point as text (a mapped character, a repeat).
    void PrintCodePoint(std::uint32_t cp);
    void RememberLastPrinted(const std::uint8_t* end);
    void Execute(std::uint8_t c);
    void ExecuteC1(std::uint8_t c);
    void EscDispatch(std::uint8_t final);
    // False when the sequence needs the cursor and blocks are still pending.
    bool CsiDispatch(std::uint8_t final);
    void SetPrivateMode(unsigned mode, bool on);
    void SetAlternateScreen(unsigned mode, bool on);
    void Sgr();
    void ExtendedColor(int& i, int n, bool foreground);
    void EmitSgrState();
    void OscDispatch();
    // Rows as the host addresses them: below the region's top in origin mode.
    std::uint16_t OriginRow(int row) const;
    void CursorHome() { Push(EMULATION_CURSOR_POSITION, OriginRow(1), 1); }
    // After a full line the window leaves its cursor one past the last
    // column (the next character wraps) and a tab or a move right may take
    // it there; an xterm's cursor stays on the last column. Before a
    // backspace, a tab or a move left, up or down, and before text after a
    // tab or a move right, the cursor is read and stepped back onto the last
    // column; false while blocks are pending.
    bool Settle();
    void SaveCursor();
    void RestoreCursor();
    void Reset();
    void SoftReset();
    void EraseWholeScreen();
    bool Mapped() const { return charsets_[shift_] != 'B'; }

    const EmulationCursor* cursor_;
    Settings settings_;
    Charset charset_ = Charset::Utf8;
    int columns_ = 80, rows_ = 24;

    // A UTF-8 character begun but not finished: its bytes so far, how many
    // continuation bytes are still due and the range the next one must be in.
    std::uint8_t utf8_[4] = {};
    std::uint8_t utf8Have_ = 0, utf8Need_ = 0;
    std::uint8_t utf8Low_ = 0x80, utf8High_ = 0xBF;

    // The last graphic character printed, as UTF-8, for REP.
    std::uint8_t last_[4] = {' '};
    std::uint8_t lastLength_ = 1;

    // Modes.
    bool cursorKeysApp_ = false;
    bool keypadApp_ = false;
    bool newLineMode_ = false;
    bool insertMode_ = false;
    bool originMode_ = false;
    bool altScreen_ = false;
    bool pastEnd_ = false;  // text was written: the cursor may be past the end
    bool afterTab_ = false; // a tab or a move right was the last step
    unsigned mouseMode_ = 0;
    bool swallowChar_ = false;
    char16_t highSurrogate_ = 0;
    std::uint8_t charsets_[2] = {'B', 'B'};
    int shift_ = 0;                        // 0: G0, 1: G1
    int regionTop_ = 0, regionBottom_ = 0; // as the host set them, 0: none

    // Rendition as the host set it, and what the window was last given.
    struct Rendition {
        int fg = -1, bg = -1; // 0..255 palette, -1 default, -2 direct
        std::uint32_t fgDirect = 0, bgDirect = 0;
        std::uint8_t attr = 0;        // EMULATION_ATTR_ bits
        bool doubleUnderline = false; // SGR 21, 4:2
    };
    Rendition sgr_;
    // The underline the window draws now (EMULATION_UNDERLINE_STYLE).
    std::uint16_t emittedUnderline_ = 1;
    bool sgrPending_ = false;

    // What DECSC keeps besides the position the window keeps.
    struct Saved {
        Rendition sgr;
        std::uint8_t charsets[2] = {'B', 'B'};
        int shift = 0;
        bool originMode = false;
    };
    Saved saved_;
};

// The cells a character takes on the screen: 0, 1 or 2.
int CellWidth(std::uint32_t c);

// The colour of a 256-colour palette index, 0x00BBGGRR.
std::uint32_t PaletteColor(unsigned index);

} // namespace xterm
