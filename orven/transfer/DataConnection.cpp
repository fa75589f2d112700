#include "DataConnection.h"

#include "DataAddress.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/SocketErrors.h"
#include "ui/OrvenUi.h"

namespace orven {

namespace {

// The address the control connection goes to; data connections stay with it.
bool controlPeer(Socket ctrl, std::uint32_t& address) {
    std::uint16_t port = 0;
    return platform::getPeerName(ctrl, &address, &port);
}

} // namespace

std::uint32_t choosePortAddress(std::uint32_t controlLocal, std::uint32_t listenerLocal) {
    return (controlLocal >> 24) == 0 ? listenerLocal : controlLocal;
}

Socket pasvConnect(Socket ctrl) {
    FtpSession& s = session();
    int cls = doCommand(ctrl, "PASV");
    if (cls == 5 && s.lastReplyCode == 500) {
        cls = doCommand(ctrl, "XPSV");
    }
    if (cls != 2) {
        return -1;
    }
    const PasvReply reply = parsePasvReply(s.replyLine);
    if (reply.status == PasvReply::NoNumbers) {
        logMessagef("unable to parse info %s", s.replyLine);
        return -1;
    }
    if (reply.status == PasvReply::TooFewNumbers) {
        logMessagef("bad address in %s", reply.numbersText.c_str());
        return -1;
    }
    std::uint32_t peer = 0;
    if (!controlPeer(ctrl, peer)) {
        logSocketError("getpeername", platform::LastSocketError());
        return -1;
    }
    const std::string address = dottedAddress(peer);
    if (address != reply.address) {
        logMessagef("server named %s for the data connection; using %s", reply.address.c_str(),
                    address.c_str());
    }
    logMessagef("connecting to %s:%u", address.c_str(), unsigned(reply.port));
    const Socket data = connectHost(address, reply.port, "tcp");
    if (data == -1) {
        logSocketError("connect", platform::LastSocketError());
        return -1;
    }
    std::uint32_t at = 0;
    std::uint16_t port = 0;
    platform::getPeerName(data, &at, &port);
    logMessagef("[%u] connect to %s port %u", unsigned(data), dottedAddress(at).c_str(),
                unsigned(port));
    return data;
}

Socket portListen(Socket ctrl) {
    FtpSession& s = session();
    const Socket listener = platform::createSocket();
    if (listener == -1) {
        logMessagef("failed to create socket: %s",
                    winsockErrorText(platform::LastSocketError()).c_str());
        return -1;
    }
    logMessagef("[%u] going to listen %s port %u", unsigned(listener),
                dottedAddress(s.localAddress).c_str(), unsigned(s.localPort));
    s.localAddress = 0;
    s.localPort = 0;
    auto fail = [&](const char* format) {
        logMessagef(format, winsockErrorText(platform::LastSocketError()).c_str());
        platform::closeSocketHandle(listener);
        return Socket(-1);
    };
    if (!platform::bindSocket(listener, platform::kAddressAny, 0)) {
        return fail("failed bind: %s");
    }
    if (!platform::getSocketName(listener, &s.localAddress, &s.localPort)) {
        return fail("failed getsockname: %s");
    }
    if (!platform::listenSocket(listener, 1)) {
        return fail("failed listen: %s");
    }
    std::uint32_t ctrlAddress = 0;
    std::uint16_t ctrlPort = 0;
    if (!platform::getSocketName(ctrl, &ctrlAddress, &ctrlPort)) {
        logSocketError("getsockname", platform::LastSocketError());
    }
    const std::uint32_t address = choosePortAddress(ctrlAddress, s.localAddress);
    if (doCommand(ctrl, "PORT %s", portArgument(address, s.localPort).c_str()) != 2) {
        logMessagef("[%u] port cmd failed.", unsigned(listener));
    }
    logMessagef("[%u] listener %s port %u", unsigned(listener),
                dottedAddress(s.localAddress).c_str(), unsigned(s.localPort));
    return listener;
}

bool acceptDataConnection(Socket ctrl) {
    FtpSession& s = session();
    std::uint32_t expected = 0;
    const bool knowPeer = controlPeer(ctrl, expected);
    Socket data = -1;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    int error = 0;
    startTimeout();
    for (;;) {
        data = platform::acceptSocket(s.listen_skt, &address, &port);
        if (data == -1) {
            error = platform::LastSocketError();
            break;
        }
        if (knowPeer && address == expected) {
            break;
        }
        // Only the server may connect; anyone else is turned away and the
        // wait goes on within the same time-out.
        logMessagef("refused data connection from %s port %u", dottedAddress(address).c_str(),
                    unsigned(port));
        platform::closeSocketHandle(data);
        if (!knowPeer) {
            data = -1;
            error = platform::sockerr::NotConn;
            break;
        }
    }
    stopTimeout();
    if (data == -1) {
        logSocketError("accept", error);
        s.listen_skt = closeSocket(s.listen_skt);
        return false;
    }
    s.listen_skt = closeSocket(s.listen_skt);
    s.data_skt = data;
    logMessagef("[%u] accept from %s port %u", unsigned(data), dottedAddress(address).c_str(),
                unsigned(port));
    return true;
}

} // namespace orven
