// Host bytes into the VT100 module's parser, its blocks into the screen.
// The first byte picks the delivery size, so sequences split across
// deliveries are covered too.

#include "Vt100Emulation.h"

#include "emulation/BlockInterpreter.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Sink : talma::ReplyTarget {
    std::size_t bytes = 0;
    void SendData(const char*, std::size_t n) override { bytes += n; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64 * 32;
    ++data;
    --size;
    talma::ScreenBuffer screen(80, 24);
    talma::BlockInterpreter interpreter(screen);
    Sink sink;
    interpreter.SetReplyTarget(&sink);
    vt100::Vt100Emulation emulation(reinterpret_cast<const EmulationCursor*>(&screen.Cursor()));
    EmulationBlock block;
    while (size > 0) {
        const std::size_t n = size < chunk ? size : chunk;
        emulation.Feed(data, n);
        while (emulation.BlockCount() != 0) {
            emulation.NextBlock(block);
            interpreter.Apply(block);
        }
        data += n;
        size -= n;
    }
    return 0;
}
