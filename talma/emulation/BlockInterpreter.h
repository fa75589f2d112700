#pragma once

// Applies the blocks an emulation module produces to the screen buffer.

#include "emulation/EmulationModule.h"
#include "screen/ReplyTarget.h"
#include "screen/ScreenBuffer.h"

#include <cstdint>

namespace talma {

class BlockInterpreter {
public:
    explicit BlockInterpreter(ScreenBuffer& screen) : screen_(screen) {}

    // Kind 160 goes here; without a target its bytes are dropped.
    void SetReplyTarget(ReplyTarget* target) { reply_ = target; }
    ReplyTarget* GetReplyTarget() const { return reply_; }

    // Unknown kinds are ignored. Text blocks announcing more than the record
    // holds are cut to EMULATION_BLOCK_TEXT_MAX bytes.
    void Apply(const EmulationBlock& block) { Apply(block.kind, block.count, block.data); }
    // The same from its parts: data holds the text (count bytes) or the 4
    // argument bytes.
    void Apply(std::uint16_t kind, std::uint16_t count, const std::uint8_t* data) {
        // Text makes up most of what a host sends.
        if (kind == EMULATION_TEXT) {
            screen_.WriteText(data, count < EMULATION_BLOCK_TEXT_MAX ? count
                                                                     : EMULATION_BLOCK_TEXT_MAX);
            return;
        }
        // Colours come next.
        if (kind == EMULATION_FOREGROUND || kind == EMULATION_BACKGROUND) {
            const std::uint32_t c = static_cast<std::uint32_t>(data[0]) |
                                    (static_cast<std::uint32_t>(data[1]) << 8) |
                                    (static_cast<std::uint32_t>(data[2]) << 16) |
                                    (static_cast<std::uint32_t>(data[3]) << 24);
            const ColorPair def = screen_.DefaultColors();
            if (kind == EMULATION_FOREGROUND) {
                screen_.SetForeground(c == EMULATION_DEFAULT_COLOR ? def.foreground
                                                                   : (c & 0x00FFFFFF));
            } else {
                screen_.SetBackground(c == EMULATION_DEFAULT_COLOR ? def.background
                                                                   : (c & 0x00FFFFFF));
            }
            return;
        }
        ApplyControl(kind, count, data);
    }

    CursorPosition SavedCursor() const { return saved_; }

private:
    void ApplyControl(std::uint16_t kind, std::uint16_t count, const std::uint8_t* data);

    ScreenBuffer& screen_;
    ReplyTarget* reply_ = nullptr;
    CursorPosition saved_;
};

} // namespace talma
