/*
 * Turns socket error numbers into short English phrases for the message log. A search through a
 * constant table finds the phrase, and a number without a row is shown as digits. The logging
 * function builds on that lookup, so a number reads the same in the log as elsewhere.
 */
#include "SocketErrorText.h"

#include "ui/OrvenUi.h"

#include <cstdio>

namespace orven {

namespace {

struct ErrorText {
    int error;
    const char* text;
};

// Searched from the top, so the first row with a number wins and the rows need no particular
// order.
const ErrorText kErrorTexts[] = {
    {10004, "Blocking call cancelled"},
    {10022, "app version not supported by DLL"},
    {10024, "no file descriptors available"},
    {10035, "socket marked as non-blocking and SO_LINGER set not 0"},
    {10036, "Blocking operation in progress"},
    {10038, "descriptor is not a socket"},
    {10041, "protocol wrong type for this socket"},
    {10043, "specified protocol not supported"},
    {10044, "socket type not for address family"},
    {10047, "address family not supported"},
    {10048, "address already in use"},
    {10049, "address not available"},
    {10050, "Network subsystem failed"},
    {10053, "connection aborted"},
    {10054, "connection reset"},
    {10055, "no buffer space available"},
    {10057, "not connected"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10064, "host down"},
    {10065, "host unreachable"},
    {10091, "No WinSock present"},
    {10092, "Winsock version not supported"},
    {10093, "WSA Startup not initialized"},
    {11001, "Host not found or server failure"},
    {11002, "Host not found or server failure"},
    {11003, "Non-recoverable: refused or not implemented"},
    {11004, "Valid name, no data record for type"},
};

} // namespace

std::string winsockErrorText(int error) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.error == error) {
            return e.text;
        }
    }
    // The longest result, "error 4294967295", takes 17 bytes with its terminator. A negative
    // number prints as its unsigned value, so -1 gives exactly that text.
    char buf[32];
    std::snprintf(buf, sizeof buf, "error %u", static_cast<unsigned>(error));
    return buf;
}

void logSocketError(const char* label, int error) {
    const std::string text = winsockErrorText(error);
    // A null label and an empty one are treated alike.
    if (label && *label) {
        logMessagef("%s: %s", label, text.c_str());
    } else {
        logMessagef("%s", text.c_str());
    }
}

} // namespace orven
