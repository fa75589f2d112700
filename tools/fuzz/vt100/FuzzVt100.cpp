// Host bytes through the VT100 module's exports, run by the emulation host
// into the screen, as the program runs the loaded module. The first byte
// picks the delivery size, so sequences split across deliveries are covered
// too, and whether the blocks are taken packed or one by one.

#include "emulation/EmulationHost.h"

#include <cstddef>
#include <cstdint>

extern "C" {
const char* EmulationName(void);
void Version(uint16_t* major, uint16_t* minor);
EmulationInstance Ordinal_1(EmulationWindowHandle window, EmulationCursor* cursor);
void Ordinal_2(EmulationWindowHandle window, EmulationInstance instance);
void NewBlock(EmulationInstance instance, const uint8_t* bytes, uint16_t count);
uint16_t GetBlockCount(EmulationInstance instance);
void GetBlock(EmulationInstance instance, EmulationBlock* block);
uint16_t NewKeyDown(EmulationInstance instance, EmulationMessage* message);
uint16_t MapKey(EmulationInstance instance, EmulationMessage* message);
const uint8_t* GetBlocks(EmulationInstance instance, uint32_t* size);
}

namespace {
struct Sink : talma::ReplyTarget {
    std::size_t bytes = 0;
    void SendData(const char*, std::size_t n) override { bytes += n; }
};

talma::EmulationEntryPoints LinkedModule(bool packed) {
    talma::EmulationEntryPoints e;
    e.start = &Ordinal_1;
    e.end = &Ordinal_2;
    e.newBlock = &NewBlock;
    e.getBlockCount = &GetBlockCount;
    e.getBlock = &GetBlock;
    e.name = &EmulationName;
    e.newKeyDown = &NewKeyDown;
    e.mapKey = &MapKey;
    e.version = &Version;
    e.getBlocks = packed ? &GetBlocks : nullptr;
    return e;
}
} // namespace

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
