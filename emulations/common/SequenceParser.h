#pragma once

// What both emulation modules share of turning host bytes into blocks: the
// packed block queue, the escape-sequence parser (the DEC state machine run
// from one transition table), the parameters it collects, the wait for the
// cursor with the reason to resume, and the rendition given to the window
// as the fewest attribute and colour blocks. A module derives from
// SequenceParser and is its performer: the parser knows nothing of what a
// sequence means, it calls the module's dispatch.
//
// The dispatch a module provides (the parser befriends it, so they may be
// private):
//   bool IsText(c) const        a byte in ground state that starts text
//   size_t Text(p, i, n)        text from p[i]; where it stopped. Calls
//                               WaitFor(Resume::Settle) and returns i when
//                               the text must wait for the cursor
//   bool BeforeControl(c)       before a control in ground state; false
//                               after WaitFor(...) when it must wait
//   void EndText()              a control ends what text was in progress
//   void Execute(c)             a C0 control, in ground state or inside a
//                               sequence
//   bool IsC1(c) const          a byte that is an 8-bit control here
//   void ExecuteC1(c)           that control, wherever it comes
//   void EscDispatch(final)     an escape sequence
//   bool CsiDispatch(final)     a control sequence; false after nothing was
//                               done when it needs the cursor and blocks
//                               are still pending
//   void Sgr()                  CSI ... m without marker or intermediates
//   void OscDispatch()          the OSC string in osc_ ended
//   bool ResumeAfterWait(reason, byte)  the queue ran empty while waiting:
//                               do what waited; false to wait again
// and the constants kKeepsOsc (OSC strings are collected) and
// kHighBytesEndIntermediates (a byte from 0x80 on after an intermediate
// makes the sequence one to ignore, rather than being passed over).

#include "emulation/EmulationModule.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace emulations {

constexpr std::uint32_t Rgb(unsigned r, unsigned g, unsigned b) {
    return r | (g << 8) | (b << 16);
}

// The colour of a 256-colour index: the module's own sixteen, then the 6x6x6
// cube and the grey ramp every terminal of the kind uses.
inline std::uint32_t Color256(unsigned n, const std::uint32_t (&basic)[16]) {
    if (n < 16) {
        return basic[n];
    }
    if (n < 232) {
        static constexpr unsigned level[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        return Rgb(level[n / 36], level[(n / 6) % 6], level[n % 6]);
    }
    const unsigned g = 8 + 10 * (std::min(n, 255u) - 232);
    return Rgb(g, g, g);
}

// Parser states, the rows of the transition table.
enum ParserState : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    String, // DCS, SOS, PM, APC: consumed up to ST
    StateCount
};

namespace parser {

// One byte per state and input byte: the action in the high nibble, the next
// state in the low one.
enum Action : std::uint8_t {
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

constexpr std::uint8_t E(Action a, ParserState s) {
    return static_cast<std::uint8_t>((a << 4) | s);
}

constexpr std::uint8_t Rule(ParserState s, int c, bool highEndsIntermediates) {
    using S = ParserState;
    if (c == 0x18 || c == 0x1A) {
        return E(kAbort, S::Ground);
    }
    if (c == 0x1B) {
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
            return E(kCollect, S::EscapeIntermediate);
        }
        if (c == '[') {
            return E(kStartCsi, S::CsiEntry);
        }
        if (c == ']') {
            return E(kStartOsc, S::OscString);
        }
        if (c == 'P' || c == 'X' || c == '^' || c == '_') {
            return E(kNone, S::String);
        }
        if (c < 0x7F) {
            return E(kEscDispatch, S::Ground);
        }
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
            return E(kCollect, S::CsiIntermediate);
        }
        if (c <= ';') {
            return E(kParam, S::CsiParam);
        }
        if (c <= '?') {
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
        return c == 0x7F || !highEndsIntermediates ? E(kNone, s) : E(kNone, S::CsiIgnore);
    case S::CsiIgnore:
        if (c < 0x20) {
            return E(kExecute, s);
        }
        return c >= 0x40 && c < 0x7F ? E(kNone, S::Ground) : E(kNone, s);
    case S::OscString:
        if (c == 0x07) {
            return E(kOscEnd, S::Ground);
        }
        return c < 0x20 ? E(kNone, s) : E(kOscPut, s);
    case S::String:
    case S::StateCount:
        break;
    }
    return E(kNone, s);
}

struct Table {
    std::uint8_t next[StateCount][256];
};
constexpr Table MakeTable(bool highEndsIntermediates) {
    Table t{};
    for (int s = 0; s < StateCount; ++s) {
        for (int c = 0; c < 256; ++c) {
            t.next[s][c] = Rule(static_cast<ParserState>(s), c, highEndsIntermediates);
        }
    }
    return t;
}
template <bool HighEndsIntermediates>
inline constexpr Table kTable = MakeTable(HighEndsIntermediates);

} // namespace parser

