#pragma once

// Applies the blocks an emulation module produces to the screen buffer.

#include "emulation/EmulationModule.h"
#include "screen/ReplyTarget.h"
#include "screen/ScreenBuffer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace talma {

class BlockInterpreter {
public:
    explicit BlockInterpreter(ScreenBuffer& screen) : screen_(screen) {}

    // Kind 160 goes here; without a target its bytes are dropped.
    void SetReplyTarget(ReplyTarget* target) { reply_ = target; }
    ReplyTarget* GetReplyTarget() const { return reply_; }

    // The interface version of the module whose blocks come: below 2 the
    // version-2 kinds are unknown and ignored.
    // A version-2 module's erases take the text's background colour, as an
    // xterm's do; a version-1 module's erase to the default colours.
    void SetVersion(int major) {
        v2_ = major >= 2;
        screen_.SetEraseColoring(v2_ ? EraseColoring::CurrentBackground : EraseColoring::Default);
        screen_.SetDoubleUnderline(false);
    }
    bool Version2() const { return v2_; }

    // The window's title from kind 161 (UTF-8 without control characters;
    // empty removes it).
    using TitleHandler = std::function<void(const std::string& title)>;
    void SetTitleHandler(TitleHandler handler) { title_ = std::move(handler); }
    // Kind 81 asks whether the window can show that many columns; true
    // when the screen is to take the width. Without a handler it keeps its
    // width.
    using ColumnsHandler = std::function<bool(int columns)>;
    void SetColumnsHandler(ColumnsHandler handler) { columns_ = std::move(handler); }

    // Unknown kinds are ignored. Text blocks announcing more than the record
    // holds are cut to EMULATION_BLOCK_TEXT_MAX bytes.
    void Apply(const EmulationBlock& block) { Apply(block.kind, block.count, block.data); }
    // The same from its parts: data holds the text (count bytes) or the 4
    // argument bytes.
    void Apply(std::uint16_t kind, std::uint16_t count, const std::uint8_t* data) {
        // Text makes up most of what a host sends.
        if (kind == EMULATION_UNICODE_TEXT && v2_) {
            screen_.WriteUnicode(data, count < EMULATION_BLOCK_TEXT_MAX ? count
                                                                        : EMULATION_BLOCK_TEXT_MAX);
            return;
        }
        if (kind == EMULATION_TEXT) {
            screen_.WriteText(data,
                              count < EMULATION_BLOCK_TEXT_MAX ? count : EMULATION_BLOCK_TEXT_MAX);
            return;
        }
        ApplyControl(kind, count, data);
    }

    // The same for a record of a packed stream, whose colour and attribute
    // records (every other record of coloured text) are carried out inline.
    void ApplyPacked(std::uint16_t kind, std::uint16_t count, const std::uint8_t* data) {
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
        if (kind == EMULATION_ATTRIBUTE) {
            const int a = data[0] | (data[1] << 8);
            screen_.SetAttribute(
                a == 0 ? 0
                       : static_cast<std::uint8_t>(screen_.Attribute() | (a & AttributeBits())));
            return;
        }
        Apply(kind, count, data);
    }

    CursorPosition SavedCursor() const { return saved_; }

private:
    void ApplyControl(std::uint16_t kind, std::uint16_t count, const std::uint8_t* data);
    void ApplyVersion2(std::uint16_t kind, std::uint16_t count, const std::uint8_t* data);
    void SetColumns(int columns);
    void SetTitle(const std::uint8_t* data, int count);
    // The attribute bits a module may set: a version-1 module has underline,
    // bold, italic and inverse; blink, dim, strike-through and invisible
    // came with version 2, so a version-1 module's other bits do nothing.
    std::uint8_t AttributeBits() const {
        return v2_ ? 0xFF : (AttrUnderline | AttrBold | AttrItalic | AttrInverse);
    }

    ScreenBuffer& screen_;
    ReplyTarget* reply_ = nullptr;
    CursorPosition saved_;
    bool v2_ = false;
    TitleHandler title_;
    ColumnsHandler columns_;
};

} // namespace talma
