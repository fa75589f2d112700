#pragma once

// The six numbers of a data-connection address: the PASV reply the server
// sends and the PORT argument the client sends.

#include "platform/core/SocketAddress.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orven {

struct PasvReply {
    enum Status { Ok, NoNumbers, TooFewNumbers };
    Status status = NoNumbers;
    std::string numbersText;  // the reply from where the numbers start, cut at ")"
    unsigned numbers[6] = {}; // as read
    std::string address;      // "%u.%u.%u.%u" of the first four numbers
    std::uint16_t port = 0;   // low 8 bits of the fifth times 256 plus the sixth, 16 bits
};

// Reads the address out of the reply line to PASV. The numbers start after
// the first "(" or, without one, at the first digit from the fifth character
// on; the text ends at the first ")".
PasvReply parsePasvReply(std::string_view replyLine);

// The port of a reply to EPSV: "(<d><d><d>port<d>)" with one delimiter
// character (33..126, not a digit) used four times. 0 when the reply has no
// such part or the port is 0 or above 65535.
std::uint16_t parseEpsvReply(std::string_view replyLine);

// The EPRT argument "|1|a.b.c.d|port|" or "|2|v6 address|port|"; empty for
// an address of neither family.
std::string eprtArgument(const platform::SocketAddress& address);

// The PORT argument "a,b,c,d,h,l" for an address and port in host byte order.
std::string portArgument(std::uint32_t address, std::uint16_t port);

// Dotted text of an address in host byte order.
std::string dottedAddress(std::uint32_t address);

} // namespace orven
