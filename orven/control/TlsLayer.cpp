/*
 * Runs OpenSSL over the platform's blocking socket calls through a custom BIO and keeps one
 * Channel for each secured socket in g_channels. secureControlConnection() resets the old state,
 * builds a fresh context, shakes hands, judges the certificate and records the socket, fingerprint
 * and cipher. secureDataConnection() depends on that record: it resumes the control session and
 * compares fingerprints. recvOn() and sendOn() look the socket up and fall back to plain I/O when
 * it has no Channel. releaseTls() has to run before the socket is closed, because the map is keyed
 * by a number the system can hand out again.
 */
#include "TlsLayer.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Locations.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/SocketAddress.h"
#include "platform/core/SocketErrors.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace orven {

namespace {

// One secured socket. The records go through the platform's blocking calls;
// a socket closed while a TLS call waits on it is only marked: the call
// returns, and the state goes when the last user lets go of it.
struct Channel {
    Socket socket = -1;
    SSL* ssl = nullptr;
    bool released = false; // the socket is closed: no more I/O on it
    // SSL_free also frees the BIO attached by openChannel(), so the raw Channel pointer stored in
    // that BIO does not outlive the Channel.
    ~Channel() {
        if (ssl) {
            SSL_free(ssl);
        }
    }
};
using ChannelPtr = std::shared_ptr<Channel>;

// The map holds one reference to each Channel; a call in progress holds another through
// channelOf(). Erasing an entry during a blocking call therefore does not free the SSL object
// under it.
std::unordered_map<Socket, ChannelPtr> g_channels;
SSL_CTX* g_ctx = nullptr;
// Made once and kept when the context is replaced, since BIOs of open connections still point to
// it.
BIO_METHOD* g_bioMethod = nullptr;

// The control connection's session, for the data connections to resume.
Socket g_control = -1;
// Set only once the control certificate has been accepted; secureDataConnection() compares each
// data certificate with it.
std::string g_controlFingerprint;
std::string g_controlCipher;
// The agreed PROT level alone. dataProtected() also asks whether the control connection still runs
// TLS.
bool g_dataProtected = false;

CertificateQuestion g_question;
std::string g_trustFile;

// OpenSSL calls this to send record bytes. The retry flags are cleared so that a failure is final
// and is not taken for "try again later"; a released channel fails with NotSocket without touching
// a socket number that may have been reused.
int bioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    auto* c = static_cast<Channel*>(BIO_get_data(bio));
    if (!c || c->released) {
        platform::SetLastSocketError(platform::sockerr::NotSocket);
        return -1;
    }
    const long n = platform::sendSocket(c->socket, data, static_cast<std::size_t>(length));
    // A count of 0 is a failure here, unlike in bioRead(), where it means the end of the stream.
    return n <= 0 ? -1 : static_cast<int>(n);
}

int bioRead(BIO* bio, char* buffer, int length) {
    BIO_clear_retry_flags(bio);
    auto* c = static_cast<Channel*>(BIO_get_data(bio));
    if (!c || c->released) {
        platform::SetLastSocketError(platform::sockerr::NotSocket);
        return -1;
    }
    const long n = platform::recvSocket(c->socket, buffer, static_cast<std::size_t>(length));
    if (n == 0) {
        platform::SetLastSocketError(0); // the end, not an earlier call's error
    }
    return n < 0 ? -1 : static_cast<int>(n);
}

// The handshake flushes its output and fails unless the flush reports success. Nothing is buffered
// at this level, so 1 is enough; other requests are answered with 0.
long bioCtrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
    // OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// The context every connection of the program shares: TLS 1.2 or newer, the
// system's trust store. The check itself is made after the handshake, so
// that a failing certificate can be shown and trusted.
SSL_CTX* context() {
    return g_ctx;
}

