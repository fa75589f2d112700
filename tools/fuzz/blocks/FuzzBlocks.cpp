// Block records as a module might fill them, however wrong: any kind, text
// counts beyond the record, huge arguments, invalid UTF-8, for a module of
// either interface version. The screen must stay sound and a title that
// reaches the caption be UTF-8 without controls.

#include "../common/ScreenChecks.h"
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
        if (title.size() > EMULATION_BLOCK_TEXT_MAX * 3 || !fuzzchecks::Utf8(title, true)) {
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
        fuzzchecks::CheckCursor(screen);
    }
    fuzzchecks::CheckScreen(screen);
    return 0;
}
