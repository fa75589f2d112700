/*
 * Opens the data connection for a transfer, either by connecting to the port the server names or
 * by listening and accepting the server's connection. pasvConnect tries EPSV and PASV through the
 * helpers below and returns a connected socket. On the active side portListen binds a listener and
 * announces its port, and acceptDataConnection later accepts on the session's listen socket and
 * stores the result as its data socket. portListen only returns the listener, so it has to become
 * the session's listen socket before the accept.
 */
#include "DataConnection.h"

#include "DataAddress.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/SocketErrors.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

namespace orven {

namespace {

using platform::SocketAddress;
using Passive = SessionProfile::PassiveCommand;

// The address the control connection goes to; data connections stay with it.
bool controlPeer(Socket ctrl, SocketAddress& peer) {
    if (!platform::peerName(ctrl, peer)) {
        return false;
    }
    // The family test in useExtended and the text comparison in classicPasvConnect need the plain
    // form of an IPv4 address that came mapped into IPv6, such as ::ffff:192.0.2.1.
    peer = peer.unmapped();
    return true;
}

// Decides whether EPSV goes first. Under Automatic the session's epsvRefused flag, set by
// pasvConnect, ends the attempts; an explicit Epsv setting ignores that flag and asks each time.
bool useExtended(FtpSession& c, const SocketAddress& peer) {
    if (peer.family == SocketAddress::V6) {
        return true;
    }
    switch (c.profile().passiveCommand) {
    case Passive::Epsv:
        return true;
    case Passive::Automatic:
        // EPSV first: it works through NAT, and servers that take it do not
        // always list it in FEAT. PASV follows when it is refused.
        return !c.epsvRefused();
    case Passive::Pasv:
        break;
    }
    return false;
}

Socket connectData(FtpSession& c, const SocketAddress& peer, std::uint16_t port) {
    const std::string address = peer.text();
    logMessagef("connecting to %s:%u", address.c_str(), unsigned(port));
    const Socket data = c.connect(address, port, "tcp");
    if (data == -1) {
        logSocketError("connect", platform::LastSocketError());
        return -1;
    }
    SocketAddress at;
    platform::peerName(data, at);
    logMessagef("[%u] connect to %s port %u", unsigned(data), at.unmapped().text().c_str(),
                unsigned(at.port));
    return data;
}

// EPSV: the port only; the host is the control peer's (RFC 2428).
Socket epsvConnect(FtpSession& c, const SocketAddress& peer) {
    // doCommand gives the class of the reply, its first digit, so 229 goes on as 2 and 500 ends
    // here.
    if (c.doCommand("EPSV") != 2) {
        return -1;
    }
    const std::uint16_t port = parseEpsvReply(c.replyLine());
    // "(|||50000|)" gives 50000; "(|||70000|)" gives 0 and stops before a connect is tried.
    if (port == 0) {
        logMessagef("no usable port in the EPSV reply %s", c.replyLine());
        return -1;
    }
    return connectData(c, peer, port);
}

Socket classicPasvConnect(FtpSession& s, const SocketAddress& peer) {
    int cls = s.doCommand("PASV");
    // Only 500, the code for an unknown command, brings the second attempt; a 530 or 425 falls to
    // the class test below.
    if (cls == 5 && s.lastReplyCode() == 500) {
        cls = s.doCommand("XPSV");
    }
    if (cls != 2) {
        return -1;
    }
    const PasvReply reply = parsePasvReply(s.replyLine());
    if (reply.status == PasvReply::NoNumbers) {
        logMessagef("unable to parse info %s", s.replyLine());
        return -1;
    }
    if (reply.status == PasvReply::TooFewNumbers) {
        logMessagef("bad address in %s", reply.numbersText.c_str());
        return -1;
    }
    const std::string address = peer.text();
    // A server behind address translation may name its private address, so a difference is logged
    // and does not end the attempt; only the port is used from the reply.
    if (address != reply.address) {
        logMessagef("server named %s for the data connection; using %s", reply.address.c_str(),
                    address.c_str());
    }
    return connectData(s, peer, reply.port);
}

} // namespace

std::uint32_t choosePortAddress(std::uint32_t controlLocal, std::uint32_t listenerLocal) {
    return (controlLocal >> 24) == 0 ? listenerLocal : controlLocal;
}

Socket pasvConnect(FtpSession& c) {
    SocketAddress peer;
    if (!controlPeer(c.ctrlSocket(), peer)) {
        logSocketError("getpeername", platform::LastSocketError());
        return -1;
    }
    if (useExtended(c, peer)) {
        const Socket data = epsvConnect(c, peer);
        if (data != -1 || peer.family == SocketAddress::V6) {
            return data; // PASV can name only IPv4 addresses
        }
        logMessage("EPSV failed, trying PASV");
        // Only a permanent refusal is remembered. After a 4xx reply the flag stays as it was, so
        // Automatic asks with EPSV again for the next transfer.
        if (c.lastReplyCode() >= 500) {
            c.setEpsvRefused(true);
        }
    }
    return classicPasvConnect(c, peer);
}

Socket portListen(FtpSession& s) {
    SocketAddress ctrlLocal;
    if (!platform::socketName(s.ctrlSocket(), ctrlLocal)) {
        logSocketError("getsockname", platform::LastSocketError());
    }
    ctrlLocal = ctrlLocal.unmapped();
    const bool v6 = ctrlLocal.family == SocketAddress::V6;
    const Socket listener =
        platform::createStreamSocket(v6 ? SocketAddress::V6 : SocketAddress::V4);
    if (listener == -1) {
        logMessagef("failed to create socket: %s",
                    winsockErrorText(platform::LastSocketError()).c_str());
        return -1;
    }
    // Used for the log line only; the bind below does not depend on it.
    const SocketAddress& before = s.lastListener().isValid() ? s.lastListener() : s.localAddress();
    logMessagef("[%u] going to listen %s port %u", unsigned(listener),
                before.unmapped().text().c_str(), unsigned(before.port));
    // Failures from here on must close the listener. The error text is made before the close,
    // which could replace the last error.
    auto fail = [&](const char* format) {
        logMessagef(format, winsockErrorText(platform::LastSocketError()).c_str());
        platform::closeSocketHandle(listener);
        return Socket(-1);
    };
    SocketAddress any;
    any.family = v6 ? SocketAddress::V6 : SocketAddress::V4;
    if (!platform::bindSocket(listener, any)) {
        return fail("failed bind: %s");
    }
    SocketAddress bound;
    // The command to the server must carry the port really bound, so it is read back from the
    // socket.
    if (!platform::socketName(listener, bound)) {
        return fail("failed getsockname: %s");
    }
    s.setLastListener(bound);
    // Listening has to start before the port is announced, or the server could connect too early
    // and be refused.
    if (!platform::listenSocket(listener, 1)) {
        return fail("failed listen: %s");
    }
    // The listener is bound to no particular address, so the control connection's own address is
    // announced with the listener's port.
    SocketAddress announced = ctrlLocal;
    announced.port = bound.port;
    // Unlike on the passive side, Automatic does not choose the extended command here: IPv4 then
    // starts with PORT.
    const bool extended = v6 || s.profile().passiveCommand == SessionProfile::PassiveCommand::Epsv;
    int cls = 0;
    if (extended) {
        cls = s.doCommand("EPRT %s", eprtArgument(announced).c_str());
    }
    // cls is still 0 when EPRT was not sent, so this one test covers both a first PORT and the
    // fallback.
    if (!v6 && cls != 2) {
        if (extended) {
            logMessage("EPRT failed, trying PORT");
        }
        const std::uint32_t address =
            choosePortAddress(ctrlLocal.ipv4Address(), bound.unmapped().ipv4Address());
        cls = s.doCommand("PORT %s", portArgument(address, bound.port).c_str());
    }
    if (cls != 2) {
        logMessagef("[%u] port cmd failed.", unsigned(listener));
    }
    logMessagef("[%u] listener %s port %u", unsigned(listener), bound.unmapped().text().c_str(),
                unsigned(bound.port));
    return listener;
}

bool acceptDataConnection(FtpSession& s) {
    SocketAddress expected;
    const bool knowPeer = controlPeer(s.ctrlSocket(), expected);
    Socket data = -1;
    SocketAddress from;
    int error = 0;
    s.startTimeout();
    for (;;) {
        data = platform::acceptFrom(s.listenSocket(), from);
        if (data == -1) {
            // Kept at once, because stopTimeout runs before the error is logged and could change
            // it.
            error = platform::LastSocketError();
            break;
        }
        from = from.unmapped();
        if (knowPeer && from.sameHost(expected)) {
            break;
        }
        // Only the server may connect; anyone else is turned away and the
        // wait goes on within the same time-out.
        logMessagef("refused data connection from %s port %u", from.text().c_str(),
                    unsigned(from.port));
        platform::closeSocketHandle(data);
        // With no known peer no connection can pass the test above, so the first one ends the wait
        // with an error.
        if (!knowPeer) {
            data = -1;
            error = platform::sockerr::NotConn;
            break;
        }
    }
    s.stopTimeout();
    if (data == -1) {
        logSocketError("accept", error);
        s.closeListenSocket();
        return false;
    }
    s.closeListenSocket();
    s.setDataSocket(data);
    logMessagef("[%u] accept from %s port %u", unsigned(data), from.text().c_str(),
                unsigned(from.port));
    return true;
}

} // namespace orven