// A new context for each control connection: the trust store is read as it
// is now (SSL_CERT_FILE may name another file); its data connections share it.
SSL_CTX* newContext() {
    if (g_ctx) {
        SSL_CTX_free(g_ctx); // connections still open hold their own reference
    }
    g_ctx = SSL_CTX_new(TLS_client_method());
    if (!g_ctx) {
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(g_ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(g_ctx);
    SSL_CTX_set_verify(g_ctx, SSL_VERIFY_NONE, nullptr);
    // Lets a read carry on past records without application data, such as a session ticket,
    // instead of returning early with a retry code.
    SSL_CTX_set_mode(g_ctx, SSL_MODE_AUTO_RETRY);
    if (!g_bioMethod) {
        g_bioMethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orven socket");
        BIO_meth_set_write(g_bioMethod, bioWrite);
        BIO_meth_set_read(g_bioMethod, bioRead);
        BIO_meth_set_ctrl(g_bioMethod, bioCtrl);
        BIO_meth_set_create(g_bioMethod, bioCreate);
    }
    return g_ctx;
}

// Returns a counted reference, not a bare pointer: the caller keeps the Channel alive through a
// blocking call even if releaseTls() drops the map entry meanwhile. Null means that the socket is
// plain.
ChannelPtr channelOf(Socket s) {
    if (g_channels.empty()) {
        return nullptr;
    }
    const auto it = g_channels.find(s);
    return it == g_channels.end() ? nullptr : it->second;
}

// The reason OpenSSL queued, or the socket's error when there is none.
std::string failureText(const SSL* ssl, int result) {
    // Has to come before ERR_get_error(): SSL_get_error() looks at the error queue to choose its
    // code, and taking the entry first would change the answer.
    const int code = SSL_get_error(ssl, result);
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e != 0) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        // "error:0A000086:SSL routines::certificate verify failed": the part
        // after the last colon reads best.
        const char* reason = std::strrchr(text, ':');
        // Falls back to the whole text when there is no colon or nothing follows the last one.
        return reason && reason[1] ? reason + 1 : text;
    }
    if (code == SSL_ERROR_SYSCALL || code == SSL_ERROR_SSL) {
        const int error = platform::LastSocketError();
        // bioRead() sets the socket error to 0 at the end of the stream, so an error of 0 here
        // means that the peer closed, not that the cause is unknown.
        if (result == 0 || error == 0) {
            return "the server closed the connection";
        }
        return winsockErrorText(error);
    }
    return "TLS error " + std::to_string(code);
}

std::string nameText(const X509_NAME* name) {
    BIO* mem = BIO_new(BIO_s_mem());
    // RFC 2253 form, but without escaping bytes above 127, so that UTF-8 names stay readable in
    // the log and the question.
    X509_NAME_print_ex(mem, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    // The data pointer leads into the memory BIO, so the text is copied before BIO_free().
    std::string text(data, static_cast<std::size_t>(n > 0 ? n : 0));
    BIO_free(mem);
    return text;
}

std::string timeText(const ASN1_TIME* t) {
    std::tm tm{};
    // The null test matters: ASN1_TIME_to_tm() takes a null time as the current time and would
    // show today's date for a missing one.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) {
        return "?";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// Hex pairs joined by colons. SHA-256 gives 32 bytes, so the text has 32 * 2 + 31 = 95 characters;
// hex needs 4 bytes for a colon, two digits and the terminator. The trust file is compared with
// this exact upper-case form.
std::string fingerprintOf(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!X509_digest(cert, EVP_sha256(), md, &n)) {
        return std::string();
    }
    std::string text;
    char hex[4];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
        text += hex;
    }
    return text;
}

CertificateInfo describe(X509* cert) {
    CertificateInfo info;
    info.subject = nameText(X509_get_subject_name(cert));
    info.issuer = nameText(X509_get_issuer_name(cert));
    info.notBefore = timeText(X509_get0_notBefore(cert));
    info.notAfter = timeText(X509_get0_notAfter(cert));
    info.fingerprint = fingerprintOf(cert);
    return info;
}

