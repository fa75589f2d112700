// Host bytes through the VT100 module's exports, run by the emulation host
// into the screen, as the program runs the loaded module. The first byte
// picks the delivery size, so sequences split across deliveries are covered
// too, and whether the blocks are taken packed or one by one.

#include "../common/LinkedModule.h"

#include <cstddef>
#include <cstdint>

using fuzzmodule::LinkedModule;
using fuzzmodule::Sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64 * 32;
    const bool packed = (data[0] & 0x80) != 0;
    ++data;
    --size;
    talma::ScreenBuffer screen(80, 24);
    talma::EmulationHost host(screen);
    Sink sink;
    host.SetReplyTarget(&sink);
    if (host.Attach(LinkedModule(packed), "vt100.so") != talma::EmulationHost::LoadResult::Loaded) {
        __builtin_trap();
    }
    while (size > 0) {
        const std::size_t n = size < chunk ? size : chunk;
        host.Feed(data, n);
        data += n;
        size -= n;
    }
    return 0;
}
