#pragma once

// Socket error numbers in the numbering both programs know (10004 for an
// interrupted call, 10061 for a refused connect, 11001 for an unknown host).
// The texts shown for them belong to the programs.

namespace platform::sockerr {

inline constexpr int NoError = 0;
inline constexpr int Interrupted = 10004;      // WSAEINTR: blocking call cancelled
inline constexpr int BadHandle = 10009;        // WSAEBADF
inline constexpr int AccessDenied = 10013;     // WSAEACCES
inline constexpr int Fault = 10014;            // WSAEFAULT
inline constexpr int Invalid = 10022;          // WSAEINVAL
inline constexpr int TooManySockets = 10024;   // WSAEMFILE
inline constexpr int WouldBlock = 10035;       // WSAEWOULDBLOCK
inline constexpr int InProgress = 10036;       // WSAEINPROGRESS: a blocking call is running
inline constexpr int Already = 10037;          // WSAEALREADY
inline constexpr int NotSocket = 10038;        // WSAENOTSOCK
inline constexpr int DestAddrRequired = 10039; // WSAEDESTADDRREQ
inline constexpr int MessageSize = 10040;      // WSAEMSGSIZE
inline constexpr int ProtoType = 10041;        // WSAEPROTOTYPE
inline constexpr int NoProtoOpt = 10042;       // WSAENOPROTOOPT
inline constexpr int ProtoNoSupport = 10043;   // WSAEPROTONOSUPPORT
inline constexpr int SocketNoSupport = 10044;  // WSAESOCKTNOSUPPORT
inline constexpr int OpNotSupported = 10045;   // WSAEOPNOTSUPP
inline constexpr int PfNoSupport = 10046;      // WSAEPFNOSUPPORT
inline constexpr int AfNoSupport = 10047;      // WSAEAFNOSUPPORT
inline constexpr int AddrInUse = 10048;        // WSAEADDRINUSE
inline constexpr int AddrNotAvail = 10049;     // WSAEADDRNOTAVAIL
inline constexpr int NetDown = 10050;          // WSAENETDOWN
inline constexpr int NetUnreach = 10051;       // WSAENETUNREACH
inline constexpr int NetReset = 10052;         // WSAENETRESET
inline constexpr int ConnAborted = 10053;      // WSAECONNABORTED
inline constexpr int ConnReset = 10054;        // WSAECONNRESET
inline constexpr int NoBufs = 10055;           // WSAENOBUFS
inline constexpr int IsConn = 10056;           // WSAEISCONN
inline constexpr int NotConn = 10057;          // WSAENOTCONN
inline constexpr int Shutdown = 10058;         // WSAESHUTDOWN
inline constexpr int TooManyRefs = 10059;      // WSAETOOMANYREFS
inline constexpr int TimedOut = 10060;         // WSAETIMEDOUT
inline constexpr int ConnRefused = 10061;      // WSAECONNREFUSED
inline constexpr int Loop = 10062;             // WSAELOOP
inline constexpr int NameTooLong = 10063;      // WSAENAMETOOLONG
inline constexpr int HostDown = 10064;         // WSAEHOSTDOWN
inline constexpr int HostUnreach = 10065;      // WSAEHOSTUNREACH
inline constexpr int SysNotReady = 10091;      // WSASYSNOTREADY
inline constexpr int VerNotSupported = 10092;  // WSAVERNOTSUPPORTED
inline constexpr int NotInitialised = 10093;   // WSANOTINITIALISED
inline constexpr int HostNotFound = 11001;     // WSAHOST_NOT_FOUND
inline constexpr int TryAgain = 11002;         // WSATRY_AGAIN
inline constexpr int NoRecovery = 11003;       // WSANO_RECOVERY
inline constexpr int NoData = 11004;           // WSANO_DATA

// The number for a POSIX errno value (EINTR -> 10004, ECONNREFUSED -> 10061 ...).
int fromErrno(int err);

// The number for a getaddrinfo() result (EAI_NONAME -> 11001 ...).
int fromResolverError(int gaiError);

} // namespace platform::sockerr