// "[x]" becomes "x"; text without both brackets is returned as it is. Address parsing and the
// certificate check take the bare form.
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// A new TLS state on s, not yet shaken hands.
ChannelPtr openChannel(Socket s) {
    SSL_CTX* ctx = context();
    if (!ctx || !g_bioMethod) {
        logMessage("TLS is not available");
        return nullptr;
    }
    auto c = std::make_shared<Channel>();
    c->socket = s;
    c->ssl = SSL_new(ctx);
    BIO* bio = BIO_new(g_bioMethod);
    if (!c->ssl || !bio) {
        // BIO_free() accepts null, and the Channel's destructor frees the SSL object if that one
        // was created. Once SSL_set_bio() has run, the BIO belongs to the SSL object and must not
        // be freed separately.
        BIO_free(bio);
        logMessage("TLS is not available");
        return nullptr;
    }
    BIO_set_data(bio, c.get());
    SSL_set_bio(c->ssl, bio, bio);
    // Takes as many bytes from the socket as are there instead of header and body separately.
    // Bytes may then wait inside the SSL object while the socket itself has nothing to read.
    SSL_set_read_ahead(c->ssl, 1);
    return c;
}

// The handshake with the time-out running; the channel stays registered
// (so a close during the handshake reaches it) only when it succeeds.
bool handshake(const ChannelPtr& c, const char* what) {
    FtpSession& f = session();
    // Registered before SSL_connect() so that releaseTls() or resetTlsSession() can mark the
    // channel while the handshake waits.
    g_channels[c->socket] = c;
    f.raiseBusy();
    // Clears an earlier cancel, so that the cancelRequested() test below speaks of this handshake.
    f.setState(SessionState::Cancelled, false);
    startTimeout();
    ERR_clear_error();
    const int r = SSL_connect(c->ssl);
    stopTimeout();
    f.lowerBusy();
    if (r == 1 && !c->released) {
        return true;
    }
    // A closed socket takes precedence over a cancel, and both over OpenSSL's reason, which would
    // only describe the aftermath.
    const std::string why = c->released || f.cancelRequested()
                                ? std::string(f.cancelRequested() && !c->released
                                                  ? "timed out or cancelled"
                                                  : "the connection was closed")
                                : failureText(c->ssl, r);
    logMessagef("TLS handshake on the %s connection failed: %s", what, why.c_str());
    // Whoever set released has already removed the entry. By now the number may belong to a new
    // connection, whose entry must not be erased.
    if (!c->released) {
        g_channels.erase(c->socket);
    }
    c->released = true;
    return false;
}

std::string protocolAndCipher(const SSL* ssl) {
    return std::string(SSL_get_version(ssl)) + ", " + SSL_get_cipher_name(ssl);
}

std::string g_lastRefusal;

} // namespace

void setCertificateQuestion(CertificateQuestion question) {
    g_question = std::move(question);
}

CertificateQuestionPause::CertificateQuestionPause() : saved_(std::move(g_question)) {
    // A moved-from std::function is valid but may still hold something; the explicit null makes
    // sure that no question is asked during the pause.
    g_question = nullptr;
}

CertificateQuestionPause::~CertificateQuestionPause() {
    // Overwrites a question set during the pause. Nested pauses restore correctly as long as they
    // end in reverse order.
    g_question = std::move(saved_);
}

std::string trustFilePath() {
    if (g_trustFile.empty()) {
        return platform::joinPath(platform::settingsHome("orven"), "trusted-certificates");
    }
    return g_trustFile;
}

void setTrustFilePath(const std::string& path) {
    g_trustFile = path;
}

namespace {

// Reads the file anew on each call, so changes made on disk count at once. A file that cannot be
// opened gives an empty list; lines with fewer than two words or starting with # are skipped, and
// words after the second are ignored.
std::vector<std::pair<std::string, std::string>> readTrustFile() {
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(trustFilePath());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string host, print;
        if (words >> host >> print && host[0] != '#') {
            entries.emplace_back(host, print);
        }
    }
    return entries;
}

} // namespace

// Host names are compared without regard to case, and the first matching line wins.
std::string trustedFingerprint(const std::string& hostPort) {
    for (const auto& [host, print] : readTrustFile()) {
        if (platform::equalsNoCase(host, hostPort)) {
            return print;
        }
    }
    return std::string();
}

