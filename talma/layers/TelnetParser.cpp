#include "TelnetParser.h"

#include <cstring>

namespace talma {

using namespace telnet;

void TelnetParser::OnCommandByte(std::uint8_t c, std::uint8_t* out, std::size_t& o,
                                 Events& events) {
    switch (c) {
    case IAC:
        out[o++] = IAC;
        state_ = State::Data;
        break;
    case SE:
        state_ = State::Data;
        events.OnSubnegotiationEnd();
        break;
    case SB:
        state_ = State::SubOption;
        break;
    case WILL:
    case WONT:
    case DO:
    case DONT:
        pending_ = c;
        state_ = State::Option;
        break;
    default:
        // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA and the rest: nothing to do.
        state_ = State::Data;
        break;
    }
}

std::size_t TelnetParser::Feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                               Events& events) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
        switch (state_) {
        case State::Data: {
            // Runs of plain data are copied whole.
            const std::uint8_t* p = in + i;
            const void* iac = std::memchr(p, IAC, n - i);
            const std::size_t run =
                iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - p) : n - i;
            std::memcpy(out + o, p, run);
            o += run;
            i += run;
            if (iac) {
                ++i;
                state_ = State::Command;
            }
            break;
        }
        case State::Command:
            OnCommandByte(in[i++], out, o, events);
            break;
        case State::Option:
            state_ = State::Data;
            events.OnOption(pending_, in[i++]);
            break;
        case State::SubOption:
            // Only the terminal type is ours; any other subnegotiation is
            // dropped up to its IAC SE.
            state_ = in[i++] == TERMINAL_TYPE ? State::SubCode : State::Skip;
            break;
        case State::SubCode:
            subCode_ = in[i++];
            state_ = State::Data;
            break;
        case State::Skip: {
            const void* iac = std::memchr(in + i, IAC, n - i);
            if (!iac) {
                i = n;
            } else {
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - in) + 1;
                state_ = State::SkipIac;
            }
            break;
        }
        case State::SkipIac: {
            const std::uint8_t c = in[i++];
            if (c == SE) {
                state_ = State::Data;
            } else if (c == IAC) {
                state_ = State::Skip; // a doubled 255 inside the subnegotiation
            } else {
                // A host that forgot its IAC SE: the command ends the
                // subnegotiation rather than swallowing the session.
                OnCommandByte(c, out, o, events);
            }
            break;
        }
        }
    }
    return o;
}

} // namespace talma
