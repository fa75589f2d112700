// Host bytes through the xterm module's exports. The first byte picks the
// character set, the delivery size and whether blocks are taken packed or one
// by one. The same input is also fed in one go: both must give the same
// blocks (texts joined), every text whole UTF-8 within the block's size.

#include "../common/Utf8Check.h"
#include "emulation/EmulationModule.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
EmulationInstance Ordinal_1(EmulationWindowHandle window, EmulationCursor* cursor);
void Ordinal_2(EmulationWindowHandle window, EmulationInstance instance);
void SetCharacterSet(EmulationInstance instance, const char* charset);
void SetScreenSize(EmulationInstance instance, uint16_t columns, uint16_t rows);
void NewBlock(EmulationInstance instance, const uint8_t* bytes, uint16_t count);
uint16_t GetBlockCount(EmulationInstance instance);
void GetBlock(EmulationInstance instance, EmulationBlock* block);
const uint8_t* GetBlocks(EmulationInstance instance, uint32_t* size);
uint16_t NewKeyDown(EmulationInstance instance, EmulationMessage* message);
uint16_t MapKey(EmulationInstance instance, EmulationMessage* message);
}

namespace {

// The blocks as one string: kind, then the text or the arguments; texts that
// follow each other joined.
struct Record {
    // Holds the comparable form of the blocks, such as "|" + kind + ":" + bytes for each recorded
    // entry.
    std::string out;
    // True while the last entry is EMULATION_UNICODE_TEXT, so that the next one can be joined to
    // it.
    bool lastText = false;

    // Text "ab" then "c" is recorded exactly like "abc" in one block, so cuts between deliveries
    // leave no trace. For the other kinds four bytes are copied whatever count says, so data must
    // have four readable bytes.
    void Add(std::uint16_t kind, const std::uint8_t* data, std::uint16_t count) {
        const bool text = kind == EMULATION_UNICODE_TEXT || kind == EMULATION_SEND_TO_HOST ||
                          kind == EMULATION_TITLE;
        if (text) {
            if (count > EMULATION_BLOCK_TEXT_MAX) {
                __builtin_trap();
            }
            // Bytes meant for the host need not be UTF-8; they are held to the size limit only.
            if (kind != EMULATION_SEND_TO_HOST && !fuzzchecks::Utf8(data, count)) {
                __builtin_trap();
            }
        }
        // Only EMULATION_UNICODE_TEXT is joined. Two titles in a row, or two replies, stay two
        // entries.
        if (kind == EMULATION_UNICODE_TEXT && lastText) {
            out.append(reinterpret_cast<const char*>(data), count);
            return;
        }
        out += '|';
        out += std::to_string(kind);
        out += ':';
        out.append(reinterpret_cast<const char*>(data), text ? count : 4);
        lastText = kind == EMULATION_UNICODE_TEXT;
    }
};

// Both ways of fetching pass the same kind, data and count to Record, which is what lets a packed
// run be compared with an unpacked one.
void Drain(EmulationInstance h, bool packed, Record& r) {
    if (packed) {
        std::uint32_t size = 0;
        while (const std::uint8_t* p = GetBlocks(h, &size)) {
            for (std::uint32_t i = 0; i < size;) {
                // Kind and count are stored low byte first: 0x34 0x12 reads as 0x1234.
                const std::uint16_t kind = static_cast<std::uint16_t>(p[i] | p[i + 1] << 8);
                const std::uint16_t count = static_cast<std::uint16_t>(p[i + 2] | p[i + 3] << 8);
                const bool text = kind == EMULATION_UNICODE_TEXT ||
                                  kind == EMULATION_SEND_TO_HOST || kind == EMULATION_TITLE;
                r.Add(kind, p + i + 4, count);
                // The step must match the packing: a text of 5 bytes takes 4 + 5 = 9, another kind
                // takes 4 + 4 = 8 whatever its count.
                i += 4 + (text ? count : 4);
            }
        }
        return;
    }
    EmulationBlock b;
    while (GetBlockCount(h) != 0) {
        GetBlock(h, &b);
        r.Add(b.kind, b.data, b.count);
    }
}

// Each call makes and ends its own instance, so no state leaks from one run into the next. Blocks
// are drained after each delivery, and chunk must not exceed 65535 because the count is 16 bits
// wide.
std::string Run(const std::uint8_t* data, std::size_t size, const char* charset,
                std::size_t chunk, bool packed) {
    EmulationCursor cursor{5, 3};
    const EmulationInstance h = Ordinal_1(1, &cursor);
    SetScreenSize(h, 80, 24);
    SetCharacterSet(h, charset);
    Record r;
    while (size > 0) {
        const std::size_t n = size < chunk ? size : chunk;
        NewBlock(h, data, static_cast<std::uint16_t>(n));
        Drain(h, packed, r);
        data += n;
        size -= n;
    }
    Ordinal_2(1, h);
    return r.out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static const char* const kSets[] = {EMULATION_CHARSET_UTF8, EMULATION_CHARSET_CP437,
                                        EMULATION_CHARSET_LATIN1, EMULATION_CHARSET_UTF8};
    const char* charset = kSets[data[0] & 3];
    const bool packed = (data[0] & 4) != 0;
    // Gives 1 to 2017: a byte of 65 becomes 65 % 64 = 1, times 32, plus 1 = 33.
    const std::size_t chunk = 1 + data[1] % 64 * 32;
    data += 2;
    size -= 2;
    const std::string pieces = Run(data, size, charset, chunk, packed);
    // Turning packed round makes one comparison cover both the cutting and the fetching. Input
    // over 65535 bytes is still cut here.
    const std::string whole = Run(data, size, charset, 65535, !packed);
    if (pieces != whole) {
        __builtin_trap();
    }
    // Keys and characters after whatever the host set up.
    EmulationCursor cursor{0, 0};
    const EmulationInstance h = Ordinal_1(1, &cursor);
    SetCharacterSet(h, charset);
    NewBlock(h, data, static_cast<std::uint16_t>(size < 4096 ? size : 4096));
    for (std::size_t i = 0; i + 3 <= size && i < 96; i += 3) {
        // Three bytes make one message: bit 0 of the first picks the kind, its top three bits land
        // in bits 25 to 27, and the other two form a 16-bit value, low byte first. At most 32
        // messages are sent.
        EmulationMessage m{1, static_cast<std::uint16_t>(data[i] & 1 ? EMULATION_WM_KEYDOWN : EMULATION_WM_CHAR),
                           static_cast<std::uint16_t>(data[i + 1] | data[i + 2] << 8),
                           static_cast<std::int32_t>(1 | (data[i] & 0xE0) << 20), 0};
        if (m.message == EMULATION_WM_KEYDOWN) {
            NewKeyDown(h, &m);
        } else {
            MapKey(h, &m);
        }
    }
    Record r;
    Drain(h, true, r);
    Ordinal_2(1, h);
    return 0;
}