// Rebuilds the file from its parsed entries: every line for this host and port is dropped and the
// new one is appended, which leaves a single entry. Only host and fingerprint pairs are carried
// over. Mode 0600 keeps the file to its owner.
bool storeTrustedFingerprint(const std::string& hostPort, const std::string& fingerprint) {
    std::string text;
    for (const auto& [host, print] : readTrustFile()) {
        if (!platform::equalsNoCase(host, hostPort)) {
            text += host + " " + print + "\n";
        }
    }
    text += hostPort + " " + fingerprint + "\n";
    std::string error;
    if (!platform::replaceFileContents(trustFilePath(), text, error, 0600)) {
        logMessagef("can't store the trusted certificate in %s: %s", trustFilePath().c_str(),
                    error.c_str());
        return false;
    }
    return true;
}

// The reset comes first so that no data of an earlier connection survives, then the context, which
// openChannel() needs. The expected host must be set before the handshake because the chain and
// name check runs inside it; its result is only read afterwards.
bool secureControlConnection(Socket s, const std::string& hostText, unsigned port) {
    resetTlsSession();
    newContext();
    const ChannelPtr c = openChannel(s);
    if (!c) {
        return false;
    }
    const std::string host = withoutBrackets(hostText);
    X509_VERIFY_PARAM* param = SSL_get0_param(c->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is matched against the certificate's IP entries. Only a name is sent as the
    // server name indication, which does not allow literal addresses.
    if (platform::SocketAddress::parse(host).isValid()) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        SSL_set_tlsext_host_name(c->ssl, host.c_str());
    }
    logMessage("TLS handshake ...");
    if (!handshake(c, "control")) {
        return false;
    }

    // This call hands over a reference of its own, freed below once describe() has copied the
    // fields into strings.
    X509* cert = SSL_get1_peer_certificate(c->ssl);
    if (!cert) {
        logMessage("the server showed no certificate");
        releaseTls(s, false);
        return false;
    }
    CertificateInfo info = describe(cert);
    X509_free(cert);
    const long verified = SSL_get_verify_result(c->ssl);
    // The key of the trust file. A host containing a colon gets its brackets back, so that the
    // port stays distinguishable. The port is part of the key: trust given for one port does not
    // cover another on the same host.
    const std::string hostPort =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
        std::to_string(port);
    bool accepted = verified == X509_V_OK;
    if (!accepted) {
        info.problem = X509_verify_cert_error_string(verified);
        const std::string stored = trustedFingerprint(hostPort);
        logMessagef("certificate of %s not verified: %s", hostPort.c_str(), info.problem.c_str());
        logMessagef("SHA-256 fingerprint %s", info.fingerprint.c_str());
        // True only when an entry exists and differs; a host seen for the first time is not
        // reported as changed.
        const bool changed = !stored.empty() && stored != info.fingerprint;
        if (stored == info.fingerprint) {
            logMessage("the certificate is trusted for this host");
            accepted = true;
        } else {
            if (changed) {
                logMessagef("WARNING: the certificate of %s has CHANGED since it was trusted "
                            "(trusted %s)",
                            hostPort.c_str(), stored.c_str());
            }
            // Without a hook the answer is Cancel, so an unattended run accepts only verified or
            // already stored certificates.
            const TrustAnswer answer =
                g_question ? g_question(hostPort, info, changed) : TrustAnswer::Cancel;
            if (answer == TrustAnswer::AlwaysTrust) {
                // A failed write is only logged; the answer still holds for this connection.
                storeTrustedFingerprint(hostPort, info.fingerprint);
            }
            accepted = answer != TrustAnswer::Cancel;
            if (!accepted) {
                // Kept after releaseTls() so that the caller can still fetch it; the next
                // resetTlsSession() clears it.
                g_lastRefusal = "The certificate of " + hostPort + " is not trusted (" +
                                info.problem + ")\nSHA-256 fingerprint " + info.fingerprint;
                if (changed) {
                    g_lastRefusal += "\nWARNING: it is not the certificate trusted before";
                }
            }
        }
    }
    // The socket can be closed while the question is open, so even an accepted certificate is of
    // no use once the channel is released.
    if (!accepted || c->released) {
        logMessage("certificate refused, so quitting");
        releaseTls(s, false);
        return false;
    }
    // Set last: until the certificate is accepted, controlSecured() is false and
    // secureDataConnection() finds no control channel.
    g_control = s;
    g_controlFingerprint = info.fingerprint;
    g_controlCipher = protocolAndCipher(c->ssl);
    logMessagef("TLS connection: %s", g_controlCipher.c_str());
    return true;
}

