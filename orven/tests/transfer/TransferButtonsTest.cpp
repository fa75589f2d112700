// "-->" and "<--" in the main window against vsftpd: the selected entries of
// the file lists go through the status dialog to the disk and back.

#include "widgets/WindowText.h"

#include "control/FtpSession.h"
#include "control/Logon.h"
#include "listing/ListingCache.h"
#include "listing/RemoteListing.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "shell/BrowsingConnection.h"
#include "shell/Commands.h"
#include "shell/ListBox.h"
#include "shell/LogWindow.h"
#include "shell/MainWindow.h"
#include "shell/PaneCommands.h"
#include "shell/QueueWindow.h"
#include "shell/TransferStatus.h"

#include <QTableView>
#include <QtTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace orven;

using orven::test::listTexts;
using orven::test::logText;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string randomBytes(std::size_t n) {
    std::mt19937 gen(11);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

// A temporary folder made the current directory; the old one comes back and
// the folder goes also when a check fails half-way.
struct WorkDir {
    std::string path;
    std::string start = platform::currentDirectory();
    explicit WorkDir(const char* prefix) {
        std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(tmpl.data()) && ::chdir(tmpl.c_str()) == 0) {
            path = tmpl;
        }
    }
    ~WorkDir() {
        (void)!::chdir(start.c_str());
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

// An anonymous, passive profile for the test server as the current one.
SessionProfile& anonymousProfile(const peers::VsftpdServer& server) {
    SessionProfile& p = currentProfile();
    p = SessionProfile();
    p.host = "127.0.0.1";
    p.port = static_cast<std::int16_t>(server.port());
    p.userId = "anonymous";
    p.password = "tester@example.org";
    p.passiveMode = true;
    return p;
}

} // namespace

class TransferButtonsTest : public QObject {
    Q_OBJECT
private slots:
    void bothButtonsMoveTheSelectedFiles() {
        peers::VsftpdServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        const WorkDir work("otransfer-buttons");
        QVERIFY(!work.path.empty());
        const std::string& dir = work.path;
        const std::string body = randomBytes(3 << 20);
        std::ofstream(server.anonRoot() + "/pub/a.bin", std::ios::binary) << body;
        std::ofstream(dir + "/up.txt", std::ios::binary) << "sent by the button";

        platform::StartSockets();
        installCommandHooks();
        MainWindow window;
        window.show();
        browsingConnection().reset();
        SessionProfile& p = anonymousProfile(server);
        sessionOptions().hash = 1;
        sessionOptions().prompt = 0;
        TransferStatusDialog::forgetPlace();
        FtpSession& s = browsingConnection();
        s.setControlSocket(doLogon(browsingConnection(), p));
        QVERIFY(s.ctrlSocket() != -1);
        QCOMPARE(browsingConnection().commandOn(s.ctrlSocket(), "CWD pub"), 2);

        ListBox* remote = window.list(cmd::RemoteFileList);
        remote->setItems({QStringLiteral("a.bin")});
        remote->setSel(true, 0);
        window.command(cmd::Receive);
        QVERIFY(readAll(dir + "/a.bin") == body);
        QVERIFY(TransferStatusDialog::lastPlace().isValid()); // the dialog was up

        // The upload folder is listed (and cached) before the upload: with
        // DOUPDATE the pane must show the new file, so the listing is fetched
        // again instead of taken from the cache.
        QCOMPARE(browsingConnection().commandOn(s.ctrlSocket(), "CWD /upload"), 2);
        s.setState(SessionState::Connected, true);
        listingCache().clear();
        listRemoteDirectory(browsingConnection());
        QVERIFY(listTexts(remote).empty());
        ListBox* local = window.list(cmd::LocalFileList);
        local->setItems({QStringLiteral("up.txt")});
        local->setSel(true, 0);
        window.command(cmd::Send);
        QCOMPARE(readAll(server.uploadDir() + "/up.txt"), std::string("sent by the button"));
        QCOMPARE(listTexts(remote), std::vector<std::string>{"up.txt"});

        // The popup's STOR and RETR are transfers number 0 of 0.
        platform::ui::ScriptedPrompts prompts;
        platform::ui::ScriptedMessageBoxes boxes;
        prompts.queueAnswer(std::string("up.txt"));
        window.command(1314);
        prompts.queueAnswer(std::string("up.txt"));
        boxes.queueAnswer(platform::ui::IdYes); // up.txt is here: replace it
        window.command(1311);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QCOMPARE(boxes.boxes()[0].text,
                 std::string("up.txt already exists.\nReplace it with up.txt?"));
        const std::string log = logText(window);
        QVERIFY2(log.find("sending up.txt as up.txt (0 of 0)") != std::string::npos, log.c_str());
        QVERIFY2(log.find("receiving up.txt as up.txt (0 of 0)") != std::string::npos, log.c_str());

        s.closeControlSocket();
        s.setState(SessionState::Connected, false);
        listingCache().clear();
    }

    // Names that are not UTF-8 (Latin-1 from an old server or disk) are shown
    // as Latin-1 and must reach the server and the disk as the same bytes.
    // A directory selected in the remote pane goes to the transfer queue
    // whole: its tree is walked on a connection of its own, the files come
    // down on the queue's connections, and the browsing connection answers
    // while they do. The queue's window lists every file done.
    void aSelectedDirectoryGoesToTheQueue() {
        peers::VsftpdServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        const WorkDir work("otransfer-queue");
        QVERIFY(!work.path.empty());
        std::map<std::string, std::string> sent;
        for (int d = 0; d < 3; ++d) {
            const std::string sub = "tree/sub " + std::to_string(d) + "/deeper";
            std::filesystem::create_directories(server.anonRoot() + "/pub/" + sub);
            for (int f = 0; f < 4; ++f) {
                const std::string name = sub + "/f" + std::to_string(f) + ".bin";
                sent[name] = randomBytes((1u << 20) + static_cast<std::size_t>(d * 7 + f));
                std::ofstream(server.anonRoot() + "/pub/" + name, std::ios::binary) << sent[name];
            }
        }

        platform::StartSockets();
        installCommandHooks();
        MainWindow window;
        window.show();
        browsingConnection().reset();
        SessionProfile& p = anonymousProfile(server);
        sessionOptions().prompt = 0;
        FtpSession& s = browsingConnection();
        s.setControlSocket(doLogon(browsingConnection(), p));
        QVERIFY(s.ctrlSocket() != -1);
        s.setState(SessionState::Connected, true);
        QCOMPARE(s.commandOn(s.ctrlSocket(), "CWD /pub"), 2);
        remoteLists().directory = "/pub";

        ListBox* dirs = window.list(cmd::RemoteDirList);
        dirs->setItems({QStringLiteral(".."), QStringLiteral("tree")});
        dirs->setSel(true, 1);
        window.command(cmd::Receive);
        QueueWindow* q = existingQueueWindow();
        QVERIFY(q);
        QVERIFY(q->isVisible());
        bool stillRunning = false;
        {
            std::lock_guard<std::mutex> lock(q->workers().mutex());
            stillRunning = q->queue().hasWork();
        }
        // Browsing goes on beside the queue.
        QCOMPARE(s.commandOn(s.ctrlSocket(), "PWD"), 2);
        QVERIFY(stillRunning);
        QTRY_VERIFY_WITH_TIMEOUT(!q->workers().running(), 60000);
        for (const auto& [name, body] : sent) {
            QVERIFY2(readAll(work.path + "/" + name) == body, name.c_str());
        }
        QTRY_COMPARE(q->model().rowCount(), 12);
        QVERIFY2(q->totalsText().startsWith(QStringLiteral("12 of 12 done")),
                 qPrintable(q->totalsText()));
        // Again: every target is there. One question, answered "Skip" for the
        // whole queue, leaves all twelve as they are.
        int asked = 0;
        QueueWindow::answerForTesting() = [&asked](const std::string&) {
            ++asked;
            return std::optional<ExistingAnswer>(ExistingAnswer{ExistingChoice::Skip, true});
        };
        std::ofstream(work.path + "/tree/sub 0/deeper/f0.bin", std::ios::binary) << "mine";
        dirs->setItems({QStringLiteral(".."), QStringLiteral("tree")});
        dirs->setSel(true, 1);
        window.command(cmd::Receive);
        QTRY_VERIFY_WITH_TIMEOUT(!q->workers().running(), 60000);
        QueueWindow::answerForTesting() = {};
        QCOMPARE(asked, 1);
        QCOMPARE(readAll(work.path + "/tree/sub 0/deeper/f0.bin"), std::string("mine"));
        QTRY_COMPARE(q->model().rowCount(), 24);
        QVERIFY2(q->totalsText().startsWith(QStringLiteral("12 of 24 done, 12 skipped")),
                 qPrintable(q->totalsText()));
        // Remove takes the selected row away.
        q->view()->selectRow(0);
        q->removeSelected();
        QCOMPARE(q->model().rowCount(), 23);
        delete q;

        s.closeControlSocket();
        s.setState(SessionState::Connected, false);
        listingCache().clear();
    }

    void latin1NamesKeepTheirBytes() {
        peers::VsftpdServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        const WorkDir work("otransfer-latin1");
        QVERIFY(!work.path.empty());
        const std::string& dir = work.path;
        const std::string down = "caf\xe9.txt"; // "café" in Latin-1
        const std::string up = "na\xefve.txt";
        std::ofstream(server.anonRoot() + "/pub/" + down, std::ios::binary) << "from the server";
        std::ofstream(dir + "/" + up, std::ios::binary) << "from the disk";

        platform::StartSockets();
        installCommandHooks();
        MainWindow window;
        window.show();
        browsingConnection().reset();
        SessionProfile& p = anonymousProfile(server);
        sessionOptions().prompt = 0;
        sessionOptions().doUpdate = 0;
        FtpSession& s = browsingConnection();
        s.setControlSocket(doLogon(browsingConnection(), p));
        QVERIFY(s.ctrlSocket() != -1);
        QCOMPARE(browsingConnection().commandOn(s.ctrlSocket(), "CWD pub"), 2);

        ListBox* remote = window.list(cmd::RemoteFileList);
        remote->setItems({listText(down)}, {down});
        QCOMPARE(remote->text(0), QStringLiteral("caf\u00e9.txt"));
        remote->setSel(true, 0);
        window.command(cmd::Receive);
        QCOMPARE(readAll(dir + "/" + down), std::string("from the server"));

        QCOMPARE(browsingConnection().commandOn(s.ctrlSocket(), "CWD /upload"), 2);
        ListBox* local = window.list(cmd::LocalFileList);
        local->setItems({listText(up)}, {up});
        local->setSel(true, 0);
        window.command(cmd::Send);
        QCOMPARE(readAll(server.uploadDir() + "/" + up), std::string("from the disk"));

        s.closeControlSocket();
        s.setState(SessionState::Connected, false);
    }
};

QTEST_MAIN(TransferButtonsTest)
#include "TransferButtonsTest.moc"
