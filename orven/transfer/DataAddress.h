#pragma once

// The six numbers of a data-connection address: the PASV reply the server
// sends and the PORT argument the client sends.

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

// The PORT argument "a,b,c,d,h,l" for an address and port in host byte order.
std::string portArgument(std::uint32_t address, std::uint16_t port);

// Dotted text of an address in host byte order.
std::string dottedAddress(std::uint32_t address);

} // namespace orven
