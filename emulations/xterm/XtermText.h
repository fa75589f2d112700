#pragma once

// What the xterm module's text decoding shares with its other parts: the
// UTF-8 lead bytes, the upper half of CP437, the UTF-8 encoder and the
// decoding of a title.

#include "XtermEmulation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace xterm {

inline constexpr std::uint8_t kUtf8Replacement[3] = {0xEF, 0xBF, 0xBD};

// What a byte that starts a UTF-8 character asks for: the continuation
// bytes still due and the range the first of them must lie in (which is what
// rules out overlong forms, surrogates and code points past U+10FFFF). need 0:
// the byte cannot start a character.
struct Lead {
    std::uint8_t need, low, high;
};
constexpr std::array<Lead, 256> MakeLeads() {
    std::array<Lead, 256> t{};
    for (int c = 0; c < 256; ++c) {
        Lead l{0, 0x80, 0xBF};
        if (c >= 0xC2 && c <= 0xDF) {
            l.need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            l.need = 2;
            l.low = c == 0xE0 ? 0xA0 : 0x80;
            l.high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            l.need = 3;
            l.low = c == 0xF0 ? 0x90 : 0x80;
            l.high = c == 0xF4 ? 0x8F : 0xBF;
        }
        t[c] = l;
    }
    return t;
}
inline constexpr std::array<Lead, 256> kLeads = MakeLeads();

// Code points of CP437's upper half.
inline constexpr std::uint16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code point as UTF-8 in out (room for four bytes); its length.
inline int EncodeUtf8(std::uint32_t cp, std::uint8_t* out) {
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

// Title bytes in the session's set to UTF-8 without controls, cut at a
// character boundary to at most max bytes.
std::string TitleText(const std::uint8_t* p, std::size_t n, Charset cs, std::size_t max);

} // namespace xterm
