#pragma once

// TLS on the control and data connections. A socket that has been secured
// here keeps its TLS state until it is closed; every receive and send of the
// session goes through recvOn() and sendOn(), which use TLS on a secured
// socket and the plain socket otherwise. The TLS records are read and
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

#include "control/FtpSession.h"

#include <functional>
#include <string>

namespace orven {

struct SessionProfile;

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
using CertificateQuestion = std::function<TrustAnswer(
    const std::string& hostPort, const CertificateInfo& info, bool changed)>;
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

// TLS on the new control connection s to host (the name or address it was
// reached by) and port: handshake, certificate check, log lines with the
// protocol version and cipher. false after the log lines that say why; the
// socket is then still open (and not secured).
bool secureControlConnection(Socket s, const std::string& host, unsigned port);

// The reason the last control handshake's certificate was refused, with its
// fingerprint, for the unattended run's message; "" when none was.
std::string lastCertificateRefusal();

// After the greeting, as the profile's encryption asks: AUTH TLS and the
// handshake (explicit), then PBSZ 0 and PROT P (or PROT C); after an implicit
// handshake PBSZ and PROT only. false when the session cannot go on: a
// required TLS the server refused (nothing more is to be sent on the
// connection), a failed handshake, a refused certificate.
bool startSessionTls(Socket s, const SessionProfile& p, const std::string& host, unsigned port);

// TLS on a data connection of the secured control connection, resuming its
// session. false after the log lines that say why.
bool secureDataConnection(Socket s);

// Whether s runs TLS.
bool isSecured(Socket s);
// Whether the session's control connection runs TLS (the caption shows it).
bool controlSecured();
// "TLSv1.3, TLS_AES_256_GCM_SHA384" of the control connection, or "".
std::string controlCipherText();
// Whether data connections are to be protected (PROT P was agreed).
bool dataProtected();
void setDataProtected(bool on);

// As platform::recvSocket and platform::sendSocket, through TLS when s is
// secured. recvOn returns 0 only for an orderly end (the peer's TLS close on
// a secured socket); a TLS connection cut without it is an error
// (platform::sockerr::ConnReset).
long recvOn(Socket s, void* buffer, std::size_t length);
long sendOn(Socket s, const void* data, std::size_t length);

// Ends TLS on s before the socket is closed: the TLS close is sent when
// orderly, then the state is freed. Nothing for a plain socket.
void releaseTls(Socket s, bool orderly = true);

// Forgets every TLS state, the control connection's session and certificate
// (no connection, or a new one).
void resetTlsSession();

} // namespace orven
