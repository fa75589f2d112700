#include "XtermText.h"

#include <algorithm>
#include <cstring>
#include <utf8proc.h>

namespace xterm {

namespace {

// The same for the copying loop: the length of the character a byte starts
// when it is printable (0 for a control, DEL and what cannot start one), and
// the range of the byte after it as low and span. U+0080..U+009F are left to
// the slow way, which drops them.
struct FastLead {
    std::uint8_t length, low, span;
};
constexpr std::array<FastLead, 256> MakeFastLeads() {
    std::array<FastLead, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const Lead l = kLeads[c];
        if (c >= 0x20 && c < 0x7F) {
            t[c] = {1, 0, 0};
        } else if (l.need > 0) {
            const std::uint8_t low = c == 0xC2 ? 0xA0 : l.low;
            t[c] = {static_cast<std::uint8_t>(l.need + 1), low,
                    static_cast<std::uint8_t>(l.high - low)};
        }
    }
    return t;
}
constexpr std::array<FastLead, 256> kFastLeads = MakeFastLeads();

// DEC special graphics for 0x5F..0x7E: blank, diamond, checker board, the
// control pictures, degree, plus-minus, the box corners and lines, the scan
// lines, less-equal, greater-equal, pi, not-equal, pound, centred dot.
constexpr std::uint16_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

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
        std::memcpy(t[i].bytes, b, 3);
    }
    return t;
}
const std::array<MappedByte, 128> kCp437Utf8 = MakeCp437();

} // namespace

std::string TitleText(const std::uint8_t* p, std::size_t n, Charset cs, std::size_t max) {
    std::string out;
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
                    if (i + k >= n || p[i + k] < low || p[i + k] > high) {
                        ok = false;
                        break;
                    }
                }
            }
            if (!ok) {
                // The bytes that began a character, or one that cannot.
                i += l.need > 0 ? k : 1;
                if (!add(kUtf8Replacement, 3)) {
                    break;
                }
                continue;
            }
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

// The cells a character takes on the screen, by the rule the screen uses:
// none for marks, joiners and variation selectors, two for East Asian wide
// and full-width characters.
int CellWidth(std::uint32_t c) {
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
        return 0;
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CS:
        return 1;
    default:
        break;
    }
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)) >= 2 ? 2 : 1;
}

void XtermEmulation::RememberLastPrinted(const std::uint8_t* end) {
    const std::uint8_t* s = end - 1;
    while ((*s & 0xC0) == 0x80) {
        --s;
    }
    lastLength_ = static_cast<std::uint8_t>(end - s);
    std::memcpy(last_, s, lastLength_);
}

