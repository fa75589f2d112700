// Block records as a module might fill them, however wrong: any kind, text
// counts beyond the record, huge arguments, invalid UTF-8, for a module of
// either interface version. The screen must stay sound: the cursor within its width,
// every double-width character whole, every line's text UTF-8 and a title
// that reaches the caption UTF-8 without controls.

#include "emulation/BlockInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
struct Sink : talma::ReplyTarget {
    std::size_t bytes = 0;
    void SendData(const char*, std::size_t n) override { bytes += n; }
};

// Whether s is well-formed UTF-8; for a caption also free of C0 and C1
// controls.
bool Utf8(const std::string& s, bool caption) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > s.size() || (caption && len == 1 && (c < 0x20 || c == 0x7F))) {
            return false;
        }
        std::uint32_t cp = len == 1 ? c : c & (0x3Fu >> (len - 1));
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (b & 0x3Fu);
        }
        static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ||
            (caption && cp >= 0x80 && cp < 0xA0)) {
            return false;
        }
        i += len;
    }
    return true;
}

// A scroll region's bounds are taken as the module sends them, so the row
// may pass the screen's last; the column never passes its width.
void CheckCursor(const talma::ScreenBuffer& screen) {
    if (screen.Cursor().row < 0 || screen.Cursor().column < 0 ||
        screen.Cursor().column > screen.Cols()) {
        __builtin_trap();
    }
}

void CheckScreen(const talma::ScreenBuffer& screen) {
    const int cols = screen.Cols();
    for (int r = 0; r < screen.Rows(); ++r) {
        const talma::ScreenBuffer::Line* line = screen.ScreenLine(r);
        if (line == nullptr) {
            continue;
        }
        for (int c = 0; c < cols; ++c) {
            const std::uint32_t w = line->characters[c];
            if ((w & talma::Cell::Wide) &&
                (c + 1 >= cols || !(line->characters[c + 1] & talma::Cell::Continuation))) {
                __builtin_trap();
            }
            if ((w & talma::Cell::Continuation) &&
                (c == 0 || !(line->characters[c - 1] & talma::Cell::Wide))) {
                __builtin_trap();
            }
            char32_t marks[talma::Cell::MaxMarks + 1];
            if (line->MarksOf(c, marks) > talma::Cell::MaxMarks) {
                __builtin_trap();
            }
        }
        if (!Utf8(line->Text(0, cols), false)) {
            __builtin_trap();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The screen size comes from the input as well, and so do the module's
    // version and whether the window can take a new width.
    talma::ScreenBuffer screen(1 + data[0] % 140, 1 + data[1] % 260);
    talma::BlockInterpreter interpreter(screen);
    Sink sink;
    if (data[0] & 0x80) {
        interpreter.SetReplyTarget(&sink);
    }
    const bool v2 = (data[1] & 0x80) != 0;
    interpreter.SetVersion(v2 ? 2 : 1);
    const bool widens = (data[1] & 0x40) != 0;
    interpreter.SetColumnsHandler([widens](int) { return widens; });
    interpreter.SetTitleHandler([](const std::string& title) {
        if (title.size() > EMULATION_BLOCK_TEXT_MAX * 3 || !Utf8(title, true)) {
            __builtin_trap();
        }
    });
    data += 2;
    size -= 2;
    EmulationBlock block;
    while (size >= 4) {
        std::memset(&block, 0, sizeof block);
        block.kind = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        block.count = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
        data += 4;
        size -= 4;
        // Small kinds are the known ones: fold the rest mostly onto them.
        if (block.kind & 0x8000) {
            block.kind = static_cast<std::uint16_t>(block.kind % 168);
        }
        std::size_t body = 4;
        if (block.kind == EMULATION_TEXT || block.kind == EMULATION_SEND_TO_HOST ||
            block.kind == EMULATION_UNICODE_TEXT || block.kind == EMULATION_TITLE) {
            body = block.count % 64;
        }
        body = body < size ? body : size;
        std::memcpy(block.data, data, body);
        data += body;
        size -= body;
        interpreter.Apply(block);
        CheckCursor(screen);
    }
    CheckScreen(screen);
    return 0;
}
