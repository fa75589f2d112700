/*
 * Maps two separate sets of system codes onto one numbering: errno values from socket calls, and
 * getaddrinfo() results, which have codes of their own and must not go through the errno function.
 * Several causes can share one number, so the mapping can't be reversed. A code without a case
 * still gives an error number; only 0 gives NoError.
 */
#include "SocketErrors.h"

#include <netdb.h>

#include <cerrno>

namespace platform::sockerr {

int fromErrno(int err) {
    switch (err) {
    case 0:
        return NoError;
    case EINTR:
        return Interrupted;
    case EBADF:
        return BadHandle;
    case EACCES:
    case EPERM:
        return AccessDenied;
    case EFAULT:
        return Fault;
    case EINVAL:
        return Invalid;
    case EMFILE:
    case ENFILE:
        return TooManySockets;
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so this case covers both, and a second
    // label for it would not compile.
    case EWOULDBLOCK:
        return WouldBlock;
    case EINPROGRESS:
        return InProgress;
    case EALREADY:
        return Already;
    case ENOTSOCK:
        return NotSocket;
    case EDESTADDRREQ:
        return DestAddrRequired;
    case EMSGSIZE:
        return MessageSize;
    case EPROTOTYPE:
        return ProtoType;
    case ENOPROTOOPT:
        return NoProtoOpt;
    case EPROTONOSUPPORT:
        return ProtoNoSupport;
    case ESOCKTNOSUPPORT:
        return SocketNoSupport;
    case EOPNOTSUPP:
        return OpNotSupported;
    case EPFNOSUPPORT:
        return PfNoSupport;
    case EAFNOSUPPORT:
        return AfNoSupport;
    case EADDRINUSE:
        return AddrInUse;
    case EADDRNOTAVAIL:
        return AddrNotAvail;
    case ENETDOWN:
        return NetDown;
    case ENETUNREACH:
        return NetUnreach;
    case ENETRESET:
        return NetReset;
    case ECONNABORTED:
        return ConnAborted;
    // EPIPE comes from writing to a connection that can no longer send; it is reported like a
    // reset.
    case ECONNRESET:
    case EPIPE:
        return ConnReset;
    case ENOBUFS:
    case ENOMEM:
        return NoBufs;
    case EISCONN:
        return IsConn;
    case ENOTCONN:
        return NotConn;
    case ESHUTDOWN:
        return Shutdown;
    case ETOOMANYREFS:
        return TooManyRefs;
    case ETIMEDOUT:
        return TimedOut;
    case ECONNREFUSED:
        return ConnRefused;
    case ELOOP:
        return Loop;
    case ENAMETOOLONG:
        return NameTooLong;
    case EHOSTDOWN:
        return HostDown;
    case EHOSTUNREACH:
        return HostUnreach;
    default:
        return NetDown;
    }
}

int fromResolverError(int gaiError) {
    switch (gaiError) {
    case 0:
        return NoError;
    case EAI_NONAME:
        return HostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return NoData;
#endif
    case EAI_ADDRFAMILY:
        return NoData;
    case EAI_AGAIN:
        return TryAgain;
    case EAI_FAIL:
        return NoRecovery;
    case EAI_MEMORY:
        return NoBufs;
    // EAI_SYSTEM, which leaves its cause in errno, ends here too.
    default:
        return NoRecovery;
    }
}

} // namespace platform::sockerr
