/*
 * Turns socket error numbers into the messages shown to the user. SocketErrorText searches a
 * sorted table, SocketErrorMessage adds the host and port to what it finds, and
 * UnresolvedHostMessage covers a failed name look-up, which needs no number. The functions keep no
 * state and only build text; showing it is left to the caller.
 */
#include "SocketErrorTexts.h"

#include <algorithm>
#include <iterator>

namespace talma {

namespace {

// One table row. The text already carries its number in brackets, so callers add none, and it is a
// string literal, so the pointer handed out stays valid for the whole run.
struct ErrorText {
    int code;
    const char* text;
};

// Sorted by code.
constexpr ErrorText kTexts[] = {
    {10000, "[0] No Error"},
    {10004, "[10004] Interrupted system call"},
    {10009, "[10009] Bad file number"},
    {10013, "[10013] Permission denied"},
    {10014, "[10014] Bad address"},
    {10022, "[10022] Invalid argument"},
    {10024, "[10024] Too many open files"},
    {10035, "[10035] Operation would block"},
    {10036, "[10036] Operation now in progress"},
    {10037, "[10037] Operation already in progress"},
    {10038, "[10038] Socket operation on non-socket"},
    {10039, "[10039] Destination address required"},
    {10040, "[10040] Message too long"},
    {10041, "[10041] Protocol wrong type for socket"},
    {10042, "[10042] Bad protocol option"},
    {10043, "[10043] Protocol not supported"},
    {10044, "[10044] Socket type not supported"},
    {10045, "[10045] Operation not supported on socket"},
    {10046, "[10046] Protocol family not supported"},
    {10047, "[10047] Address family not supported by protocol family"},
    {10048, "[10048] Address already in use"},
    {10049, "[10049] Can't assign requested address"},
    {10050, "[10050] Network is down"},
    {10051, "[10051] Network is unreachable"},
    {10052, "[10052] Net dropped connection or reset"},
    {10053, "[10053] Software caused connection abort"},
    {10054, "[10054] Connection reset by peer"},
    {10055, "[10055] No buffer space available"},
    {10056, "[10056] Socket is already connected"},
    {10057, "[10057] Socket is not connected"},
    {10058, "[10058] Can't send after socket shutdown"},
    {10059, "[10059] Too many references, can't splice"},
    {10060, "[10060] Connection timed out"},
    {10061, "[10061] Connection refused"},
    {10062, "[10062] Too many levels of symbolic links"},
    {10063, "[10063] File name too long"},
    {10064, "[10064] Host is down"},
    {10065, "[10065] No Route to Host"},
    {10066, "[10066] Directory not empty"},
    {10067, "[10067] Too many processes"},
    {10068, "[10068] Too many users"},
    {10069, "[10069] Disc Quota Exceeded"},
    {10070, "[10070] Stale NFS file handle"},
    {10071, "[10071] Too many levels of remote in path"},
    {10091, "[10091] Network SubSystem is unavailable"},
    {10092, "[10092] WINSOCK DLL Version out of range"},
    {10093, "[10093] Successful WSASTARTUP not yet performed"},
    {11001, "[11001] Host not found"},
    {11002, "[11002] Non-Authoritative Host not found"},
    {11003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "[11004] Valid name, no data record of requested type"},
};

} // namespace

// The binary search finds the first row whose code is not below the one asked for, so a new row
// must go in at its sorted place or look-ups may miss. Code 10005 stops at the row for 10009,
// which differs, and gives null; 12000 runs off the end and gives null too.
const char* SocketErrorText(int code) {
    const auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                                     [](const ErrorText& e, int c) { return e.code < c; });
    return (it != std::end(kTexts) && it->code == code) ? it->text : nullptr;
}

std::string SocketErrorMessage(int code, const std::string& host, std::uint32_t port) {
    const char* text = SocketErrorText(code);
    // The null of an unlisted code has to be replaced here, since a std::string must not be built
    // from a null pointer.
    std::string message = text ? text : "Unknown error";
    if (host.empty()) {
        return message;
    }
    const std::string target = host + " port " + std::to_string(port);
    // Only the refusal reads on as a sentence with "by"; other texts get the target in brackets.
    // Code 10054 with host alpha and port 23 gives "[10054] Connection reset by peer (alpha port
    // 23)", and an unlisted code gives "Unknown error (alpha port 23)".
    return message + (code == 10061 ? " by " + target : " (" + target + ")");
}

std::string UnresolvedHostMessage(const std::string& host) {
    // An empty host gets the text without the trailing space that joining would leave.
    return host.empty() ? std::string("Unable to resolve hostname")
                        : "Unable to resolve hostname " + host;
}

} // namespace talma
