#pragma once

// The second connection of every transfer: passive (PASV or EPSV, the
// client connects) or active (PORT or EPRT, the server connects to a
// listener). On an IPv6 control connection only the extended commands can
// name an address, so they are used; on IPv4 the profile chooses.
//
// Both ends are tied to the control connection's peer: a passive connection
// goes to the control peer's address whatever address the reply names, and
// the listener takes a connection only from that address. A reply or a
// third party can therefore not point the client at another host.

#include "control/FtpSession.h"

namespace orven {

// Every call works on the connection's control connection.

// Asks for a passive data connection and connects; the data socket or -1.
// IPv4: PASV (XPSV when PASV is unknown), or EPSV first as the profile
// chooses, falling back to PASV; IPv6: EPSV.
Socket pasvConnect(FtpSession& connection);

// A listener announced with PORT (IPv4) or EPRT (IPv6; on IPv4 when the
// profile chooses EPSV, with PORT as the fallback); the listening socket or
// -1. A refused PORT still returns the listener (the transfer command that
// follows is then refused and closes it).
Socket portListen(FtpSession& connection);

// The PORT address: the control connection's own end, unless the system
// reports it as 0.x.x.x, then the listener's bound address.
std::uint32_t choosePortAddress(std::uint32_t controlLocal, std::uint32_t listenerLocal);

// Waits (with the time-out) for the server's connection on the listener,
// closes the listener and keeps the data socket. False on failure or time-out.
bool acceptDataConnection(FtpSession& connection);

} // namespace orven
