#pragma once

// The second connection of every transfer: passive (PASV, the client
// connects) or active (PORT, the server connects to a listener).
//
// Both ends are tied to the control connection's peer: a passive connection
// goes to the control peer's address whatever address the reply names, and
// the listener takes a connection only from that address. A reply or a
// third party can therefore not point the client at another host.

#include "control/FtpSession.h"

namespace orven {

// PASV (XPSV when PASV is unknown), then connects; the data socket or -1.
Socket pasvConnect(Socket ctrl);

// A listener on any interface, announced with PORT; the listening socket or
// -1. A refused PORT still returns the listener (the transfer command that
// follows is then refused and closes it).
Socket portListen(Socket ctrl);

// The PORT address: the control connection's own end, unless the system
// reports it as 0.x.x.x, then the listener's bound address.
std::uint32_t choosePortAddress(std::uint32_t controlLocal, std::uint32_t listenerLocal);

// Waits (with the time-out) for the server's connection on listen_skt,
// closes the listener and sets data_skt. False on failure or time-out.
bool acceptDataConnection(Socket ctrl);

} // namespace orven