std::string lastCertificateRefusal() {
    return g_lastRefusal;
}

namespace {

// PBSZ 0 and PROT as the profile asks. With TLS required, data connections
// the server will not protect end the session.
bool agreeDataProtection(Socket s, const SessionProfile& p, bool required) {
    // Starts from "unprotected", so that every refusal below leaves the flag off. PBSZ has to
    // precede PROT in the FTP security extensions, even though TLS needs no buffer size and sends
    // 0.
    setDataProtected(false);
    if (doCommand(s, "PBSZ 0") != 2) {
        logMessage("the server refused PBSZ: data connections stay unencrypted");
        // Unprotected data is tolerable when TLS was optional or the profile wants clear data
        // anyway. With TLS required and clearData off, the session ends.
        return !required || p.clearData;
    }
    if (doCommand(s, "%s", p.clearData ? "PROT C" : "PROT P") == 2) {
        setDataProtected(!p.clearData);
        return true;
    }
    if (p.clearData) {
        return true;
    }
    logMessage("the server refused PROT P: data connections stay unencrypted");
    return !required;
}

} // namespace

// In implicit mode this sends only PBSZ and PROT, so the control handshake must already be done.
// In the explicit modes AUTH TLS comes first, and its refusal ends the session only if TLS is
// required or the connection was lost.
bool startSessionTls(Socket s, const SessionProfile& p, const std::string& host, unsigned port) {
    using E = SessionProfile::Encryption;
    switch (p.encryption) {
    case E::None:
        return true;
    case E::Implicit:
        return agreeDataProtection(s, p, true);
    case E::RequireExplicit:
    case E::ExplicitIfAvailable:
        break;
    }
    const bool required = p.encryption == E::RequireExplicit;
    if (doCommand(s, "AUTH TLS") != 2) {
        if (required || session().lastReplyCode() == kLostConnectionCode) {
            logMessage("TLS is required but the server refused AUTH TLS, so quitting");
            return false;
        }
        logMessage("the server does not take AUTH TLS: the session goes on unencrypted");
        return true;
    }
    // After the server's yes there is no way back to plain text.
    if (!secureControlConnection(s, host, port)) {
        return false;
    }
    return agreeDataProtection(s, p, required);
}

bool secureDataConnection(Socket s) {
    const ChannelPtr control = channelOf(g_control);
    if (!control) {
        logMessage("no TLS on the control connection for the data connection");
        return false;
    }
    const ChannelPtr c = openChannel(s);
    if (!c) {
        return false;
    }
    // The session the control connection holds now (a TLS 1.3 server sends
    // it after the handshake): servers insist on its reuse.
    if (SSL_SESSION* resumed = SSL_get1_session(control->ssl)) {
        SSL_set_session(c->ssl, resumed);
        SSL_SESSION_free(resumed);
    }
    if (!handshake(c, "data")) {
        return false;
    }
    X509* cert = SSL_get1_peer_certificate(c->ssl);
    const std::string print = cert ? fingerprintOf(cert) : std::string();
    X509_free(cert);
    // Stands in for the host and trust check, which is not repeated here: the certificate must be
    // the one already accepted on the control connection. A missing certificate gives an empty
    // text and does not match.
    if (print != g_controlFingerprint) {
        logMessage("the data connection showed another certificate than the control connection");
        releaseTls(s, false);
        return false;
    }
    logMessagef("[%u] data connection TLS: %s%s", unsigned(s), protocolAndCipher(c->ssl).c_str(),
                SSL_session_reused(c->ssl) ? ", session resumed" : "");
    return true;
}

bool isSecured(Socket s) {
    return s != -1 && channelOf(s) != nullptr;
}

bool controlSecured() {
    // Both tests are needed: a channel is already registered during the handshake, but g_control
    // names it only after its certificate was accepted.
    return isSecured(session().ctrlSocket()) && session().ctrlSocket() == g_control;
}

