// The whole window over SFTP against OpenSSH's sshd: an unknown host key is
// asked about (cancel, then accept and save), the remote pane lists the
// folder with its names whole, the pane's commands and the transfer buttons
// work on the SFTP connection, and Close leaves the window as before.

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/LocalFiles.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "shell/BrowsingConnection.h"
#include "shell/Commands.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/QuickConnect.h"
#include "shell/SftpBrowsing.h"

#include <QPushButton>
#include <QtTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orven;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as "", so a compare on a file not yet there fails plainly and
// can be tried again.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Matches by prefix: the first row that starts with text wins, whatever follows the name in that
// row, and -1 means no such row.
int indexOf(ListBox* list, const QString& text) {
    const std::vector<QString> items = list->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].startsWith(text)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// Both slots drive a real MainWindow through command(), with the profile dialog replaced by a hook
// and the boxes and prompts answered from queues. An answer has to be queued before the command
// that will ask for it.
class SftpWindowTest : public QObject {
    Q_OBJECT
private slots:
    void unknownKeyAskedThenBrowseTransferAndClose() {
        peers::SshdServer server;
        if (!server.start()) {
            // An sshd that is installed but will not start is a failure; only a machine without
            // one skips the test.
            if (peers::SshdServer::available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        QCOMPARE(platform::StartSockets(), 0);
        const std::string files = server.dir() + "/files";
        fs::create_directories(files + "/sub dir");
        // The names are awkward on purpose: a blank inside, a leading dash, a blank at the end.
        // Splitting a listing at blanks, trimming it or taking a name for an option would lose one
        // of them.
        std::ofstream(files + "/a b.txt") << "blank name\n";
        std::ofstream(files + "/-dash.txt") << "dash\n";
        std::ofstream(files + "/ends in a blank ") << "trailing\n";
        std::ofstream(files + "/sub dir/inner.txt") << "inner\n";
        const std::string local = server.dir() + "/local";
        fs::create_directories(local);
        std::ofstream(local + "/up load.txt") << "sent from the window\n";
        // The working directory is the local side of the transfers below, so it is set before the
        // window is made and lists it.
        QVERIFY(platform::changeDirectory(local));
        ::setenv("HOME", server.clientHome().c_str(), 1);
        ::unsetenv("SSH_AUTH_SOCK");
        const std::string knownHosts = server.clientHome() + "/.ssh/known_hosts";
        // With no known-hosts file the server's key is unknown at the first connect, which is what
        // brings up the question.
        fs::remove(knownHosts);

        setSettingsPath(qEnvironmentVariable("ORVEN_HOME").toStdString() + "/ORVEN.INI");
        installCommandHooks();
        const std::uint16_t port = server.port();
        // Fills in the profile in place of the user. The lambda refers to port and files in this
        // slot, so the hook has to be emptied before the slot ends.
        controlHooks().sessionProfileDialog = [&](SessionProfile& p) {
            p.name = "box";
            p.host = "127.0.0.1";
            p.port = port;
            p.protocol = SessionProfile::Protocol::Sftp;
            // The log-in name follows the account running the test: root for effective user id 0,
            // otherwise $USER.
            p.userId = ::geteuid() == 0 ? "root" : qEnvironmentVariable("USER").toStdString();
            p.remoteDir = files;
            p.useAgent = false;
            return true;
        };
        // Made before the window, so they are destroyed after it and can still answer while it
        // closes.
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedPrompts prompts;
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // Cancel at the host key: nothing connected, nothing saved.
        boxes.queueAnswer(platform::ui::IdCancel);
        // The checks follow without a wait, so they rely on command() returning only once the
        // attempt is over.
        w.command(cmd::Connect);
        QVERIFY(!sftpBrowsing());
        QVERIFY(!boxes.boxes().empty());
        QVERIFY(boxes.boxes().back().text.find("SHA256:") != std::string::npos);
        QVERIFY(!fs::exists(knownHosts));
        QVERIFY(!browsingConnection().connected());

        boxes.queueAnswer(platform::ui::IdYes); // accept and save
        w.command(cmd::Connect);
        // The same connect now goes through, and the accepted key must also have been written to
        // the file that was missing a moment ago.
        QVERIFY(sftpBrowsing());
        QVERIFY(readFile(knownHosts).find("ssh-ed25519") != std::string::npos);
        QVERIFY(w.windowTitle().contains(QStringLiteral("SFTP")));
        QCOMPARE(w.button(cmd::Connect)->text(), QStringLiteral("&Close"));
        // These pointers are used until the end of the slot, also after closing and connecting
        // again, so the window must keep the same list boxes throughout.
        ListBox* dirs = w.list(cmd::RemoteDirList);
        ListBox* remote = w.list(cmd::RemoteFileList);
        QVERIFY(indexOf(dirs, QStringLiteral("sub dir")) >= 0);
        QVERIFY(indexOf(remote, QStringLiteral("a b.txt")) >= 0);
        QVERIFY(indexOf(remote, QStringLiteral("-dash.txt")) >= 0);

        // Download the selected files into the local folder, names whole.
        remote->setSel(true, indexOf(remote, QStringLiteral("a b.txt")));
        // The blank at the end belongs to the search text: had the pane trimmed the name,
        // indexOf() would give -1 here.
        remote->setSel(true, indexOf(remote, QStringLiteral("ends in a blank ")));
        w.command(cmd::Receive);
        QCOMPARE(readFile(local + "/a b.txt"), std::string("blank name\n"));
        QCOMPARE(readFile(local + "/ends in a blank "), std::string("trailing\n"));
        // Drops the file selection, so that the next Receive is about the folder alone.
        remote->setSel(false, -1);

        // Upload the selected local file.
        ListBox* localFiles = w.list(cmd::LocalFileList);
        const int up = indexOf(localFiles, QStringLiteral("up load.txt"));
        QVERIFY(up >= 0);
        localFiles->setSel(true, up);
        w.command(cmd::Send);
        QCOMPARE(readFile(files + "/up load.txt"), std::string("sent from the window\n"));

        // A selected folder goes to the transfer queue, on SFTP connections of its own.
        dirs->setSel(true, indexOf(dirs, QStringLiteral("sub dir")));
        w.command(cmd::Receive);
        // Unlike the single files above, the queue works on after command() returns, so the file
        // is polled for up to 20 seconds. Until it is complete, readFile() gives "" or a part, and
        // neither compares equal.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(local + "/sub dir/inner.txt"), std::string("inner\n"),
                                  20000);
        dirs->setSel(false, -1);

        // The answer to the folder name prompt; a dash right after a blank would look like an
        // option if the name were split.
        prompts.queueAnswer(std::string("new -dir"));
        w.command(cmd::RemoteMkDir);
        QVERIFY(fs::is_directory(files + "/new -dir"));
        // The new folder must show up without a refresh being asked for.
        QVERIFY(indexOf(dirs, QStringLiteral("new -dir")) >= 0);

        // Down and up again: each change of folder has to refill the remote list, first with
        // inner.txt, then with the files of the starting folder.
        QVERIFY(sftpChangeDir("sub dir"));
        QVERIFY(indexOf(remote, QStringLiteral("inner.txt")) >= 0);
        QVERIFY(sftpChangeDir(".."));
        QVERIFY(indexOf(remote, QStringLiteral("a b.txt")) >= 0);

        w.command(cmd::MenuClose);
        QVERIFY(!sftpBrowsing());
        QCOMPARE(w.windowTitle(), QStringLiteral("ORVEN"));
        QCOMPARE(w.button(cmd::Connect)->text(), QStringLiteral("&Connect"));
        // Closing also empties the remote list, so no row of the old connection can be picked.
        QCOMPARE(remote->count(), 0);

        // A link to a file opens the window there with the file selected.
        const std::string user =
            ::geteuid() == 0 ? "root" : qEnvironmentVariable("USER").toStdString();
        // Nothing is put between port and files, so files has to begin with "/". The key was saved
        // by the second connect, so no box answer is queued here.
        QVERIFY(openLink("sftp://" + user + "@127.0.0.1:" + std::to_string(port) + files +
                         "/a%20b.txt"));
        QVERIFY(sftpBrowsing());
        // The %20 must be decoded and the last part split off: the folder is files itself, and "a
        // b.txt" is the one row selected.
        QCOMPARE(sftpDirectory(), files);
        const std::vector<int> picked = remote->selectedItems();
        QCOMPARE(picked.size(), std::size_t(1));
        QCOMPARE(picked[0], indexOf(remote, QStringLiteral("a b.txt")));
        w.command(cmd::MenuClose);

        w.command(cmd::Exit);
        QVERIFY(w.isShutDown());
        // The hooks and the browsing connection outlive the slot, so they are put back for the
        // next one.
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }

    // A changed host key is refused with a box naming the known-hosts line;
    // a password refused three times ends the attempt with its reason.
    void changedKeyAndWrongPasswords() {
        peers::SshdServer server;
        if (!server.start()) {
            if (peers::SshdServer::available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        QCOMPARE(platform::StartSockets(), 0);
        // A home without keys: only a password can log on.
        const std::string home = server.dir() + "/nokeys";
        fs::create_directories(home + "/.ssh");
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("SSH_AUTH_SOCK");
        std::ofstream(home + "/.ssh/known_hosts") << server.otherKeyLine() << "\n";
        setSettingsPath(qEnvironmentVariable("ORVEN_HOME").toStdString() + "/ORVEN.INI");
        installCommandHooks();
        const std::uint16_t port = server.port();
        // Without a password account some name is still needed for the first half, which is
        // refused before any log-in.
        const std::string user =
            server.passwordUser().empty()
                ? (::geteuid() == 0 ? "root" : qEnvironmentVariable("USER").toStdString())
                : server.passwordUser();
        controlHooks().sessionProfileDialog = [&](SessionProfile& p) {
            p.name = "box";
            p.host = "127.0.0.1";
            p.port = port;
            p.protocol = SessionProfile::Protocol::Sftp;
            p.userId = user;
            // With no stored password, no agent and no key files, the log-in can only ask through
            // a prompt.
            p.password.clear();
            p.useAgent = false;
            return true;
        };
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedPrompts prompts;
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        w.command(cmd::Connect);
        QVERIFY(!sftpBrowsing());
        QVERIFY(!boxes.boxes().empty());
        const std::string refused = boxes.boxes().back().text;
        QVERIFY2(refused.find("WARNING: the host key of") != std::string::npos, refused.c_str());
        QVERIFY2(refused.find("known_hosts line 1") != std::string::npos, refused.c_str());
        QVERIFY(prompts.requests().empty()); // nothing asked of a host that is not the one known

        // The second half needs an account that takes passwords, so it is left out when the server
        // has none.
        if (!server.passwordUser().empty()) {
            // Opening the stream truncates the file, so the right key replaces the wrong one, and
            // the stream closes at the end of the statement, before the connect reads it.
            std::ofstream(home + "/.ssh/known_hosts") << server.knownHostsLine() << "\n";
            // Forgets the refusal, so that the last box below comes from the second attempt.
            boxes.clear();
            for (int i = 0; i < 3; ++i) {
                // Queues "wrong0", "wrong1" and "wrong2". No prompt came up in the first half, so
                // the count of 3 below is this attempt's alone.
                prompts.queueAnswer(std::string("wrong") + char('0' + i));
            }
            w.command(cmd::Connect);
            QVERIFY(!sftpBrowsing());
            QCOMPARE(prompts.requests().size(), std::size_t(3));
            QVERIFY(!boxes.boxes().empty());
            const std::string text = boxes.boxes().back().text;
            QVERIFY2(text.find("did not accept the log-in") != std::string::npos, text.c_str());
        }
        w.command(cmd::Exit);
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }
};

// Supplies main() and runs the slots in the order they are declared. As the Q_OBJECT class is
// defined in a .cpp, its moc output has to be included here.
QTEST_MAIN(SftpWindowTest)
#include "SftpWindowTest.moc"
