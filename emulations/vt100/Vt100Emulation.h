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

#include "common/SequenceParser.h"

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

class Vt100Emulation : public emulations::SequenceParser<Vt100Emulation, 16> {
public:
    explicit Vt100Emulation(const EmulationCursor* cursor = nullptr) : cursor_(cursor) {}

    void SetSettings(const Settings& s) { settings_ = s; }
    const Settings& GetSettings() const { return settings_; }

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
    friend class emulations::SequenceParser<Vt100Emulation, 16>;
    using Base = emulations::SequenceParser<Vt100Emulation, 16>;
    static constexpr int MaxParams = 16;
    // OSC strings are read and dropped; a byte from 0x80 on after an
    // intermediate is passed over.
    static constexpr bool kKeepsOsc = false;
    static constexpr bool kHighBytesEndIntermediates = false;

    // The parser's dispatch.
    static bool IsText(std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c >= 0x80; }
    std::size_t Text(const std::uint8_t* p, std::size_t i, std::size_t n);
    bool BeforeControl(std::uint8_t c);
    void EndText() { EndUtf8(); }
    static bool IsC1(std::uint8_t) { return false; }
    void ExecuteC1(std::uint8_t) {}
    void OscDispatch() {}
    bool ResumeAfterWait(Base::Resume reason, std::uint8_t byte);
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

    void Emit(std::uint16_t kind, std::uint16_t a = 0, std::uint16_t b = 0);
    void EmitColor(std::uint16_t kind, std::uint32_t color);
    void EmitText(std::uint16_t kind, const char* bytes, std::size_t n);
    void Send(const char* s) {
        EmitText(EMULATION_SEND_TO_HOST, s, std::char_traits<char>::length(s));
    }
    EmulationCursor CursorNow() const;
    void Reset();

    const EmulationCursor* cursor_;
    Settings settings_;

    // The window leaves its cursor one past the last column after text that
    // filled the line (the next character wraps), and a tab or a cursor
    // right may take it there too. A VT100's cursor never leaves the last
    // column: its motions count from there, and a character after a tab
    // lands there. When the cursor may be past the end, such a step waits
    // for the cursor and first moves it back onto the last column.
    enum class PastEnd : std::uint8_t { No, AfterText, AfterMove };
    PastEnd pastEnd_ = PastEnd::No;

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
    char32_t lastCode_ = 0;                // the last character when it went as Unicode, else 0
    int regionTop_ = 0, regionBottom_ = 0; // as the host set them, 0: none

    // Rendition as the host set it, and what the window was last given.
    int fgIndex_ = -1; // 0..15 palette, -1 default, -2 direct colour
    int bgIndex_ = -1;
    std::uint32_t fgDirect_ = 0, bgDirect_ = 0;
    bool bold_ = false, underline_ = false, blink_ = false, inverse_ = false, italic_ = false;
    bool sgrPending_ = false; // changed since it was last given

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