template <class Derived, int MaxParams>
class SequenceParser {
public:
    // Host bytes. A sequence whose effect depends on where the cursor is
    // waits until the blocks before it have been applied; the input behind
    // it waits too and is parsed on from BlockCount().
    void Feed(const std::uint8_t* bytes, std::size_t n) {
        if (resume_ != Resume::None) {
            held_.insert(held_.end(), bytes, bytes + n);
            return;
        }
        const std::size_t used = Parse(bytes, n);
        if (used < n) {
            held_.assign(bytes + used, bytes + n);
            heldPos_ = 0;
        }
    }

    // Pending blocks; parses on when the queue ran empty and input waits.
    std::uint16_t BlockCount() {
        if (QueueEmpty()) {
            size_ = read_ = 0;
            lastText_ = kNoText;
            pending_ = 0;
            // Everything handed out has been applied: the cursor is current.
            while (resume_ != Resume::None && QueueEmpty()) {
                const Resume reason = resume_;
                const std::uint8_t byte = resumeByte_;
                resume_ = Resume::None;
                if (!Self().ResumeAfterWait(reason, byte)) {
                    WaitFor(reason, byte);
                    break;
                }
                const std::size_t used = Parse(held_.data() + heldPos_, held_.size() - heldPos_);
                heldPos_ += used;
                if (resume_ == Resume::None) {
                    held_.clear();
                    heldPos_ = 0;
                }
            }
        }
        return static_cast<std::uint16_t>(std::min<std::size_t>(pending_, 0xFFFF));
    }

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

