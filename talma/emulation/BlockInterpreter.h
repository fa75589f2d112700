#pragma once

// Applies the blocks an emulation module produces to the screen buffer.

#include "emulation/EmulationModule.h"
#include "screen/ReplyTarget.h"
#include "screen/ScreenBuffer.h"

namespace talma {

class BlockInterpreter {
public:
    explicit BlockInterpreter(ScreenBuffer& screen) : screen_(screen) {}

    // Kind 160 goes here; without a target its bytes are dropped.
    void SetReplyTarget(ReplyTarget* target) { reply_ = target; }
    ReplyTarget* GetReplyTarget() const { return reply_; }

    // Unknown kinds are ignored. Text blocks announcing more than the record
    // holds are cut to EMULATION_BLOCK_TEXT_MAX bytes.
    void Apply(const EmulationBlock& block);

    CursorPosition SavedCursor() const { return saved_; }

private:
    ScreenBuffer& screen_;
    ReplyTarget* reply_ = nullptr;
    CursorPosition saved_;
};

} // namespace talma
