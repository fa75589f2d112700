/*
 * Moves received blocks into the stream the main window reads, posting a message for each, and
 * cuts outgoing data into blocks for the layer below. The three send methods build on one another,
 * ending in SendData.
 */
#include "TerminalLayer.h"

#include <algorithm>
#include <cstring>

namespace talma {

TerminalLayer::TerminalLayer(std::unique_ptr<Layer> lower, platform::MessageTarget* notifyWindow)
    : Layer(notifyWindow, "Telnet", std::move(lower)), notify_(notifyWindow) {}

TerminalLayer::~TerminalLayer() = default;

void TerminalLayer::OnUpData() {
    Layer* lower = Lower();
    if (!lower) {
        return;
    }
    for (int count = lower->UpCount(); count > 0; --count) {
        BlockPtr block = lower->DequeueUp();
        if (!block) {
            break;
        }
        received_.Append(std::move(block));
        if (notify_) {
            notify_->PostMessage(WM_TERM_DATA);
        }
    }
}

void TerminalLayer::SendData(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    // The body runs once even for a count of 0, which produces the empty block.
    do {
        const std::size_t take = std::min(DataBlock::kMaxLength, count - at);
        EnqueueDown(MakeBlock(p ? p + at : nullptr, take));
        at += take;
    } while (at < count);
    PostDown();
}

void TerminalLayer::SendText(const char* text) {
    if (text == nullptr) {
        return;
    }
    SendData(text, std::strlen(text));
}

void TerminalLayer::SendString(const unsigned char* s) {
    if (s == nullptr) {
        return;
    }
    // Room for the longest string, 255 characters, plus the zero that SendText needs to find its
    // end.
    char copy[256];
    std::memcpy(copy, s + 1, s[0]);
    copy[s[0]] = '\0';
    SendText(copy);
}

} // namespace talma