    // Every pending block at once, packed as GetBlocks gives them; null and
    // 0 when there are none. Valid until the next call.
    const std::uint8_t* TakeBlocks(std::uint32_t& size) {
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

protected:
    SequenceParser() = default;
    using enum ParserState;

    // Why the parser stopped for the cursor, and so what to do once the
    // blocks before have been applied.
    enum class Resume : std::uint8_t {
        None,
        Sequence, // a control sequence, its final byte kept: dispatch it again
        Control,  // a control, taken: settle the cursor, then carry it out
        Settle,   // settle the cursor, then parse on from the byte that waited
    };
    void WaitFor(Resume reason, std::uint8_t byte = 0) {
        resume_ = reason;
        resumeByte_ = byte;
    }
    bool Waiting() const { return resume_ != Resume::None; }

    // --- the block queue ----------------------------------------------------

    static constexpr std::size_t kNoText = ~std::size_t{0};
    static std::uint16_t Get16(const std::uint8_t* p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    static void Put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    static bool IsTextKind(std::uint16_t kind) {
        return kind == EMULATION_TEXT || kind == EMULATION_UNICODE_TEXT ||
               kind == EMULATION_SEND_TO_HOST || kind == EMULATION_TITLE;
    }
    // Room for n more bytes at the end of the queue.
    std::uint8_t* Room(std::size_t n) {
        if (size_ + n > capacity_) {
            Grow(n);
        }
        return queue_.get() + size_;
    }
    void Grow(std::size_t n) {
        std::size_t c = std::max<std::size_t>(capacity_ * 2, 64u << 10);
        while (c < size_ + n) {
            c *= 2;
        }
        auto bigger = std::make_unique<std::uint8_t[]>(c);
        if (size_ > 0) {
            std::memcpy(bigger.get(), queue_.get(), size_);
        }
        queue_ = std::move(bigger);
        capacity_ = c;
    }
    // A block of arguments as it is queued, as one word: written with one
    // store and read back whole, where byte stores read as a word would
    // stall the load behind them.
    static std::uint64_t RecordWord(std::uint16_t kind, std::uint16_t a, std::uint16_t b) {
        if constexpr (std::endian::native == std::endian::little) {
            return kind | static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint64_t>(b) << 48;
        } else {
            std::uint8_t r[8];
            Record(r, kind, a, b);
            std::uint64_t w;
            std::memcpy(&w, r, 8);
            return w;
        }
    }
    // A text block's head (kind and count), written as one store.
    static void PutHead(std::uint8_t* w, std::uint16_t kind, std::uint16_t count) {
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint32_t head = kind | static_cast<std::uint32_t>(count) << 16;
            std::memcpy(w, &head, 4);
        } else {
            Put16(w, kind);
            Put16(w + 2, count);
        }
    }
    // Copies n bytes; the short runs of text between colour changes without
    // a call (two overlapping moves cover any length up to twice theirs).
    static void CopyBytes(std::uint8_t* w, const std::uint8_t* p, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            std::memcpy(w, &a, 8);
            std::memcpy(w + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            std::memcpy(w, &a, 4);
            std::memcpy(w + n - 4, &b, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) {
                w[i] = p[i];
            }
        } else {
            std::memcpy(w, p, n);
        }
    }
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
    void Push(std::uint16_t kind, std::uint16_t a = 0, std::uint16_t b = 0) {
        const std::uint64_t w = RecordWord(kind, a, b);
        std::memcpy(Room(8), &w, 8);
        size_ += 8;
        ++pending_;
        lastText_ = kNoText;
    }
    void PushColor(std::uint16_t kind, std::uint32_t color) {
        Push(kind, static_cast<std::uint16_t>(color & 0xFFFF),
             static_cast<std::uint16_t>(color >> 16));
    }
    bool QueueEmpty() const { return read_ == size_; }

    // --- rendition ----------------------------------------------------------

    // Gives the window this rendition with the fewest blocks: only what
    // differs from what it was last given.
    void EmitRendition(std::uint8_t attr, std::uint32_t fg, std::uint32_t bg) {
        // Written straight into the queue a word at a time: a local buffer
        // copied over would be read back in wider loads than it was written
        // in, which stalls.
        std::uint8_t* const w = Room(4 * 8);
        std::size_t n = 0;
        const auto add = [&](std::uint16_t kind, std::uint32_t arg) {
            const std::uint64_t word = RecordWord(kind, static_cast<std::uint16_t>(arg & 0xFFFF),
                                                  static_cast<std::uint16_t>(arg >> 16));
            std::memcpy(w + 8 * n++, &word, 8);
        };
        const bool known = emittedKnown_;
        if (!known || attr != emittedAttr_) {
            // The attribute block can only add bits or clear them all.
            if (!known || (emittedAttr_ & ~attr) != 0) {
                add(EMULATION_ATTRIBUTE, 0);
                if (attr) {
                    add(EMULATION_ATTRIBUTE, attr);
                }
            } else {
                add(EMULATION_ATTRIBUTE, static_cast<std::uint16_t>(attr & ~emittedAttr_));
            }
            emittedAttr_ = attr;
        }
        if (!known || fg != emittedFg_) {
            add(EMULATION_FOREGROUND, fg);
            emittedFg_ = fg;
        }
        if (!known || bg != emittedBg_) {
            add(EMULATION_BACKGROUND, bg);
            emittedBg_ = bg;
        }
        emittedKnown_ = true;
        size_ += 8 * n;
        pending_ += n;
        if (n > 0) {
            lastText_ = kNoText;
        }
    }
    // After a reset the window has no attribute and the default colours.
    void RenditionReset() {
        emittedKnown_ = true;
        emittedAttr_ = 0;
        emittedFg_ = emittedBg_ = EMULATION_DEFAULT_COLOR;
    }
    // A clear of the screen gives the window its default colours again.
    void RenditionColorsCleared() {
        if (emittedKnown_) {
            emittedFg_ = emittedBg_ = EMULATION_DEFAULT_COLOR;
        }
    }

    // --- sequences ----------------------------------------------------------

    void ClearSequence() {
        paramCount_ = 0;
        params_[0] = 0;
        subParams_ = 0;
        privateMarker_ = 0;
        intermediateCount_ = 0;
    }
    // Parameter i, or def when it is absent or 0.
    int P(int i, int def) const {
        return i < paramCount_ && i < MaxParams && params_[i] != 0 ? static_cast<int>(params_[i])
                                                                   : def;
    }
    // Parameter i came after a colon.
    bool IsSub(int i) const { return i < MaxParams && (subParams_ >> i & 1u) != 0; }

    // Parses from p; returns the bytes consumed (fewer than n when a
    // sequence waits for the cursor).
    std::size_t Parse(const std::uint8_t* p, std::size_t n);

    std::uint8_t state_ = Ground;
    std::uint32_t params_[MaxParams] = {};
    int paramCount_ = 0;          // parameters started (may pass MaxParams)
    std::uint32_t subParams_ = 0; // bit i: parameter i came after a colon
    std::uint8_t privateMarker_ = 0;
    std::uint8_t intermediates_[2] = {};
    int intermediateCount_ = 0;

    // The OSC string being read, when the module keeps them: the bytes kept
    // and the length read.
    static constexpr std::size_t kOscKeep = 2 * EMULATION_BLOCK_TEXT_MAX;
    std::vector<std::uint8_t> osc_;
    std::size_t oscLength_ = 0;

    // Pending blocks, packed (kind, count, then text or four argument
    // bytes). read_ is where the next one starts; lastText_ is the last
    // block when it is text not handed out yet, which a run of text grows.
    std::unique_ptr<std::uint8_t[]> queue_;
    std::size_t size_ = 0, capacity_ = 0, read_ = 0;
    std::size_t lastText_ = kNoText;
    std::size_t pending_ = 0;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
    void Param(std::uint8_t c) {
        if (paramCount_ == 0) {
            paramCount_ = 1;
            params_[0] = 0;
        }
        if (c >= ';' - 1) { // ':' or ';'
            if (paramCount_ < MaxParams) {
                params_[paramCount_] = 0;
                if (c == ':') {
                    subParams_ |= 1u << paramCount_;
                }
            }
            if (paramCount_ < 0x7FFFFFFF) {
                ++paramCount_;
            }
            return;
        }
        const int k = paramCount_ - 1;
        if (k < MaxParams) {
            // Saturate: a huge number is as good as the largest count.
            params_[k] = std::min<std::uint32_t>(params_[k] * 10 + (c - '0'), 65535);
        }
    }

    // Input held back behind a sequence that waits for the cursor.
    std::vector<std::uint8_t> held_;
    std::size_t heldPos_ = 0;
    Resume resume_ = Resume::None;
    std::uint8_t resumeByte_ = 0;

    // What the window was last given of the rendition.
    bool emittedKnown_ = false;
    std::uint32_t emittedFg_ = 0, emittedBg_ = 0;
    std::uint8_t emittedAttr_ = 0;
};

template <class Derived, int MaxParams>
std::size_t SequenceParser<Derived, MaxParams>::Parse(const std::uint8_t* p, std::size_t n) {
    using namespace parser;
    Derived& d = Self();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        if (state_ == Ground) {
            if (d.IsText(c)) {
                i = d.Text(p, i, n);
                if (Waiting()) {
                    return i;
                }
                continue;
            }
            if (!d.BeforeControl(c)) {
                return resume_ == Resume::Control ? i + 1 : i;
            }
            d.EndText();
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
                    for (; j < n; ++j) {
                        const unsigned digit = p[j] - '0';
                        if (digit <= 9) {
                            v = std::min<std::uint32_t>(v * 10 + digit, 65535);
                        } else if (digit <= ';' - '0') {
                            if (k < MaxParams) {
                                params_[k] = v;
                            }
                            ++k;
                            if (digit == ':' - '0' && k < MaxParams) {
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
                    if (k < MaxParams) {
                        params_[k] = v;
                    }
                    paramCount_ = k + 1;
                    subParams_ = sub;
                }
                if (j < n && p[j] >= 0x40 && p[j] <= 0x7E) {
                    i = j + 1;
                    if (p[j] == 'm' && privateMarker_ == 0) {
                        d.Sgr(); // the most common of all
                        continue;
                    }
                    if (!d.CsiDispatch(p[j])) {
                        WaitFor(Resume::Sequence, p[j]);
                        return i;
                    }
                    continue;
                }
                // Anything else goes on through the table.
                state_ = paramCount_ > 0 || privateMarker_ ? CsiParam : CsiEntry;
                i = j;
                continue;
            }
            ++i;
            if (c == 0x1B) {
                ClearSequence();
                state_ = Escape;
            } else if (d.IsC1(c)) {
                d.ExecuteC1(c);
            } else if (c < 0x20) {
                d.Execute(c);
            }
            continue;
        }
        ++i;
        if (d.IsC1(c)) {
            d.ExecuteC1(c);
            continue;
        }
        if (Derived::kKeepsOsc && state_ == OscString && c >= 0x20) {
            // The string's bytes in a run; what passes the kept length is
            // counted and dropped.
            std::size_t j = i;
            while (j < n && p[j] >= 0x20 && !d.IsC1(p[j])) {
                ++j;
            }
            const std::size_t keep =
                std::min(j - (i - 1), kOscKeep - std::min(kOscKeep, osc_.size()));
            osc_.insert(osc_.end(), p + i - 1, p + i - 1 + keep);
            oscLength_ += j - (i - 1);
            i = j;
            continue;
        }
        const std::uint8_t t = kTable<Derived::kHighBytesEndIntermediates>.next[state_][c];
        state_ = t & 0x0F;
        switch (static_cast<Action>(t >> 4)) {
        case kNone:
        case kOscPut:
        case kAbort:
            break;
        case kExecute:
            d.Execute(c);
            break;
        case kEscape:
        case kStartCsi:
            ClearSequence();
            break;
        case kCollect:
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
            d.EscDispatch(c);
            break;
        case kCsiDispatch:
            if (!d.CsiDispatch(c)) {
                WaitFor(Resume::Sequence, c);
                return i;
            }
            break;
        case kStartOsc:
            osc_.clear();
            oscLength_ = 0;
            break;
        case kOscEnd:
            d.OscDispatch();
            break;
        case kOscEscape:
            d.OscDispatch();
            ClearSequence();
            break;
        }
    }
    return n;
}

} // namespace emulations
