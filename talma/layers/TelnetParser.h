#pragma once

// The receiving half of the telnet protocol (RFC 854) as a pure state
// machine: bytes in, data bytes out, option requests and subnegotiation ends
// reported to an Events sink. Its state survives between deliveries, so a
// command cut between two deliveries is completed when the rest arrives.

#include <cstddef>
#include <cstdint>

namespace talma {

namespace telnet {
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t GA = 249;
inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t TRANSMIT_BINARY = 0;
inline constexpr std::uint8_t ECHO = 1;
inline constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;
inline constexpr std::uint8_t TERMINAL_TYPE = 24;
inline constexpr std::uint8_t NAWS = 31;
inline constexpr std::uint8_t IS = 0;
inline constexpr std::uint8_t SEND = 1;
} // namespace telnet

class TelnetParser {
public:
    enum class State : std::uint8_t {
        Data,
        Command,   // after IAC
        Option,    // after IAC WILL/WONT/DO/DONT
        SubOption, // after IAC SB
        SubCode,   // after IAC SB TERMINAL-TYPE
        Skip,      // inside a subnegotiation of another option: dropped
        SkipIac,   // IAC inside such a subnegotiation
    };

    class Events {
    public:
        virtual ~Events() = default;
        // IAC WILL/WONT/DO/DONT option.
        virtual void OnOption(std::uint8_t command, std::uint8_t option) = 0;
        // IAC SE outside a skipped subnegotiation.
        virtual void OnSubnegotiationEnd() = 0;
    };

    // Parses n bytes. Data bytes are written to out, which has room for n;
    // returns how many were written.
    std::size_t Feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, Events& events);

    // Back to Data, for a new connection.
    void Reset() { state_ = State::Data; }

    State GetState() const { return state_; }
    std::uint8_t PendingCommand() const { return pending_; }
    // The byte after IAC SB TERMINAL-TYPE (1, SEND, from a correct host).
    std::uint8_t SubnegotiationCode() const { return subCode_; }

private:
    void OnCommandByte(std::uint8_t c, std::uint8_t* out, std::size_t& o, Events& events);

    State state_ = State::Data;
    std::uint8_t pending_ = 0;
    std::uint8_t subCode_ = 0;
};

} // namespace talma