void XtermEmulation::PrintCodePoint(std::uint32_t cp) {
    std::uint8_t b[4];
    const int n = EncodeUtf8(cp, b);
    PushText(EMULATION_UNICODE_TEXT, reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
    std::memcpy(last_, b, static_cast<std::size_t>(n));
    lastLength_ = static_cast<std::uint8_t>(n);
}

std::size_t XtermEmulation::TextRun(const std::uint8_t* p, std::size_t i, std::size_t n) {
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
        std::uint8_t* const q = queue_.get();
        std::uint8_t* w = q + size_;
        std::uint8_t* head;
        unsigned count;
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
                    std::memcpy(&x, p + j, 8);
                    const std::uint64_t y = x ^ (0x7F * kOnes);
                    const std::uint64_t other = (x & kHigh) | ((x - 0x20 * kOnes) & ~x & kHigh) |
                                                ((y - kOnes) & ~y & kHigh);
                    if (other == 0) {
                        j += 8;
                        continue;
                    }
                    const unsigned at = static_cast<unsigned>(__builtin_ctzll(other)) / 8;
                    j += at;
                    // The character's length from its first byte's leading
                    // ones, not from memory: the next step need not wait for
                    // a load. The check below only decides whether to stop.
                    const unsigned lead = static_cast<std::uint8_t>(x >> (8 * at));
                    const unsigned length = static_cast<unsigned>(__builtin_clz(~(lead << 24)));
                    const FastLead f = kFastLeads[lead];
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
                    const std::uint8_t b1 = p[j + 1], b2 = p[j + 2], b3 = p[j + 3];
                    // One branch, hard to mispredict, for text that mixes
                    // ASCII and other characters at random.
                    const bool ok =
                        (f.length != 0) &
                        ((f.length == 1) | (static_cast<std::uint8_t>(b1 - f.low) <= f.span)) &
                        ((f.length < 3) | ((b2 & 0xC0) == 0x80)) &
                        ((f.length < 4) | ((b3 & 0xC0) == 0x80));
                    if (!ok) {
                        break;
                    }
                    j += f.length;
                }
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
                    stop = true;
                    break;
                }
                if (mapped) {
                    std::uint32_t cp = c;
                    if (set == '0' && c >= 0x5F) {
                        cp = kDecGraphics[c - 0x5F];
                    } else if (set == 'A' && c == '#') {
                        cp = 0xA3;
                    }
                    std::uint8_t b[4];
                    put(b, static_cast<unsigned>(EncodeUtf8(cp, b)));
                    ++i;
                    continue;
                }
                std::size_t j = i + 1;
                while (j < end && p[j] >= 0x20 && p[j] < 0x7F) {
                    ++j;
                }
                std::size_t len = j - i;
                while (len > 0) {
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
                const std::uint8_t b[2] = {static_cast<std::uint8_t>(0xC0 | (c >> 6)),
                                           static_cast<std::uint8_t>(0x80 | (c & 0x3F))};
                put(b, 2);
                ++i;
                continue;
            }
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
                put(kUtf8Replacement, 3);
                continue;
            }
            // Byte by byte: it may be cut short or go on in the next delivery.
            utf8_[0] = c;
            utf8Have_ = 1;
            utf8Need_ = l.need;
            utf8Low_ = l.low;
            utf8High_ = l.high;
        }
        Put16(head + 2, static_cast<std::uint16_t>(count));
        if (count == 0 && head + 4 == w) {
            // An empty block opened for a character still incomplete.
            w = head;
            --pending_;
            lastText_ = kNoText;
        } else {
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
    const bool latin1 = charset_ == Charset::Latin1;
    const auto replacement = [this] {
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
            while (k < utf8Need_ && i + k < n && p[i + k] >= (k == 0 ? utf8Low_ : 0x80) &&
                   p[i + k] <= (k == 0 ? utf8High_ : 0xBF)) {
                ++k;
            }
            if (k == utf8Need_) {
                std::uint32_t cp = utf8_[0] & (0x3Fu >> (utf8Have_ + utf8Need_ - 1));
                for (int b = 1; b < utf8Have_; ++b) {
                    cp = cp << 6 | (utf8_[b] & 0x3Fu);
                }
                for (std::size_t b = 0; b < k; ++b) {
                    cp = cp << 6 | (p[i + b] & 0x3Fu);
                }
                if (const int width = CellWidth(cp); width > 0) {
                    PushPainting(EMULATION_INSERT_CHARACTERS, static_cast<std::uint16_t>(width));
                }
                i = TextRun(p, i, i + k);
            } else if (i + k == n) {
                i = TextRun(p, i, n); // still not whole
            } else {
                i = TextRun(p, i, i + k); // cut short: one replacement for it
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
            while (k <= l.need && i + k < n && p[i + k] >= (k == 1 ? l.low : 0x80) &&
                   p[i + k] <= (k == 1 ? l.high : 0xBF)) {
                ++k;
            }
            if (l.need > 0 && k > l.need) {
                e = i + k;
                cp = c & (0x3Fu >> l.need);
                for (std::size_t b = 1; b < k; ++b) {
                    cp = cp << 6 | (p[i + b] & 0x3Fu);
                }
            } else if (l.need > 0 && i + k == n) {
                i = TextRun(p, i, n); // kept until the rest comes
                continue;
            } else {
                replacement(); // what does not decode
                i += k;
                continue;
            }
        }
        if (const int width = CellWidth(cp); width > 0) {
            PushPainting(EMULATION_INSERT_CHARACTERS, static_cast<std::uint16_t>(width));
        }
        i = TextRun(p, i, e);
    }
    return i;
}

} // namespace xterm
