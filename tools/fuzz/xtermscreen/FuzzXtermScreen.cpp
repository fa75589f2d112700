// Host bytes through the xterm module run by the emulation host into the
// screen, as the program runs the loaded module: the first byte picks the
// character set, the delivery size, whether blocks are taken packed and
// whether the window can take a new width. The screen must stay sound and a
// title reach the caption as text.

#include "../common/ScreenChecks.h"
#include "../common/LinkedModule.h"

#include <cstddef>
#include <cstdint>

using fuzzmodule::LinkedModuleV2;
using fuzzmodule::Sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const char* const kSets[] = {EMULATION_CHARSET_UTF8, EMULATION_CHARSET_CP437,
                                        EMULATION_CHARSET_LATIN1, EMULATION_CHARSET_UTF8};
    const char* charset = kSets[data[0] & 3];
    const bool packed = (data[0] & 4) != 0;
    const bool widens = (data[0] & 8) != 0;
    const std::size_t chunk = 1 + (data[0] >> 4) * 97;
    ++data;
    --size;
    talma::ScreenBuffer screen(80, 24);
    talma::EmulationHost host(screen);
    Sink sink;
    host.SetReplyTarget(&sink);
    host.SetCharacterSet(charset);
    host.SetColumnsHandler([widens](int) { return widens; });
    host.SetTitleHandler([](const std::string& title) {
        if (!fuzzchecks::Utf8(title, true)) {
            __builtin_trap();
        }
    });
    if (host.Attach(LinkedModuleV2(packed), "xterm.so") != talma::EmulationHost::LoadResult::Loaded ||
        !host.Version2()) {
        __builtin_trap();
    }
    while (size > 0) {
        const std::size_t n = size < chunk ? size : chunk;
        host.Feed(data, n);
        fuzzchecks::CheckCursor(screen);
        data += n;
        size -= n;
    }
    fuzzchecks::CheckScreen(screen);
    return 0;
}
