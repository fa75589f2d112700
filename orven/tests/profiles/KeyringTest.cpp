// Saved passwords against a real Secret Service: gnome-keyring-daemon in a
// private D-Bus session (dbus-run-session), with its keyring in a temporary
// home. The probe saves a profile password as the program does; a second
// run, in a new session, reads it back, and the program itself logs on with
// it. Without a Secret Service the user-only password.key stands in, and it
// moves into the keyring once one answers. The message log names the store.

#include "peers/RealServers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

struct SessionRun {
    int exitCode = -1;
    std::string out;
};

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (dbusRunSession().isEmpty() ||
            QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            GTEST_SKIP()
                << "dbus-run-session or gnome-keyring-daemon is not installed (run ./dev setup)";
        }
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"home", "run", "orven"}) {
            QDir().mkpath(dir.filePath(sub));
        }
        QFile::setPermissions(dir.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A session bus that starts no services: nothing answers for the
        // Secret Service there.
        QFile conf(dir.filePath("bare-bus.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
            "<auth>EXTERNAL</auth><policy context=\"default\">\n"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>\n"
            "<allow own=\"*\"/></policy></busconfig>\n");
    }

    static QString dbusRunSession() { return QStandardPaths::findExecutable("dbus-run-session"); }

    QString homeFile(const char* name) const {
        return dir.filePath(QStringLiteral("orven/") + name);
    }

    // program and args in a new private session; with the keyring, its
    // daemon is started and unlocked there first (the keyring itself lives
    // on disk in the temporary home, so it outlives the session).
    SessionRun inSession(bool keyring, const QString& program, const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
            env.remove(v);
        }
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("ORVEN_HOME", dir.filePath("orven"));
        QStringList sessionArgs;
        if (!keyring) {
            sessionArgs << "--config-file=" + dir.filePath("bare-bus.conf");
        }
        sessionArgs << "--"
                    << "sh"
                    << "-c"
                    << (keyring ? QStringLiteral(
                                      "printf %s keyring-password | gnome-keyring-daemon --unlock "
                                      "--components=secrets >/dev/null 2>&1; exec \"$@\"")
                                : QStringLiteral("exec \"$@\""))
                    << "sh" << program << args;
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.filePath("orven"));
        p.setStandardInputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(dbusRunSession(), sessionArgs);
        SessionRun r;
        if (!p.waitForStarted(30000)) {
            return r;
        }
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(10000);
        }
        r.out = p.readAllStandardOutput().toStdString();
        if (p.exitStatus() == QProcess::NormalExit) {
            r.exitCode = p.exitCode();
        }
        return r;
    }

    SessionRun probe(bool keyring, const QStringList& args) const {
        return inSession(keyring,
                         QString::fromLocal8Bit(std::getenv("TEST_BINARY_DIR")) +
                             "/tests/orven_keyring_probe",
                         args);
    }

    std::string keyFile() const { return homeFile("password.key").toStdString(); }

    QByteArray ini() const {
        QFile f(homeFile("ORVEN.INI"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir{QDir::tempPath() + "/orven-keyring-XXXXXX"};
};

const std::string kInKeyring = "log: Password key: in the desktop keyring\n";

TEST_F(KeyringTest, KeyLivesInTheKeyringAndOpensThePasswordInTheNextRun) {
    peers::VsftpdServer server;
    const bool serverUp = server.start() && !server.userName().empty();
    const QString user = serverUp ? QString::fromStdString(server.userName()) : "joe";
    const QString password = serverUp ? QString::fromStdString(server.userPassword()) : "hunter2 !";
    QStringList store{"store", "site", user, password};
    if (serverUp) {
        store << QString::number(server.port());
    }
    const SessionRun saved = probe(true, store);
    ASSERT_EQ(saved.exitCode, 0);
    EXPECT_EQ(saved.out, kInKeyring);
    EXPECT_FALSE(QFile::exists(homeFile("password.key")));
    EXPECT_TRUE(ini().contains("\nPWD=GCM1:")) << ini().toStdString();
    EXPECT_FALSE(ini().contains(password.toUtf8()));

    const SessionRun read = probe(true, {"read", "site"});
    EXPECT_EQ(read.out, kInKeyring + "password: " + password.toStdString() + "\n");
    // With the keyring out of reach the password does not open.
    EXPECT_EQ(probe(false, {"read", "site"}).out, "password: \n");

    if (!serverUp) {
        if (peers::VsftpdServer::available()) {
            ADD_FAILURE() << "vsftpd with its local user did not start: " << server.skipReason();
        }
        return;
    }
    // The program itself: an unattended fetch that logs on as the profile's
    // user with the password opened by the key from the keyring.
    QFile file(QString::fromStdString(server.userHome()) + "/kept.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("behind a password\n");
    file.close();
    const SessionRun fetched =
        inSession(true, QString::fromLocal8Bit(std::getenv("TEST_BINARY_DIR")) + "/bin/orven",
                  {"site:kept.txt"});
    EXPECT_EQ(fetched.exitCode, 0);
    QFile got(homeFile("kept.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "behind a password\n");
    EXPECT_FALSE(QFile::exists(homeFile("password.key")));
}

TEST_F(KeyringTest, WithoutSecretServiceTheKeyFileStandsInUntilOneAnswers) {
    const SessionRun saved = probe(false, {"store", "site", "joe", "hunter2"});
    ASSERT_EQ(saved.exitCode, 0);
    EXPECT_EQ(saved.out, "log: Password key: in " + keyFile() + " (no keyring answers)\n");
    struct stat st {};
    ASSERT_EQ(::stat(homeFile("password.key").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(probe(false, {"read", "site"}).out,
              "log: Password key: in " + keyFile() + " (no keyring answers)\npassword: hunter2\n");

    // The first run with a keyring moves the key there and leaves no file.
    EXPECT_EQ(probe(true, {"read", "site"}).out, "log: Password key: moved from " + keyFile() +
                                                     " into the desktop keyring\n" + kInKeyring +
                                                     "password: hunter2\n");
    EXPECT_FALSE(QFile::exists(homeFile("password.key")));
    EXPECT_EQ(probe(true, {"read", "site"}).out, kInKeyring + "password: hunter2\n");
}

} // namespace
