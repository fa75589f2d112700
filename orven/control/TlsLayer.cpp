/*
 * Runs OpenSSL over the platform's blocking socket calls for one control connection and its data
 * connections. secureControl() clears older state, makes a context, shakes hands and settles
 * whether the certificate is accepted; secureData() then relies on the session and fingerprint
 * this leaves behind. From there recvOn() and sendOn() look the socket up in the channel map and
 * use the plain calls when it has no entry, until release() or reset() removes it. Channels are
 * held by shared pointers, so a call that is still waiting keeps its TLS state alive after the
 * removal. The certificate question and the trust file path are shared by all layers.
 */
#include "TlsLayer.h"

#include "SocketErrorText.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/SocketAddress.h"
#include "platform/core/SocketErrors.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace orven {

namespace {

// Empty means nobody is asked: a certificate that is neither verified nor trusted is then refused.
CertificateQuestion g_question;
std::string g_trustFile;

} // namespace

// One secured socket. The records go through the platform's blocking calls;
// a socket closed while a TLS call waits on it is only marked: the call
// returns, and the state goes when the last user lets go of it.
struct TlsLayer::Channel {
    // Also the key of this channel in the layer's map.
    Socket socket = -1;
    SSL* ssl = nullptr;
    bool released = false; // the socket is closed: no more I/O on it
    // SSL_free() frees the attached BIO too, whose data pointer leads back to this object, so
    // neither outlives the channel.
    ~Channel() {
        if (ssl) {
            SSL_free(ssl);
        }
    }
};

namespace {

using Channel = TlsLayer::Channel;

// OpenSSL's way out to the socket. A released channel fails with NotSocket before the socket
// number is used, because the system may have given that number to another connection. The retry
// flags are cleared and never set, so OpenSSL takes a failure as final and not as a request to
// call again.
int bioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    auto* c = static_cast<Channel*>(BIO_get_data(bio));
    if (!c || c->released) {
        platform::SetLastSocketError(platform::sockerr::NotSocket);
        return -1;
    }
    const long n = platform::sendSocket(c->socket, data, static_cast<std::size_t>(length));
    // Zero bytes sent counts as a failure here, whereas bioRead() passes a 0 on as the end of the
    // stream.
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
    // recvOn() and failureText() look at the socket error afterwards and take 0 to mean that the
    // peer ended the connection.
    if (n == 0) {
        platform::SetLastSocketError(0); // the end, not an earlier call's error
    }
    return n < 0 ? -1 : static_cast<int>(n);
}

// OpenSSL flushes the BIO during a handshake and treats a failed flush as an error, so this
// command must return 1. Nothing is buffered here, so there is nothing else to do; other commands
// get 0 for "not supported".
long bioCtrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// OpenSSL refuses to read or write through a BIO that is not marked as initialised.
int bioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// The socket methods every TLS state of the program reads and writes through.
BIO_METHOD* bioMethod() {
    // Built once on first use and kept for the life of the program. A failed creation is kept as
    // well: openChannel() then reports that TLS is not available.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orven socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return method;
}

// A new context for each control connection: TLS 1.2 or newer, the system's
// trust store read as it is now (SSL_CERT_FILE may name another file); its
// data connections share it. The check itself is made after the handshake,
// so that a failing certificate can be shown and trusted.
SSL_CTX* newContext(SSL_CTX* old) {
    // The old context is gone even when making the new one fails, so the caller must overwrite its
    // pointer with the result, null included.
    if (old) {
        SSL_CTX_free(old); // connections still open hold their own reference
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    // With this mode a client handshake carries on past a failed check, but OpenSSL still records
    // the result, which secureControl() reads with SSL_get_verify_result().
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // SSL_read() goes on by itself after a record without application data, such as a session
    // ticket, instead of returning to ask for another call.
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
    return ctx;
}

// The reason OpenSSL queued, or the socket's error when there is none.
std::string failureText(const SSL* ssl, int result) {
    // Must come before the queue is emptied, since SSL_get_error() looks at the queue itself.
    const int code = SSL_get_error(ssl, result);
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e != 0) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        // "error:0A000086:SSL routines::certificate verify failed": the part
        // after the last colon reads best.
        const char* reason = std::strrchr(text, ':');
        return reason && reason[1] ? reason + 1 : text;
    }
    if (code == SSL_ERROR_SYSCALL || code == SSL_ERROR_SSL) {
        const int error = platform::LastSocketError();
        // A result of 0, or no socket error at all, means the stream simply ended.
        if (result == 0 || error == 0) {
            return "the server closed the connection";
        }
        return winsockErrorText(error);
    }
    return "TLS error " + std::to_string(code);
}

