// The whole window with every module's hooks against a real FTP server:
// Connect lists the remote side, the popup's Close empties it again.

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "shell/BrowsingConnection.h"
#include "shell/Commands.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"

#include <QPushButton>
#include <QtTest>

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
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(boxes.boxes()[0].text.find("does not offer TLS") != std::string::npos);
        QVERIFY(w.encryptionMark().isEmpty());
        w.command(cmd::RemoteRefresh);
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
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
