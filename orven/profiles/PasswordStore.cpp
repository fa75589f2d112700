#include "PasswordStore.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "platform/core/SystemFacts.h"
#include "ui/OrvenUi.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <array>
#include <cstdlib>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orven {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kPrefix = "GCM1:";
const char* const kKeyringService = "orven";
const char* const kKeyringEntry = "password-key";
const char* const kKeyFileName = "password.key";

using Key = std::array<unsigned char, kKeySize>;

bool g_keyringAllowed = true;
std::optional<Key> g_key;
std::vector<std::string> g_storeLines;
const OrvenUi* g_loggedTo = nullptr;

bool keyringUsable() {
    return g_keyringAllowed && platform::environmentSet("DBUS_SESSION_BUS_ADDRESS") &&
           QCoreApplication::instance();
}

// Runs a keyring job to its end, bounded: a keyring that never answers must
// not hang the program. Returns the job's error, OtherError when it did not
// finish.
QKeychain::Error runJob(QKeychain::Job& job) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.start();
    if (!finished) {
        loop.exec();
    }
    return finished ? job.error() : QKeychain::OtherError;
}

std::optional<Key> keyFromBytes(const QByteArray& bytes) {
    if (static_cast<std::size_t>(bytes.size()) != kKeySize) {
        return std::nullopt;
    }
    Key k;
    std::copy(bytes.begin(), bytes.end(), k.begin());
    return k;
}

// What the Secret Service said: the key, that it holds none, or nothing
// (no session bus, no service, locked, refused, timed out).
struct KeyringAnswer {
    bool answered = false;
    std::optional<Key> key;
};

KeyringAnswer readKeyring() {
    if (!keyringUsable()) {
        return {};
    }
    QKeychain::ReadPasswordJob job(kKeyringService);
    job.setAutoDelete(false);
    job.setKey(kKeyringEntry);
    switch (runJob(job)) {
    case QKeychain::NoError:
        // An entry that is no key of ours is replaced like a missing one.
        return {true, keyFromBytes(job.binaryData())};
    case QKeychain::EntryNotFound:
        return {true, std::nullopt};
    default:
        return {};
    }
}

bool writeKeyring(const Key& k) {
    if (!keyringUsable()) {
        return false;
    }
    QKeychain::WritePasswordJob job(kKeyringService);
    job.setAutoDelete(false);
    job.setKey(kKeyringEntry);
    job.setBinaryData(QByteArray(reinterpret_cast<const char*>(k.data()), kKeySize));
    return runJob(job) == QKeychain::NoError;
}

std::string keyFilePath() {
    return platform::joinPath(platform::settingsHome("orven"), kKeyFileName);
}

std::optional<Key> readKeyFile() {
    Key k;
    if (!platform::readUserOnlyFile(keyFilePath(), k.data(), kKeySize)) {
        return std::nullopt;
    }
    return k;
}

bool writeKeyFile(const Key& k) {
    return platform::writeUserOnlyFile(keyFilePath(), k.data(), kKeySize);
}

// The message log tells which store is in use. The key is often first
// needed while the start-up profile is read, before the window's log
// exists, so the line is written again to the first log that sees a
// password used.
void logStore() {
    if (g_loggedTo != &ui()) {
        g_loggedTo = &ui();
        for (const std::string& line : g_storeLines) {
            logMessage(line);
        }
    }
}

const Key* useKey(const Key& k, std::vector<std::string> lines) {
    g_key = k;
    g_storeLines = std::move(lines);
    g_loggedTo = nullptr;
    logStore();
    return &*g_key;
}

const Key* useKeyringKey(const Key& k) {
    return useKey(k, {"Password key: in the desktop keyring"});
}

const Key* useFileKey(const Key& k, bool keyringAnswered) {
    return useKey(k,
                  {"Password key: in " + keyFilePath() +
                   (keyringAnswered ? " (the keyring did not take it)" : " (no keyring answers)")});
}

// The key of this user, made on first use. It lives in the keyring whenever
// a Secret Service answers; the file is only for sessions without one. A key
// file left from such a session moves into the keyring the first time one
// answers, so the passwords sealed with it still open.
const Key* passwordKey(bool create) {
    if (g_key) {
        logStore();
        return &*g_key;
    }
    const KeyringAnswer keyring = readKeyring();
    if (keyring.key) {
        return useKeyringKey(*keyring.key);
    }
    if (const auto file = readKeyFile()) {
        if (keyring.answered && writeKeyring(*file)) {
            platform::removeFile(keyFilePath());
            return useKey(
                *file, {"Password key: moved from " + keyFilePath() + " into the desktop keyring",
                        "Password key: in the desktop keyring"});
        }
        return useFileKey(*file, keyring.answered);
    }
    if (!create) {
        return nullptr;
    }
    Key k;
    if (RAND_bytes(k.data(), static_cast<int>(kKeySize)) != 1) {
        return nullptr;
    }
    if (keyring.answered && writeKeyring(k)) {
        return useKeyringKey(k);
    }
    if (writeKeyFile(k)) {
        return useFileKey(k, keyring.answered);
    }
    // Another run may have made the file just now.
    if (const auto file = readKeyFile()) {
        return useFileKey(*file, keyring.answered);
    }
    return nullptr;
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

std::string additionalData(std::string_view context) {
    std::string aad = "orven password\n";
    aad += context;
    return aad;
}

} // namespace

std::string sealPassword(std::string_view context, std::string_view password) {
    const Key* key = passwordKey(true);
    if (!key) {
        return {};
    }
    std::array<unsigned char, kNonceSize> nonce;
    if (RAND_bytes(nonce.data(), static_cast<int>(kNonceSize)) != 1) {
        return {};
    }
    const std::string aad = additionalData(context);
    CipherContext c;
    std::string out(kNonceSize + password.size() + kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::copy(nonce.begin(), nonce.end(), o);
    int len = 0, fin = 0;
    if (!c.ctx ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, o + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(password.data()),
                          static_cast<int>(password.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, o + kNonceSize + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                            o + kNonceSize + password.size()) != 1) {
        return {};
    }
    const QByteArray b64 =
        QByteArray(out.data(), static_cast<qsizetype>(out.size()))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return std::string(kPrefix) + b64.toStdString();
}

bool openPassword(std::string_view context, std::string_view sealed, std::string& password) {
    if (sealed.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(sealed.data() + kPrefix.size(),
                   static_cast<qsizetype>(sealed.size() - kPrefix.size())),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || static_cast<std::size_t>(decoded.decoded.size()) < kNonceSize + kTagSize) {
        return false;
    }
    const Key* key = passwordKey(false);
    if (!key) {
        return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.decoded.data());
    const std::size_t textLen = decoded.decoded.size() - kNonceSize - kTagSize;
    const std::string aad = additionalData(context);
    std::string plain(textLen, '\0');
    std::array<unsigned char, kTagSize> tag;
    std::copy(in + kNonceSize + textLen, in + kNonceSize + textLen + kTagSize, tag.begin());
    CipherContext c;
    int len = 0, fin = 0;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), in) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          in + kNonceSize, static_cast<int>(textLen)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) !=
            1) {
        return false;
    }
    password = std::move(plain);
    return true;
}

void setKeyringAllowed(bool allowed) {
    g_keyringAllowed = allowed;
}

void forgetPasswordKey() {
    g_key.reset();
}

} // namespace orven