std::string nameText(const X509_NAME* name) {
    BIO* mem = BIO_new(BIO_s_mem());
    // RFC 2253 form, for example "CN=ftp.example.com,O=Example". Taking out the ESC_MSB flag
    // leaves non-ASCII characters readable instead of turning them into backslash escapes.
    X509_NAME_print_ex(mem, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    // data points into the BIO's own memory, so the text is copied before BIO_free().
    std::string text(data, static_cast<std::size_t>(n > 0 ? n : 0));
    BIO_free(mem);
    return text;
}

std::string timeText(const ASN1_TIME* t) {
    std::tm tm{};
    // A missing or unreadable time becomes "?". ASN1_TIME_to_tm() gives GMT, which is why the text
    // may say UTC.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) {
        return "?";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string fingerprintOf(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!X509_digest(cert, EVP_sha256(), md, &n)) {
        return std::string();
    }
    std::string text;
    char hex[4];
    for (unsigned i = 0; i < n; ++i) {
        // Each byte but the first brings its own colon: AB, CD gives "AB:CD". The 32 bytes of
        // SHA-256 make 64 digits and 31 colons, 95 characters.
        std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
        text += hex;
    }
    return text;
}

// Copies everything out of the certificate, so the caller may free it straight away. problem stays
// empty for secureControl() to fill in.
CertificateInfo describe(X509* cert) {
    CertificateInfo info;
    info.subject = nameText(X509_get_subject_name(cert));
    info.issuer = nameText(X509_get_issuer_name(cert));
    info.notBefore = timeText(X509_get0_notBefore(cert));
    info.notAfter = timeText(X509_get0_notAfter(cert));
    info.fingerprint = fingerprintOf(cert);
    return info;
}

// Turns "[2001:db8::1]" into "2001:db8::1", the bare form that the address parser and OpenSSL's
// address check work with. Other text comes back unchanged.
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string protocolAndCipher(const SSL* ssl) {
    return std::string(SSL_get_version(ssl)) + ", " + SSL_get_cipher_name(ssl);
}

} // namespace

TlsLayer::TlsLayer(TlsWaits& waits) : waits_(waits) {}

TlsLayer::~TlsLayer() {
    // Marks and drops the channels first. An SSL that a running call still holds has its own
    // reference to the context, so freeing ctx_ afterwards does not pull it away.
    reset();
    if (ctx_) {
        SSL_CTX_free(ctx_);
    }
}

// Returns a counted pointer, not a reference into the map: the caller's copy keeps the SSL alive
// while it blocks, even if release() or reset() erases the entry meanwhile.
TlsLayer::ChannelPtr TlsLayer::channelOf(Socket s) const {
    if (channels_.empty()) {
        return nullptr;
    }
    const auto it = channels_.find(s);
    return it == channels_.end() ? nullptr : it->second;
}

