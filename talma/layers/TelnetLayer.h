#pragma once

// The telnet layer, between the driver and the terminal layer. Upward it
// strips the telnet protocol from the host's bytes, answers option requests
// and reports the terminal type; downward it doubles every byte 255 and,
// while local echo is on, hands a copy of what is typed back up.
//
// Options: ECHO and TERMINAL-TYPE are negotiated; TRANSMIT-BINARY while an
// 8-bit session is wanted or something holds a binary request (a file
// transfer, for instance); NAWS only while the window size is to be reported;
// every other option is refused (WILL/WONT answered with DONT, DO/DONT with
// WONT). Subnegotiations of other options are skipped up to their IAC SE.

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
    // Names for successive requests, most capable first (RFC 1091): each
    // request gets the next one, the last is sent twice to mark the end of
    // the list, and the request after that starts from the first again. An
    // empty list reports an empty name.
    void SetTerminalTypes(std::vector<std::string> names);
    // The name the next request gets.
    const std::string& TerminalType() const { return terminalTypes_[nextType_]; }
    const std::vector<std::string>& TerminalTypes() const { return terminalTypes_; }

    // NAWS (RFC 1073). Off: the host's DO is refused as any other option.
    // On: WILL is offered when the session opens (or at once, in a session),
    // the host's DO is agreed to, and the size goes out when agreed and after
    // every change. Turning it off in a session withdraws it (WONT).
    void SetReportWindowSize(bool on);
    bool ReportWindowSize() const { return reportSize_; }
    bool WindowSizeAgreed() const { return naws_ == Naws::On; }
    // The screen's columns and rows. A size the option cannot carry (0 or
    // over 65535 either way) is never sent; the last good one stands.
    void SetWindowSize(int cols, int rows);
    // The subnegotiation that reports cols x rows, 255 doubled; empty for a
    // size the option cannot carry.
    static std::string WindowSizeReport(int cols, int rows);

    // A session of 8-bit text (a UTF-8 site): TRANSMIT-BINARY is asked for in
    // both directions when the session opens (or at once, in a session) and
    // the host's offers are taken, for as long as it is on. A direction the
    // host refuses stays a plain network terminal. A transfer's request asks
    // again for what was refused, and its release returns to what the
    // session had agreed before.
    void SetEightBitSession(bool on);
    bool EightBitSession() const { return eightBit_; }

    bool LocalEcho() const { return localEcho_; }
    // While suspended nothing sent down is echoed up, whatever the ECHO
    // option says: a program talking to the host must not hear itself.
    void SetEchoSuspended(bool on) { echoSuspended_ = on; }

    // TRANSMIT-BINARY (RFC 856) in both directions. Holders nest: the first
    // request asks the host (DO and WILL), the last release turns off what
    // was agreed (DONT and WONT) beyond what an 8-bit session keeps. Without
    // a holder or an 8-bit session the host's offers are refused as before.
    void RequestBinary();
    void ReleaseBinary();
    bool BinaryReceive() const { return hostBinary_ == Binary::On; } // host sends 8-bit
    bool BinaryTransmit() const { return ourBinary_ == Binary::On; } // we send 8-bit
    // A request or release that the host has not answered yet.
    bool BinaryPending() const;

    // Turns local echo on and starts the parser afresh, then opens the driver
    // and offers what the session wants (binary mode, the window size).
    void Open(const SiteAddress& site) override;
    void Close(int how) override;

    void OnUpData() override;
    void OnDownData() override;

    // The answer to IAC command option, and what it does to local echo.
    static std::array<std::uint8_t, 3> AnswerOption(std::uint8_t command, std::uint8_t option,
                                                    bool& localEcho);

    const TelnetParser& Parser() const { return parser_; }

private:
    enum class Binary : std::uint8_t { Off, On, WantOn, WantOff };
    enum class Naws : std::uint8_t { Off, WantOn, On };

    void OnOption(std::uint8_t command, std::uint8_t option) override;
    void OnSubnegotiationEnd() override;
    void SendDownDoubled(BlockPtr block);
    void OnBinaryOption(std::uint8_t command);
    void OnNawsOption(std::uint8_t command);
    void SendCommand(std::uint8_t command, std::uint8_t option);
    bool BinaryWanted() const { return binaryHolders_ > 0 || eightBit_; }
    void AskBinary();
    void DropBinary(bool hostSide, bool ourSide);
    void SendWindowSize();

    BlockStream input_;
    TelnetParser parser_;
    bool localEcho_ = false;
    bool echoSuspended_ = false;
    int binaryHolders_ = 0;
    Binary hostBinary_ = Binary::Off;
    Binary ourBinary_ = Binary::Off;
    bool eightBit_ = false;
    // What the session had agreed before the first RequestBinary.
    bool hostBinaryBefore_ = false;
    bool ourBinaryBefore_ = false;
    // Between Open and Close: requests go out now, not at the next Open.
    bool session_ = false;
    std::vector<std::string> terminalTypes_{std::string()};
    std::size_t nextType_ = 0;
    bool repeatedLast_ = false;
    bool reportSize_ = false;
    Naws naws_ = Naws::Off;
    int cols_ = 0;
    int rows_ = 0;
    int sentCols_ = 0;
    int sentRows_ = 0;
    std::array<std::uint8_t, 3> reply_{};
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> doubled_;
};

} // namespace talma
