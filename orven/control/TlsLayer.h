#pragma once

// TLS on the control and data connections. A socket that has been secured
// keeps its TLS state until it is closed; every receive and send of a
// connection goes through its layer's recvOn() and sendOn(), which use TLS
// on a secured socket and the plain socket otherwise. The TLS records are read and
// written with the platform's blocking calls, so a handshake or a transfer
// keeps the user interface running and is cancelled by Cancel, Close and the
// time-out the same way a plain one is.
//
// The control connection's certificate is checked against the system's trust
// store (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply) and
// the host name or address it was reached by. A certificate that fails the
// check is accepted only when its SHA-256 fingerprint is trusted for that
// host (the trust file) or the certificate hook says so for this once.
// Data connections resume the control connection's TLS session and must
// show the same certificate.

#include "platform/core/BlockingSocket.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

struct ssl_ctx_st;

namespace orven {

using Socket = platform::SocketHandle; // -1 for none

// What the handshake's peer showed, for the log and the question to the user.
struct CertificateInfo {
    std::string subject;
    std::string issuer;
    std::string notBefore; // "2026-12-22 11:00:00 UTC"
    std::string notAfter;
    std::string fingerprint; // SHA-256, "AB:CD:..." (95 characters)
    std::string problem;     // why the check failed; empty when it passed
};

enum class TrustAnswer {
    Cancel,      // the connection is closed
    TrustOnce,   // this connection only
    AlwaysTrust, // stored for the host and port in the trust file
};

// Asked when a certificate fails the check and is not trusted yet.
// changed: the host had another certificate trusted, which this one is not.
// Unset (an unattended run): the connection fails.
using CertificateQuestion = std::function<TrustAnswer(const std::string& hostPort,
                                                      const CertificateInfo& info, bool changed)>;
void setCertificateQuestion(CertificateQuestion question);

// No question while it lives (an unattended run); the one set before returns.
class CertificateQuestionPause {
public:
    CertificateQuestionPause();
    ~CertificateQuestionPause();
    CertificateQuestionPause(const CertificateQuestionPause&) = delete;
    CertificateQuestionPause& operator=(const CertificateQuestionPause&) = delete;

private:
    CertificateQuestion saved_;
};

// The trust file: "host:port SHA256" lines. By default "trusted-certificates"
// in the program's settings home; tests choose their own.
std::string trustFilePath();
void setTrustFilePath(const std::string& path);
// The fingerprint stored for the host and port, or "".
std::string trustedFingerprint(const std::string& hostPort);
// Stores (or replaces) the entry; false with a log line when it cannot be
// written.
bool storeTrustedFingerprint(const std::string& hostPort, const std::string& fingerprint);

// What the TLS layer asks of the connection it filters while it waits for
// a handshake or a closing exchange: the layer itself knows nothing of the
// connection's state.
class TlsWaits {
public:
    virtual ~TlsWaits() = default;
    // A handshake: busy, an earlier cancel forgotten, the time-out running.
    virtual void handshakeBegins() = 0;
    virtual void handshakeEnds() = 0;
    // The closing exchange of a data connection: the time-out running.
    virtual void closeWaitBegins() = 0;
    virtual void closeWaitEnds() = 0;
    // Whether the wait was cancelled (Cancel, Close, the time-out).
    virtual bool waitCancelled() const = 0;
};

// The TLS states of one connection's sockets: its control connection and
// the data connections that resume the control connection's session. A
// filter on the sockets: recvOn() and sendOn() use TLS on a secured socket
// and the plain socket otherwise.
class TlsLayer {
public:
    explicit TlsLayer(TlsWaits& waits);
    ~TlsLayer();
    TlsLayer(const TlsLayer&) = delete;
    TlsLayer& operator=(const TlsLayer&) = delete;

    // TLS on the new control connection s to host (the name or address it
    // was reached by) and port: handshake, certificate check, log lines with
    // the protocol version and cipher. false after the log lines that say
    // why; the socket is then still open (and not secured).
    bool secureControl(Socket s, const std::string& host, unsigned port);

    // TLS on a data connection of the secured control connection, resuming
    // its session. false after the log lines that say why.
    bool secureData(Socket s);

    // Whether s runs TLS.
    bool isSecured(Socket s) const;
    // The socket secured as the control connection, -1 for none.
    Socket controlSocket() const { return control_; }
    // "TLSv1.3, TLS_AES_256_GCM_SHA384" of the control connection, or "".
    const std::string& controlCipher() const { return controlCipher_; }
    // Whether data connections are to be protected (PROT P was agreed).
    bool dataProtectionAgreed() const { return dataProtected_; }
    void setDataProtected(bool on) { dataProtected_ = on; }

    // The reason the last control handshake's certificate was refused, with
    // its fingerprint, for the unattended run's message; "" when none was.
    const std::string& lastRefusal() const { return lastRefusal_; }

    // As platform::recvSocket and platform::sendSocket, through TLS when s
    // is secured. recvOn returns 0 only for an orderly end (the peer's TLS
    // close on a secured socket); a TLS connection cut without it is an
    // error (platform::sockerr::ConnReset).
    long recvOn(Socket s, void* buffer, std::size_t length);
    long sendOn(Socket s, const void* data, std::size_t length);

    // Ends TLS on s before the socket is closed: the TLS close is sent when
    // orderly, then the state is freed. Nothing for a plain socket.
    void release(Socket s, bool orderly = true);

    // Forgets every TLS state, the control connection's session and
    // certificate (no connection, or a new one).
    void reset();

    // One secured socket (defined where the layer is).
    struct Channel;

private:
    using ChannelPtr = std::shared_ptr<Channel>;
    ChannelPtr channelOf(Socket s) const;
    ChannelPtr openChannel(Socket s);
    bool handshake(const ChannelPtr& c, const char* what);

    TlsWaits& waits_;
    std::unordered_map<Socket, ChannelPtr> channels_;
    ssl_ctx_st* ctx_ = nullptr; // a new one for each control connection
    Socket control_ = -1;
    std::string controlFingerprint_;
    std::string controlCipher_;
    bool dataProtected_ = false;
    std::string lastRefusal_;
};

} // namespace orven