// A new TLS state on s, not yet shaken hands.
TlsLayer::ChannelPtr TlsLayer::openChannel(Socket s) {
    if (!ctx_ || !bioMethod()) {
        logMessage("TLS is not available");
        return nullptr;
    }
    auto c = std::make_shared<Channel>();
    c->socket = s;
    c->ssl = SSL_new(ctx_);
    BIO* bio = BIO_new(bioMethod());
    if (!c->ssl || !bio) {
        // The SSL does not own the BIO yet, so it is freed here (null is allowed); the channel's
        // destructor deals with the SSL.
        BIO_free(bio);
        logMessage("TLS is not available");
        return nullptr;
    }
    // A plain pointer is enough, because the channel owns the BIO through its SSL and stays at one
    // address on the heap.
    BIO_set_data(bio, c.get());
    // The SSL takes over the BIO. With the same one for both directions it takes a single
    // reference, so there is nothing left to free here.
    SSL_set_bio(c->ssl, bio, bio);
    // Lets OpenSSL take in more than one record per receive. Decrypted or pending bytes may
    // therefore wait inside the SSL while the socket itself has nothing to read.
    SSL_set_read_ahead(c->ssl, 1);
    return c;
}

// The handshake with the time-out running; the channel stays registered
// (so a close during the handshake reaches it) only when it succeeds.
bool TlsLayer::handshake(const ChannelPtr& c, const char* what) {
    channels_[c->socket] = c;
    waits_.handshakeBegins();
    ERR_clear_error();
    const int r = SSL_connect(c->ssl);
    waits_.handshakeEnds();
    // A handshake that succeeds on a socket closed in the meantime still counts as failed.
    if (r == 1 && !c->released) {
        return true;
    }
    // Asked after handshakeEnds(), so an implementation of TlsWaits must keep its cancel mark
    // beyond that call.
    const bool cancelled = waits_.waitCancelled();
    const std::string why =
        c->released || cancelled
            ? std::string(cancelled && !c->released ? "timed out or cancelled"
                                                    : "the connection was closed")
            : failureText(c->ssl, r);
    logMessagef("TLS handshake on the %s connection failed: %s", what, why.c_str());
    // A released channel has already left the map. Its socket number may belong to a newer channel
    // by now, and that entry must stay.
    if (!c->released) {
        channels_.erase(c->socket);
    }
    c->released = true;
    return false;
}

void setCertificateQuestion(CertificateQuestion question) {
    g_question = std::move(question);
}

CertificateQuestionPause::CertificateQuestionPause() : saved_(std::move(g_question)) {
    // A moved-from std::function may still hold something, so it is emptied explicitly.
    g_question = nullptr;
}

CertificateQuestionPause::~CertificateQuestionPause() {
    // Overwrites a question set during the pause. Nested pauses must end in the reverse order of
    // their start.
    g_question = std::move(saved_);
}

std::string trustFilePath() {
    if (g_trustFile.empty()) {
        return platform::joinPath(platform::settingsHome("orven"), "trusted-certificates");
    }
    return g_trustFile;
}

void setTrustFilePath(const std::string& path) {
    // An empty path brings the default location back.
    g_trustFile = path;
}

namespace {

std::vector<std::pair<std::string, std::string>> readTrustFile() {
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(trustFilePath());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string host, print;
        // Lines with fewer than two words and lines starting with "#" are skipped, and words after
        // the second are ignored. A file that cannot be opened gives an empty list.
        if (words >> host >> print && host[0] != '#') {
            entries.emplace_back(host, print);
        }
    }
    return entries;
}

} // namespace

// The first matching entry wins; host names are compared without regard to case.
std::string trustedFingerprint(const std::string& hostPort) {
    for (const auto& [host, print] : readTrustFile()) {
        if (platform::equalsNoCase(host, hostPort)) {
            return print;
        }
    }
    return std::string();
}

// Writes the file anew from its parsed entries: those for this host and port are dropped and the
// new one goes at the end, so exactly one remains. Comment lines are not carried over.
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

