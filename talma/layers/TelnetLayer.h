#pragma once

// The telnet layer, between the driver and the terminal layer. Upward it
// strips the telnet protocol from the host's bytes, answers option requests
// and reports the terminal type; downward it doubles every byte 255 and,
// while local echo is on, hands a copy of what is typed back up.
//
// Options: ECHO and TERMINAL-TYPE are negotiated; TRANSMIT-BINARY only while
// something holds a binary request (a file transfer, for instance); every
// other option is refused (WILL/WONT answered with DONT, DO/DONT with WONT).
// Subnegotiations of other options are skipped up to their IAC SE.

#include "BlockStream.h"
#include "Layer.h"
#include "TelnetParser.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talma {

class TelnetLayer : public Layer, private TelnetParser::Events {
public:
    // Data goes up in blocks of at most this many bytes.
    static constexpr std::size_t kMaxUpBlock = 10000;

    // Built on the driver; links itself above it. Local echo off, no
    // terminal type.
    explicit TelnetLayer(std::unique_ptr<Layer> lower);
    ~TelnetLayer() override;

    // The name reported when the host asks for the terminal type; an empty
    // text leaves no name (an empty report).
    void SetTerminalType(std::string_view name);
    const std::string& TerminalType() const { return terminalType_; }

    bool LocalEcho() const { return localEcho_; }
    // While suspended nothing sent down is echoed up, whatever the ECHO
    // option says: a program talking to the host must not hear itself.
    void SetEchoSuspended(bool on) { echoSuspended_ = on; }

    // TRANSMIT-BINARY (RFC 856) in both directions. Holders nest: the first
    // request asks the host (DO and WILL), the last release turns off what
    // was agreed (DONT and WONT). Without a holder the host's offers are
    // refused as before.
    void RequestBinary();
    void ReleaseBinary();
    bool BinaryReceive() const { return hostBinary_ == Binary::On; } // host sends 8-bit
    bool BinaryTransmit() const { return ourBinary_ == Binary::On; } // we send 8-bit
    // A request or release that the host has not answered yet.
    bool BinaryPending() const;

    // Turns local echo on and starts the parser afresh, then opens the driver.
    void Open(const SiteAddress& site) override;

    void OnUpData() override;
    void OnDownData() override;

    // The answer to IAC command option, and what it does to local echo.
    static std::array<std::uint8_t, 3> AnswerOption(std::uint8_t command, std::uint8_t option,
                                                    bool& localEcho);

    const TelnetParser& Parser() const { return parser_; }

private:
    enum class Binary : std::uint8_t { Off, On, WantOn, WantOff };

    void OnOption(std::uint8_t command, std::uint8_t option) override;
    void OnSubnegotiationEnd() override;
    void SendDownDoubled(BlockPtr block);
    void OnBinaryOption(std::uint8_t command);
    void SendCommand(std::uint8_t command, std::uint8_t option);

    BlockStream input_;
    TelnetParser parser_;
    bool localEcho_ = false;
    bool echoSuspended_ = false;
    int binaryHolders_ = 0;
    Binary hostBinary_ = Binary::Off;
    Binary ourBinary_ = Binary::Off;
    std::string terminalType_;
    std::array<std::uint8_t, 3> reply_{};
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> doubled_;
};

} // namespace talma
