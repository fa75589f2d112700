// Host bytes through the xterm module run by the emulation host into the
// screen, as the program runs the loaded module: the first byte picks the
// character set, the delivery size, whether blocks are taken packed and
// whether the window can take a new width. The screen must stay sound and a
// title reach the caption as text.

#include "../common/ScreenChecks.h"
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
void SetCharacterSet(EmulationInstance instance, const char* charset);
const char* GetCharacterSet(EmulationInstance instance);
void SetScreenSize(EmulationInstance instance, uint16_t columns, uint16_t rows);
const char* TerminalTypes(void);
int PageKeys(void);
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
    e.setCharacterSet = &SetCharacterSet;
    e.setScreenSize = &SetScreenSize;
    e.terminalTypes = &TerminalTypes;
    e.pageKeys = &PageKeys;
    e.getCharacterSet = &GetCharacterSet;
    return e;
}
} // namespace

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
    if (host.Attach(LinkedModule(packed), "xterm.so") != talma::EmulationHost::LoadResult::Loaded ||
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