bool TlsLayer::secureControl(Socket s, const std::string& hostText, unsigned port) {
    // Also clears lastRefusal_, so a text found there afterwards comes from this attempt.
    reset();
    ctx_ = newContext(ctx_);
    const ChannelPtr c = openChannel(s);
    if (!c) {
        return false;
    }
    const std::string host = withoutBrackets(hostText);
    // The expected name must be in place before the handshake, because the certificate is checked
    // against it during the handshake.
    X509_VERIFY_PARAM* param = SSL_get0_param(c->ssl);
    // Turns down patterns such as "www*.example.com"; "*.example.com" still matches.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is compared with the certificate's IP entries. It is not sent as the server name,
    // since that TLS extension carries host names only.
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

    X509* cert = SSL_get1_peer_certificate(c->ssl);
    if (!cert) {
        logMessage("the server showed no certificate");
        release(s, false);
        return false;
    }
    CertificateInfo info = describe(cert);
    X509_free(cert);
    const long verified = SSL_get_verify_result(c->ssl);
    // The key in the trust file and the name shown to the user. An IPv6 address gets its brackets
    // back so that the port stands apart: "2001:db8::1" with 990 gives "[2001:db8::1]:990".
    const std::string hostPort = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                                 ":" + std::to_string(port);
    bool accepted = verified == X509_V_OK;
    if (!accepted) {
        info.problem = X509_verify_cert_error_string(verified);
        const std::string stored = trustedFingerprint(hostPort);
        logMessagef("certificate of %s not verified: %s", hostPort.c_str(), info.problem.c_str());
        logMessagef("SHA-256 fingerprint %s", info.fingerprint.c_str());
        // True only when an entry exists and differs; a host seen for the first time is not
        // "changed".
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
            const TrustAnswer answer =
                g_question ? g_question(hostPort, info, changed) : TrustAnswer::Cancel;
            if (answer == TrustAnswer::AlwaysTrust) {
                // A failed write is logged there and does not stop this connection, which the user
                // has accepted.
                storeTrustedFingerprint(hostPort, info.fingerprint);
            }
            accepted = answer != TrustAnswer::Cancel;
            if (!accepted) {
                lastRefusal_ = "The certificate of " + hostPort + " is not trusted (" +
                               info.problem + ")\nSHA-256 fingerprint " + info.fingerprint;
                if (changed) {
                    lastRefusal_ += "\nWARNING: it is not the certificate trusted before";
                }
            }
        }
    }
    // The connection may have been closed while the question was open, so an accepted certificate
    // alone is not enough.
    if (!accepted || c->released) {
        logMessage("certificate refused, so quitting");
        release(s, false);
        return false;
    }
    // Set only now, so secureData() finds no control channel until the certificate has been
    // accepted.
    control_ = s;
    controlFingerprint_ = info.fingerprint;
    controlCipher_ = protocolAndCipher(c->ssl);
    logMessagef("TLS connection: %s", controlCipher_.c_str());
    return true;
}

bool TlsLayer::secureData(Socket s) {
    // control_ is -1 before a control connection is secured and after its release, and the lookup
    // then finds nothing.
    const ChannelPtr control = channelOf(control_);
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
        // Only has an effect before the handshake. SSL_set_session() takes its own reference, so
        // the one obtained above is given back at once.
        SSL_set_session(c->ssl, resumed);
        SSL_SESSION_free(resumed);
    }
    if (!handshake(c, "data")) {
        return false;
    }
    X509* cert = SSL_get1_peer_certificate(c->ssl);
    const std::string print = cert ? fingerprintOf(cert) : std::string();
    X509_free(cert);
    // No verification result is read for a data connection; this comparison ties it to the
    // certificate accepted on the control connection. It matters most when the server declines to
    // resume and makes a full handshake.
    if (print != controlFingerprint_) {
        logMessage("the data connection showed another certificate than the control connection");
        release(s, false);
        return false;
    }
    logMessagef("[%u] data connection TLS: %s%s", unsigned(s), protocolAndCipher(c->ssl).c_str(),
                SSL_session_reused(c->ssl) ? ", session resumed" : "");
    return true;
}

bool TlsLayer::isSecured(Socket s) const {
    return s != -1 && channelOf(s) != nullptr;
}