std::string controlCipherText() {
    return controlSecured() ? g_controlCipher : std::string();
}

bool dataProtected() {
    return g_dataProtected && controlSecured();
}

void setDataProtected(bool on) {
    g_dataProtected = on;
}

long recvOn(Socket s, void* buffer, std::size_t length) {
    const ChannelPtr c = channelOf(s);
    if (!c) {
        return platform::recvSocket(s, buffer, length);
    }
    // SSL_read() takes an int, so a request is capped at 1 << 30 = 1073741824 bytes; a larger
    // buffer is simply filled less.
    const int want = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
    ERR_clear_error();
    const int n = SSL_read(c->ssl, buffer, want);
    if (n > 0) {
        return n;
    }
    const int code = SSL_get_error(c->ssl, n);
    if (code == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    const int error = platform::LastSocketError();
    // A cancel or a close of our own is passed on under its own error code, without the log line
    // meant for broken connections.
    if (c->released || error == platform::sockerr::Interrupted) {
        platform::SetLastSocketError(c->released ? platform::sockerr::NotSocket
                                                 : platform::sockerr::Interrupted);
        ERR_clear_error();
        return -1;
    }
    // Cut without the TLS close: what came may not be all that was sent.
    const std::string why = error == 0 ? "the connection ended without its TLS close"
                                       : failureText(c->ssl, n);
    ERR_clear_error();
    logMessagef("[%u] TLS receive: %s", unsigned(s), why.c_str());
    // Set after the logging, so that nothing done there can replace the code the caller reads.
    platform::SetLastSocketError(platform::sockerr::ConnReset);
    return -1;
}

long sendOn(Socket s, const void* data, std::size_t length) {
    const ChannelPtr c = channelOf(s);
    if (!c) {
        return platform::sendSocket(s, data, length);
    }
    // SSL_write() has no defined behaviour for zero bytes.
    if (length == 0) {
        return 0;
    }
    // Capped like a receive, so callers must go by the returned count and send the rest
    // themselves.
    const int want = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
    ERR_clear_error();
    const int n = SSL_write(c->ssl, data, want);
    if (n > 0) {
        return n;
    }
    // Makes sure that a result of -1 comes with an error code; another code already set by the
    // socket is kept.
    if (platform::LastSocketError() == 0 || c->released) {
        platform::SetLastSocketError(platform::sockerr::ConnReset);
    }
    ERR_clear_error();
    return -1;
}

void releaseTls(Socket s, bool orderly) {
    const auto it = g_channels.find(s);
    if (it == g_channels.end()) {
        return;
    }
    // This copy keeps the Channel alive after the erase. With the entry gone first, a second
    // release during the shutdown finds nothing to do.
    const ChannelPtr c = it->second;
    g_channels.erase(it);
    if (orderly && !c->released && !platform::isBlocking()) {
        // On a data connection the TLS close goes both ways: what the server
        // still sends (a session ticket) is read, so the socket is not reset
        // with bytes unread and the server has all of an upload when it sees
        // the close. The control connection only says goodbye.
        ERR_clear_error();
        // 0 means that our close was sent but the peer's has not come yet; the second call waits
        // for it under the time-out. g_control is cleared only further down because this test
        // still needs it.
        if (SSL_shutdown(c->ssl) == 0 && s != g_control) {
            startTimeout();
            SSL_shutdown(c->ssl);
            stopTimeout();
        }
        ERR_clear_error();
    }
    c->released = true;
    if (s == g_control) {
        g_control = -1;
    }
}

// Drops the references without a TLS close. A call still waiting on a channel holds its own
// reference and sees released when it returns. The certificate question, the trust file path and
// the context stay.
void resetTlsSession() {
    // No connection from here on: a socket number the system hands out
    // again must not find an old TLS state.
    for (auto& [socket, channel] : g_channels) {
        channel->released = true;
    }
    g_channels.clear();
    g_control = -1;
    g_controlFingerprint.clear();
    g_controlCipher.clear();
    g_dataProtected = false;
    g_lastRefusal.clear();
}

} // namespace orven
