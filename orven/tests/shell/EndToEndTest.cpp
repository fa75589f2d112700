// The whole window with every module's hooks against a real FTP server:
// Connect lists the remote side, the popup's Close empties it again.

#include "widgets/WindowText.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/TempFiles.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "shell/BrowsingConnection.h"
#include "shell/Commands.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/QuickConnect.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

using namespace orven;

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void connectListAndClose() {
        if (!peers::VsftpdServer::available()) {
            QSKIP("vsftpd is not installed");
        }
        peers::VsftpdServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        QCOMPARE(platform::StartSockets(), 0);
        setSettingsPath(qEnvironmentVariable("ORVEN_HOME").toStdString() + "/ORVEN.INI");
        installCommandHooks();
        const std::uint16_t port = server.port();
        controlHooks().sessionProfileDialog = [port](SessionProfile& p) {
            p.name = "local";
            p.host = "127.0.0.1";
            p.port = static_cast<std::int16_t>(port);
            p.userId = "anonymous";
            p.password = "tester@example.org";
            p.passiveMode = true;
            // TLS where the server has it: this one has none.
            p.encryption = SessionProfile::Encryption::ExplicitIfAvailable;
            return true;
        };
        platform::ui::ScriptedMessageBoxes boxes;
        // No box may stand in front of the connect's own listing.
        bool boxWhileBusy = false;
        boxes.onBox = [&](const platform::ui::RecordedBox&) {
            boxWhileBusy = boxWhileBusy || browsingConnection().busy();
        };
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        w.command(cmd::Connect);
        QTRY_VERIFY_WITH_TIMEOUT(browsingConnection().connected(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w.list(cmd::RemoteDirList)->count() > 0, 20000);
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("ORVEN ")));
        QCOMPARE(w.button(cmd::Connect)->text(), QStringLiteral("&Close"));
        bool pub = false;
        for (const QString& entry : w.list(cmd::RemoteDirList)->items()) {
            pub = pub || entry.contains(QStringLiteral("pub"));
        }
        QVERIFY(pub);
        // The fall-back to plain text is said once, in a box; no TLS mark.
        QTRY_COMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(boxes.boxes()[0].text.find("does not offer TLS") != std::string::npos);
        QVERIFY(!boxWhileBusy);
        QVERIFY(w.encryptionMark().isEmpty());
        w.command(cmd::RemoteRefresh);
        QTest::qWait(0);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));

        w.command(cmd::MenuClose);
        QVERIFY(!browsingConnection().connected());
        QCOMPARE(w.windowTitle(), QStringLiteral("ORVEN"));
        QCOMPARE(w.button(cmd::Connect)->text(), QStringLiteral("&Connect"));
        QCOMPARE(w.list(cmd::RemoteFileList)->count(), 0);
        w.command(cmd::Exit);
        QVERIFY(w.isShutDown());
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }

    // Links as the desktop hands them over (and quick connect's URLs): user
    // and password from the URL, a folder opens connected there, a file
    // opens its folder with the file selected, and nothing is downloaded.
    // A server that refuses CWD leaves the pane where the logon put it.
    void linksOpenTheWindowWhereTheyPoint() {
        peers::PyftpdlibServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        std::filesystem::create_directories(server.home() + "/sub dir/deeper");
        std::ofstream(server.home() + "/sub dir/wanted.txt") << "wanted";
        std::ofstream(server.home() + "/sub dir/other.txt") << "other";
        QCOMPARE(platform::StartSockets(), 0);
        const std::string ini = platform::settingsHome("orven") + "/links.ini";
        std::filesystem::remove(ini);
        setSettingsPath(ini);
        installCommandHooks();
        platform::ui::ScriptedMessageBoxes boxes;
        MainWindow w;
        w.show();
        const std::string base = "ftp://" + server.userName() + ":" + server.userPassword() +
                                 "@127.0.0.1:" + std::to_string(server.port());
        const auto remotePath = [&w] { return w.pathLabel(Pane::Remote)->text().toStdString(); };

        QVERIFY(openLink(base + "/sub%20dir/"));
        QVERIFY(browsingConnection().connected());
        QCOMPARE(remotePath(), std::string("/sub dir"));
        QCOMPARE(w.list(cmd::RemoteFileList)->count(), 2);

        QVERIFY(openLink(base + "/sub%20dir/wanted.txt"));
        QCOMPARE(remotePath(), std::string("/sub dir"));
        ListBox* files = w.list(cmd::RemoteFileList);
        std::vector<std::string> selected;
        for (int i = 0; i < files->count(); ++i) {
            if (files->isSelected(i)) {
                selected.push_back(files->entryBytes(i));
            }
        }
        QCOMPARE(selected, std::vector<std::string>{"wanted.txt"});
        const std::vector<std::string> sent = server.commands();
        QVERIFY(std::none_of(sent.begin(), sent.end(),
                             [](const std::string& c) { return c.rfind("RETR", 0) == 0; }));
        QVERIFY(orven::test::logText(w).find(server.userPassword()) == std::string::npos);

        // The recent list has them, without the password.
        const std::vector<std::string> recent = recentQuickConnects();
        QCOMPARE(recent.size(), std::size_t(1));
        QCOMPARE(recent[0], "ftp://" + server.userName() +
                                "@127.0.0.1:" + std::to_string(server.port()) + "/");

        // Save as profile: the connection under the name typed, its password sealed.
        {
            platform::ui::ScriptedPrompts prompts;
            prompts.queueAnswer(std::string("my site"));
            w.command(cmd::SaveAsProfile);
            QCOMPARE(prompts.requests().size(), std::size_t(1));
            platform::ProfileFile saved(ini);
            QCOMPARE(saved.readString("my site", "HOST", "", 80), std::string("127.0.0.1"));
            QCOMPARE(saved.readString("my site", "UID", "", 80), server.userName());
            QCOMPARE(saved.readInt("my site", "PORT", 0), static_cast<int>(server.port()));
            const std::string sealed = saved.readString("my site", "PWD", "", 4096);
            QVERIFY(!sealed.empty());
            QVERIFY(sealed.find(server.userPassword()) == std::string::npos);
            QCOMPARE(currentProfile().name, std::string("my site"));
        }
        // Each connection said once that it is not encrypted (quick
        // connect asks for TLS where the server has it).
        QTRY_COMPARE(boxes.boxes().size(), std::size_t(2));
        QVERIFY(!openLink("ftp://127.0.0.1:0/"));
        QCOMPARE(boxes.boxes().size(), std::size_t(3));
        QCOMPARE(boxes.boxes().back().text,
                 std::string("The address is not a URL this program can open (ftp://, ftpes://, "
                             "ftps:// or sftp://host/path)."));
        QVERIFY(browsingConnection().connected()); // a bad link changes nothing

        w.command(cmd::Exit);
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }

    // A drag out of the remote file list onto the desktop: the file manager
    // asks for text/uri-list on the drop and gets local copies, received
    // then and not before (the formats list and a drop on the program's own
    // panes fetch nothing).
    void remoteFilesDraggedOutArriveAsLocalFiles() {
        peers::PyftpdlibServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        const std::map<std::string, std::string> served = {{"one.txt", "first file\n"},
                                                           {"two words.txt", "second\nfile\n"}};
        for (const auto& [name, bytes] : served) {
            std::ofstream(server.home() + "/" + name, std::ios::binary) << bytes;
        }
        std::filesystem::create_directories(server.home() + "/sub");
        QCOMPARE(platform::StartSockets(), 0);
        const std::string ini = platform::settingsHome("orven") + "/dragout.ini";
        std::filesystem::remove(ini);
        setSettingsPath(ini);
        installCommandHooks();
        platform::ui::ScriptedMessageBoxes boxes;
        MainWindow w;
        w.show();
        QVERIFY(openLink("ftp://" + server.userName() + ":" + server.userPassword() +
                         "@127.0.0.1:" + std::to_string(server.port()) + "/"));
        ListBox* files = w.list(cmd::RemoteFileList);
        QCOMPARE(files->count(), 2);
        files->setSel(true, -1);
        const auto retrs = [&server] {
            const std::vector<std::string> sent = server.commands();
            return std::count_if(sent.begin(), sent.end(),
                                 [](const std::string& c) { return c.rfind("RETR", 0) == 0; });
        };

        std::unique_ptr<QMimeData> mime(files->dragData());
        const QString uriList = QStringLiteral("text/uri-list");
        QVERIFY(mime->formats().contains(uriList));
        QVERIFY(mime->hasUrls());
        // Hovering over and dropping onto the program's own remote pane.
        const QPoint over = files->geometry().center();
        QDragEnterEvent enter(over, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(&w, &enter);
        QDropEvent drop(QPointF(over), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(&w, &drop);
        QCOMPARE(retrs(), 0);

        const QList<QUrl> urls = mime->urls();
        QCOMPARE(urls.size(), 2);
        std::map<std::string, std::string> got;
        std::set<std::string> folders;
        for (const QUrl& url : urls) {
            QVERIFY(url.isLocalFile());
            const std::filesystem::path path(url.toLocalFile().toStdString());
            std::ifstream in(path, std::ios::binary);
            got[path.filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
            folders.insert(path.parent_path().string());
        }
        QCOMPARE(got, served);
        QCOMPARE(folders.size(), std::size_t(1));
        const std::string folder = *folders.begin();
        QVERIFY(folder.rfind(platform::tempDirectory(), 0) == 0);
        // Asked again (in another form): the same files, nothing fetched twice.
        QVERIFY(mime->data(uriList).contains("two%20words.txt"));
        QCOMPARE(retrs(), 2);
        QVERIFY(boxes.boxes().size() <= 1); // only the note that the link is not encrypted
        std::filesystem::remove_all(folder);

        // A drag from the directory list offers no local files.
        std::unique_ptr<QMimeData> dirs(w.list(cmd::RemoteDirList)->dragData());
        QVERIFY(!dirs->formats().contains(uriList));

        w.command(cmd::Exit);
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }

    void folderLinkOnAServerThatRefusesCwd() {
        peers::PyftpdlibServer server;
        server.disabledCommands = {"CWD", "XCWD"};
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        std::filesystem::create_directories(server.home() + "/sub");
        std::ofstream(server.home() + "/top.txt") << "top";
        QCOMPARE(platform::StartSockets(), 0);
        setSettingsPath(platform::settingsHome("orven") + "/refuses.ini");
        installCommandHooks();
        platform::ui::ScriptedMessageBoxes boxes;
        MainWindow w;
        w.show();
        QVERIFY(openLink("ftp://" + server.userName() + ":" + server.userPassword() +
                         "@127.0.0.1:" + std::to_string(server.port()) + "/sub/"));
        QVERIFY(browsingConnection().connected());
        QCOMPARE(w.pathLabel(Pane::Remote)->text(), QStringLiteral("/"));
        QCOMPARE(w.list(cmd::RemoteFileList)->count(), 1);
        w.command(cmd::Exit);
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }
    // A server that goes away under an idle window: the window says so at
    // once; the next double click on a remote directory logs on again, goes
    // back to where the pane was and then into the directory. A connection
    // the user closed stays closed. A profile with a keep-alive sends NOOP
    // while the window does nothing.
    void droppedConnectionReconnectsOnTheNextCommand() {
        peers::PyftpdlibServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        std::filesystem::create_directories(server.home() + "/sub/inner");
        std::ofstream(server.home() + "/sub/inner/deep.txt") << "deep";
        QCOMPARE(platform::StartSockets(), 0);
        setSettingsPath(platform::settingsHome("orven") + "/dropped.ini");
        installCommandHooks();
        int keepAlive = 0;
        controlHooks().sessionProfileDialog = [&](SessionProfile& p) {
            p.name = "dropped";
            p.host = "127.0.0.1";
            p.port = static_cast<std::int16_t>(server.port());
            p.userId = server.userName();
            p.password = server.userPassword();
            p.passiveMode = true;
            p.keepAlive = keepAlive;
            return true;
        };
        platform::ui::ScriptedMessageBoxes boxes;
        MainWindow w;
        w.show();
        const auto remotePath = [&w] { return w.pathLabel(Pane::Remote)->text().toStdString(); };
        const auto count = [&server](const std::string& verb) {
            const std::vector<std::string> c = server.commands();
            return std::count_if(c.begin(), c.end(),
                                 [&](const std::string& l) { return l.rfind(verb, 0) == 0; });
        };
        const auto doubleClick = [&w](const QString& name) {
            ListBox* dirs = w.list(cmd::RemoteDirList);
            const std::vector<QString> items = dirs->items();
            for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                if (items[static_cast<std::size_t>(i)].contains(name)) {
                    dirs->setCaretIndex(i);
                    dirs->setSel(true, i);
                    w.command(cmd::RemoteDirList, lbn::DblClk);
                    return true;
                }
            }
            return false;
        };

        w.command(cmd::Connect);
        QTRY_VERIFY_WITH_TIMEOUT(w.list(cmd::RemoteDirList)->count() > 1, 20000);
        QVERIFY(doubleClick(QStringLiteral("sub")));
        QCOMPARE(remotePath(), std::string("/sub"));

        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), QStringLiteral("ORVEN"), 20000);
        QCOMPARE(w.button(cmd::Connect)->text(), QStringLiteral("&Connect"));
        QVERIFY(!browsingConnection().connected());
        QVERIFY(orven::test::logText(w).find("lost") != std::string::npos);

        QVERIFY(server.start());
        const auto logons = count("USER");
        QVERIFY(doubleClick(QStringLiteral("inner")));
        QVERIFY(browsingConnection().connected());
        QCOMPARE(count("USER"), logons + 1);
        QCOMPARE(remotePath(), std::string("/sub/inner"));
        QCOMPARE(w.list(cmd::RemoteFileList)->count(), 1);
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("ORVEN ")));
        QCOMPARE(w.button(cmd::Connect)->text(), QStringLiteral("&Close"));

        // Closed by the user: the next remote command does not reconnect.
        w.command(cmd::MenuClose);
        w.command(cmd::RemoteRefresh);
        QVERIFY(!browsingConnection().connected());
        QCOMPARE(count("USER"), logons + 1);

        // A keep-alive of one second: NOOP goes out with nothing else to do.
        keepAlive = 1;
        w.command(cmd::Connect);
        QTRY_VERIFY_WITH_TIMEOUT(browsingConnection().connected(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(count("NOOP") >= 2, 20000);

        w.command(cmd::Exit);
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }
    // vsftpd ends an idle session with "421 Timeout." on its own: the window
    // reads it while idle and shows the connection closed; the next Refresh
    // logs on again and lists the directory the pane was in.
    void serverTimeoutWhileIdleIsNoticed() {
        if (!peers::VsftpdServer::available()) {
            QSKIP("vsftpd is not installed");
        }
        peers::VsftpdServer server;
        server.extraConfig = "idle_session_timeout=1\n";
        if (!server.start()) {
            QFAIL(server.skipReason().c_str());
        }
        QCOMPARE(platform::StartSockets(), 0);
        setSettingsPath(platform::settingsHome("orven") + "/idle.ini");
        installCommandHooks();
        const std::uint16_t port = server.port();
        controlHooks().sessionProfileDialog = [port](SessionProfile& p) {
            p.name = "idle";
            p.host = "127.0.0.1";
            p.port = static_cast<std::int16_t>(port);
            p.userId = "anonymous";
            p.password = "tester@example.org";
            p.passiveMode = true;
            return true;
        };
        platform::ui::ScriptedMessageBoxes boxes;
        MainWindow w;
        w.show();
        w.command(cmd::Connect);
        QTRY_VERIFY_WITH_TIMEOUT(w.list(cmd::RemoteDirList)->count() > 1, 20000);
        ListBox* dirs = w.list(cmd::RemoteDirList);
        const std::vector<QString> items = dirs->items();
        const auto pub = std::find_if(items.begin(), items.end(), [](const QString& e) {
            return e.contains(QStringLiteral("pub"));
        });
        QVERIFY(pub != items.end());
        const int index = static_cast<int>(pub - items.begin());
        dirs->setCaretIndex(index);
        dirs->setSel(true, index);
        w.command(cmd::RemoteDirList, lbn::DblClk);
        QCOMPARE(w.pathLabel(Pane::Remote)->text(), QStringLiteral("/pub"));

        QTRY_COMPARE_WITH_TIMEOUT(w.button(cmd::Connect)->text(), QStringLiteral("&Connect"),
                                  20000);
        QCOMPARE(w.windowTitle(), QStringLiteral("ORVEN"));
        // The log takes its lines with the next events: wait for them.
        QTRY_VERIFY_WITH_TIMEOUT(orven::test::logText(w).find("421") != std::string::npos, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(orven::test::logText(w).find("lost") != std::string::npos, 5000);

        w.command(cmd::RemoteRefresh);
        QVERIFY(browsingConnection().connected());
        QCOMPARE(w.pathLabel(Pane::Remote)->text(), QStringLiteral("/pub"));
        w.command(cmd::Exit);
        commandHooks() = {};
        controlHooks() = {};
        browsingConnection().reset();
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