long TlsLayer::recvOn(Socket s, void* buffer, std::size_t length) {
    const ChannelPtr c = channelOf(s);
    if (!c) {
        return platform::recvSocket(s, buffer, length);
    }
    // SSL_read() takes an int, so a larger request is cut to 1073741824 bytes. The caller may get
    // fewer bytes than it asked for in any case.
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
    // A closed socket and an interrupted wait keep their own error and get no log line. The
    // remaining failures are logged and reported as ConnReset.
    if (c->released || error == platform::sockerr::Interrupted) {
        platform::SetLastSocketError(c->released ? platform::sockerr::NotSocket
                                                 : platform::sockerr::Interrupted);
        ERR_clear_error();
        return -1;
    }
    // Cut without the TLS close: what came may not be all that was sent.
    const std::string why =
        error == 0 ? "the connection ended without its TLS close" : failureText(c->ssl, n);
    ERR_clear_error();
    logMessagef("[%u] TLS receive: %s", unsigned(s), why.c_str());
    // Set last, so that the logging before it cannot replace the error the caller will read.
    platform::SetLastSocketError(platform::sockerr::ConnReset);
    return -1;
}

long TlsLayer::sendOn(Socket s, const void* data, std::size_t length) {
    const ChannelPtr c = channelOf(s);
    if (!c) {
        return platform::sendSocket(s, data, length);
    }
    // OpenSSL leaves SSL_write() with zero bytes undefined, so an empty send ends here.
    if (length == 0) {
        return 0;
    }
    const int want = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
    ERR_clear_error();
    const int n = SSL_write(c->ssl, data, want);
    // Partial writes are not enabled, so a positive result covers all of want.
    if (n > 0) {
        return n;
    }
    // Makes sure the caller finds an error after -1; a real socket error on an open channel is
    // left as it is.
    if (platform::LastSocketError() == 0 || c->released) {
        platform::SetLastSocketError(platform::sockerr::ConnReset);
    }
    ERR_clear_error();
    return -1;
}

void TlsLayer::release(Socket s, bool orderly) {
    const auto it = channels_.find(s);
    if (it == channels_.end()) {
        return;
    }
    const ChannelPtr c = it->second;
    // The local pointer keeps the state alive for the closing exchange, while further lookups of
    // this socket already find no TLS.
    channels_.erase(it);
    // SSL_shutdown() sends through bioWrite() and so needs a blocking call of its own; it is
    // skipped while one is already under way.
    if (orderly && !c->released && !platform::isBlocking()) {
        // On a data connection the TLS close goes both ways: what the server
        // still sends (a session ticket) is read, so the socket is not reset
        // with bytes unread and the server has all of an upload when it sees
        // the close. The control connection only says goodbye.
        ERR_clear_error();
        // 0 means our close has gone out but the peer's has not arrived; the second call waits for
        // it. With 1 both are done and no wait is needed.
        if (SSL_shutdown(c->ssl) == 0 && s != control_) {
            waits_.closeWaitBegins();
            SSL_shutdown(c->ssl);
            waits_.closeWaitEnds();
        }
        ERR_clear_error();
    }
    c->released = true;
    // Cleared only after the exchange above, which compares s with control_ to tell the two kinds
    // of connection apart.
    if (s == control_) {
        control_ = -1;
    }
}

void TlsLayer::reset() {
    // No connection from here on: a socket number the system hands out
    // again must not find an old TLS state.
    for (auto& [socket, channel] : channels_) {
        // A call still blocked on this channel holds its own pointer; the mark makes its next read
        // or write fail in the BIO functions.
        channel->released = true;
    }
    // The context stays: the next secureControl() replaces it, or the destructor frees it.
    channels_.clear();
    control_ = -1;
    controlFingerprint_.clear();
    controlCipher_.clear();
    dataProtected_ = false;
    lastRefusal_.clear();
}

} // namespace orven
