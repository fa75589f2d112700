#pragma once

// The top of the chain. Received data is appended to Received() and each
// block announced with WM_TERM_DATA to the notify window, which drains the
// stream (several blocks may have arrived by then, so later messages may find
// it empty). Everything to be sent — keys, function-key strings, pasted text,
// the emulation's answers — goes down through SendData, SendText or
// SendString.
//
//   auto driver = std::make_unique<WinsockDriver>(mainWindow);
//   auto telnet = std::make_unique<TelnetLayer>(std::move(driver));
//   telnet->SetTerminalType("VT100");
//   TerminalLayer terminal(std::move(telnet), mainWindow);
//   terminal.Open({"host.example", 23});
//   ... on WM_TERM_DATA: while ((n = terminal.Received().Read(buf, 2049)) > 0) ...
//   terminal.Close(3);

#include "BlockStream.h"
#include "Layer.h"

#include <cstddef>

namespace talma {

class TerminalLayer : public Layer {
public:
    TerminalLayer(std::unique_ptr<Layer> lower, platform::MessageTarget* notifyWindow);
    ~TerminalLayer() override;

    // Opening and closing go to the telnet layer.
    void OnUpData() override;

    // Sends count bytes (runs longer than one block go as several blocks).
    // A count of 0 sends an empty block, which the driver drops.
    void SendData(const void* data, std::size_t count);
    // A zero-terminated text without its zero; nothing for null.
    void SendText(const char* text);
    // A length-prefixed string (first byte the length, at most 255); a zero
    // character in it ends what is sent. Nothing for null.
    void SendString(const unsigned char* s);

    // What was received and not yet read by the main window.
    BlockStream& Received() { return received_; }

    platform::MessageTarget* NotifyWindow() const { return notify_; }

private:
    platform::MessageTarget* notify_;
    BlockStream received_;
};

} // namespace talma
