// In-session transfers against a real telnetd with a shell on loopback: the
// host runs the lrzsz programs, talma runs their partners through the
// session. Files are compared byte for byte.

#include "peers/EventWait.h"
#include "peers/RealServers.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/UserAccount.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "resources/Menus.h"
#include "shell/FakeParts.h"
#include "shell/FileDialogs.h"
#include "shell/StatusLine.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "shell/TransferController.h"
#include "sites/ProtocolChoice.h"
#include "sites/SiteList.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mount.h>

using namespace talma;
namespace cmd = talma::res::cmd;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

using test::ChainUnderFakeScreen;

// A file that cannot be opened reads as empty, the same as an empty one; callers that care must
// check that it exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The fixed seed gives the same bytes on each run. The folder must exist already.
void WriteRandom(const fs::path& path, std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(gen() & 0xFF);
    }
    // Every byte the protocols must escape, IAC among them, early on.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 512); ++i) {
        // Counts 0 to 255 twice, so 0xFF stands at offsets 255 and 511. A file shorter than 256
        // bytes gets just the start of the row.
        bytes[i] = static_cast<char>(i & 0xFF);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a host program opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Without the exists checks two missing files would both read as empty and count as equal.
bool SameFile(const fs::path& a, const fs::path& b) {
    return fs::exists(a) && fs::exists(b) && ReadFile(a) == ReadFile(b);
}

} // namespace

// The server is started once and shared; folders, settings and message boxes are new for each
// test. A test usually prepares files and settings, calls Connect, starts a transfer by typing or
// by a menu command, waits with WaitIdle, and compares the files. A closing Run shows that the
// shell has its session back.
class TransferEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<peers::TelnetdServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    fs::path host_, downloads_;
    std::unique_ptr<ui::ScriptedMessageBoxes> boxes_;
    // Not reset between tests, so each Run waits for a mark of its own. As the numbers only rise,
    // "done1" has been looked for before a "done12" can appear.
    int marker_ = 0;

    struct Session {
        // Does not own the object: Connect hands it to the terminal and keeps this pointer to read
        // the screen, so it must not be used once w is gone.
        ChainUnderFakeScreen* parts = nullptr;
        std::unique_ptr<TTerminal> w;
        // The text received so far. Tests take its size as a mark and later search from there.
        std::string& Screen() { return parts->screen->received; }
        TransferController& Transfers() { return *w->Transfers(); }
    };

    // A session through the telnetd, or on the command line's other target.
    std::unique_ptr<Session> Connect(std::string target = {}) {
        auto s = std::make_unique<Session>();
        // The plain pointer is taken before the move below, which leaves this unique_ptr empty.
        auto parts = std::make_unique<ChainUnderFakeScreen>();
        s->parts = parts.get();
        if (target.empty()) {
            target = "telnet://127.0.0.1:" + std::to_string(server_->port());
        }
        s->w = std::make_unique<TTerminal>(std::vector<std::string>{target}, std::move(parts));
        // A prompt ends in "$ " for a user and "# " for root. If neither shows within 20 seconds
        // the result is null, which callers check before going on.
        if (!peers::WaitFor(
                [&] {
                    return s->Screen().find("$ ") != std::string::npos ||
                           s->Screen().find("# ") != std::string::npos;
                },
                20000)) {
            return nullptr;
        }
        // The tests type bare file names and expect uploads in host_, so the shell must stand
        // there. The quotes keep a path with spaces in one piece.
        Run(*s, "cd '" + host_.string() + "'");
        return s;
    }

    static void Type(TTerminal& w, const std::string& text) {
        for (char c : text) {
            // Without the cast a byte from 0x80 up could be sign-extended to a huge value where
            // char is signed.
            w.SendMessage(ui::WM_CHAR, static_cast<unsigned char>(c), 1);
        }
    }

    // Runs a command on the host and waits for it to finish.
    bool Run(Session& s, const std::string& command, int timeoutMs = 20000) {
        // The shell echoes the typed line as "do''ne7", while its output reads "done7", because it
        // removes the empty quotes. Finding the joined word therefore means that the command has
        // ended, not just been typed. After the semicolon echo runs even if the command failed, so
        // true says nothing about success.
        const std::string mark = std::to_string(++marker_);
        const auto answered = [&] { return s.Screen().find("done" + mark) != std::string::npos; };
        Type(*s.w, command + "; echo do''ne" + mark + "\r");
        // Right after a transfer the host's tty may still drop a line typed
        // while lrzsz puts it back in order; a user types it again.
        bool done = peers::WaitFor(answered, std::min(timeoutMs, 5000));
        if (!done) {
            // The command may run a second time here, so pass one that can be repeated, such as cd
            // or echo. The second wait has the full time: by default 5 seconds, then 20 more.
            Type(*s.w, command + "; echo do''ne" + mark + "\r");
            done = peers::WaitFor(answered, timeoutMs);
        }
        if (!done) {
            const std::string& text = s.Screen();
            qWarning("transfer state %d, program said: %s",
                     int(s.Transfers().Transfer().GetState()),
                     s.Transfers().Transfer().Progress().LastLine().c_str());
            // Shows at most the last 400 characters: a screen of 1000 starts at 600, a shorter one
            // at 0, which keeps substr in range. Control bytes come out percent-encoded and stay
            // readable.
            qWarning(
                "screen ends with: %s",
                QByteArray::fromStdString(text.substr(text.size() > 400 ? text.size() - 400 : 0))
                    .toPercentEncoding(" $#/.'")
                    .constData());
        }
        return done;
    }

    // Until the transfer has ended and the host's shell has shown a prompt
    // after from: the host's program may still be finishing when ours ends,
    // and would take what is typed then.
    bool WaitIdle(Session& s, int timeoutMs = 60000, std::size_t from = std::string::npos) {
        if (!peers::WaitFor([&] { return !s.Transfers().Active(); }, timeoutMs)) {
            return false;
        }
        // Without a mark the end of our own program is enough. Callers with a mark take it once
        // the transfer runs, so the prompt in front of the typed command is not mistaken for a new
        // one.
        if (from == std::string::npos) {
            return true;
        }
        const bool prompt = peers::WaitFor(
            [&] {
                const std::string& t = s.Screen();
                return t.find("# ", from) != std::string::npos ||
                       t.find("$ ", from) != std::string::npos;
            },
            20000);
        if (!prompt) {
            // The min keeps substr from throwing if the mark lies past the end of the screen.
            qWarning("no prompt after the transfer; screen from there: %s",
                     QByteArray::fromStdString(s.Screen().substr(std::min(from, s.Screen().size())))
                         .toPercentEncoding(" $#/.'")
                         .constData());
        }
        return prompt;
    }

    void SetProtocol(const char* name) {
        // Goes through the settings file, which init removes, so the choice lasts for one test.
        platform::ProfileFile ini = TalmaIni();
        SaveProtocolName(ini, name);
    }

    std::string BoxTexts() const {
        // Serves as the message of many checks, so a failed comparison also shows what the user
        // was told.
        std::string all;
        for (const auto& b : boxes_->boxes()) {
            all += b.text + "\n";
        }
        return all;
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, so the tests need not look for these
        // programs again.
        if (!peers::TelnetdServer::available()) {
            QSKIP("telnetd or socat missing (./dev setup installs them)");
        }
        // Finding sz stands for the whole package; rz, sb, rb, sx and rx are used as well.
        if (platform::PipedProgram::findProgram("sz").empty()) {
            QSKIP("lrzsz missing (./dev setup installs it)");
        }
        server_ = std::make_unique<peers::TelnetdServer>();
        QVERIFY2(server_->start(), server_->skipReason().c_str());
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        host_ = fs::path(dir_->path().toStdString()) / "host";
        downloads_ = fs::path(dir_->path().toStdString()) / "downloads";
        // Only the host's folder is made. The download folder is just named in the settings, so
        // most receives start without it.
        fs::create_directories(host_);
        // A protocol or idle time-out written by the test before would otherwise still apply.
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString(kTransferSection, "DownloadFolder", downloads_.string());
        ini.writeString("Terminal", "ShowSitelist", "0");
        boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
    }

    void cleanup() {
        boxes_.reset();
        // Deleting the object removes the folder with what both sides left in it.
        dir_.reset();
    }

    void hostSendsAndTheReceiveStartsByItself() {
        WriteRandom(host_ / "random.bin", 5 * 1024 * 1024, 1);
        // No data arrives for an empty file, so its copy shows that a file is created for the name
        // alone.
        std::ofstream(host_ / "empty.bin").close();
        auto s = Connect();
        QVERIFY(s);
        std::size_t from = s->Screen().size();
        Type(*s->w, "sz random.bin empty.bin\r");
        QVERIFY(peers::WaitFor([&] { return s->Transfers().Active(); }, 20000));
        // Taken again now that the receive runs: the echoed command and the old prompt lie before
        // this mark.
        from = s->Screen().size();
        QVERIFY(WaitIdle(*s, 60000, from));
        QVERIFY2(SameFile(host_ / "random.bin", downloads_ / "random.bin"), BoxTexts().c_str());
        QVERIFY(SameFile(host_ / "empty.bin", downloads_ / "empty.bin"));
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Transfer complete"));
        QVERIFY2(boxes_->boxes().empty(), BoxTexts().c_str());
        // The session is the shell's again, and the binary mode is off.
        QVERIFY(Run(*s, "echo o''k"));
        QVERIFY(s->Screen().find("ok") != std::string::npos);
        QVERIFY(!s->Transfers().Active());
    }

    // ZMODEM over a serial line: a shell at the other end of a socat
    // pseudo-terminal pair sends with sz, and the receive starts by itself.
    void serialLineCarriesAZmodemDownload() {
        // Declared before the session, so the line is still there while the session is torn down.
        peers::SerialShell line;
        if (!line.start()) {
            QSKIP(line.skipReason().c_str());
        }
        WriteRandom(host_ / "over-serial.bin", 1024 * 1024, 7);
        auto s = Connect("serial:" + line.device() + "?speed=115200");
        QVERIFY(s);
        Type(*s->w, "sz over-serial.bin\r");
        QVERIFY(peers::WaitFor([&] { return s->Transfers().Active(); }, 20000));
        // The mark is read as the call is made, with the transfer already running.
        QVERIFY(WaitIdle(*s, 60000, s->Screen().size()));
        QVERIFY(SameFile(host_ / "over-serial.bin", downloads_ / "over-serial.bin"));
        QVERIFY2(boxes_->boxes().empty(), BoxTexts().c_str());
    }

    // One file: the sender's closing header and "OO" end the session
    // whatever their order; none of it reaches the shell, and the command
    // after sz shows its output. Over telnet and over SSH.
    void aSingleFileReceiveLeavesNothingInTheShell_data() {
        QTest::addColumn<bool>("ssh");
        QTest::newRow("telnet") << false;
        QTest::newRow("ssh") << true;
    }

    void aSingleFileReceiveLeavesNothingInTheShell() {
        QFETCH(bool, ssh);
        std::unique_ptr<peers::SshdServer> sshd;
        // The destructor puts HOME back on each way out, including the early return of a failed
        // check or a skip. It stands before the session, so the session is gone by the time HOME
        // changes back.
        struct RestoreHome {
            QByteArray home = qgetenv("HOME");
            ~RestoreHome() { qputenv("HOME", home); }
        } restore;
        std::string target;
        if (ssh) {
            sshd = std::make_unique<peers::SshdServer>();
            if (!sshd->start()) {
                QSKIP(sshd->skipReason().c_str());
            }
            qputenv("HOME", QByteArray::fromStdString(sshd->clientHome()));
            // Written before connecting, so that the server's key is already known to the client.
            std::ofstream(sshd->clientHome() + "/.ssh/known_hosts")
                << sshd->knownHostsLine() << "\n";
            // The settings of this HOME say the same as the test's.
            platform::ProfileFile ini = TalmaIni();
            ini.writeString(kTransferSection, "DownloadFolder", downloads_.string());
            ini.writeString("Terminal", "ShowSitelist", "0");
            target =
                "ssh://" + platform::loginName() + "@127.0.0.1:" + std::to_string(sshd->port());
        }
        WriteRandom(host_ / "big.bin", 3 * 1024 * 1024, 7);
        auto s = Connect(target);
        QVERIFY(s);
        // The echoed line shows "st$?at"; only the output has the exit status in it. "st0at" thus
        // says that sz ended with success and that the command after it reached the shell.
        Type(*s->w, "sz big.bin; echo st$?at\r");
        QVERIFY(peers::WaitFor([&] { return s->Transfers().Active(); }, 20000));
        const std::size_t from = s->Screen().size();
        QVERIFY(WaitIdle(*s, 60000, from));
        QVERIFY2(SameFile(host_ / "big.bin", downloads_ / "big.bin"), BoxTexts().c_str());
        QVERIFY(peers::WaitFor([&] { return s->Screen().find("st0at", from) != std::string::npos; },
                               20000));
        QVERIFY(Run(*s, "echo o''k"));
        const std::string after = s->Screen().substr(from);
        const QByteArray shown = QByteArray::fromStdString(after).toPercentEncoding(" $#/.'");
        // A ZMODEM hex header is 0x18, a B and two digits for its type, and type 08 is the closing
        // ZFIN. These checks look for pieces of it; 0x8A is a line feed with its top bit set. "not
        // found" would be the shell's answer to leftovers taken as a command.
        QVERIFY2(after.find("B08") == std::string::npos, shown.constData());
        QVERIFY2(after.find('\x18') == std::string::npos, shown.constData());
        QVERIFY2(after.find('\x8a') == std::string::npos, shown.constData());
        QVERIFY2(after.find("not found") == std::string::npos, shown.constData());
    }

    void namesWithFoldersLandInTheDownloadFolder() {
        fs::create_directories(host_ / "sub");
        // The shell will be in sub, so this file is its "../x".
        std::ofstream(host_ / "x") << "outside?";
        WriteRandom(host_ / "y.bin", 100000, 6);
        auto s = Connect();
        QVERIFY(s);
        // sz -f sends the names as given: "../x" and an absolute one.
        Type(*s->w, "cd sub && sz -f ../x '" + (host_ / "y.bin").string() + "'; cd ..\r");
        QVERIFY(peers::WaitFor([&] { return s->Transfers().Active(); }, 20000));
        QVERIFY(WaitIdle(*s, 60000, s->Screen().size()));
        QVERIFY2(SameFile(host_ / "x", downloads_ / "x"), BoxTexts().c_str());
        QVERIFY(SameFile(host_ / "y.bin", downloads_ / "y.bin"));
        // Joined to the download folder as it stands, "../x" would end up here, one level above.
        QVERIFY(!fs::exists(downloads_.parent_path() / "x"));
        QVERIFY(Run(*s, "echo o''k"));
    }

    void uploadWithZmodem() {
        SetProtocol("Zmodem");
        const fs::path local = fs::path(dir_->path().toStdString()) / "up.bin";
        WriteRandom(local, 5 * 1024 * 1024, 2);
        auto s = Connect();
        QVERIFY(s);
        ScriptedFileDialogs files;
        // The answer must be queued before the command, which asks for the file while it runs.
        files.queueAnswer({local.string()});
        s->w->Command(cmd::Upload); // sz itself starts rz on the host
        // Checked with no wait in between: the upload has to be under way when Command returns.
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Uploading"));
        QVERIFY(s->Transfers().Window() != nullptr);
        QVERIFY(WaitIdle(*s, 60000, s->Screen().size()));
        QVERIFY2(SameFile(local, host_ / "up.bin"), BoxTexts().c_str());
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Transfer complete"));
        QVERIFY(Run(*s, "echo o''k"));
    }

    void ymodemAndXmodemDownloads_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("hostSend"); // %1: the file
        QTest::newRow("Ymodem") << "Ymodem"
                                << "sb %1";
        QTest::newRow("Xmodem") << "Xmodem"
                                << "sx %1";
        QTest::newRow("Xmodem-1k") << "Xmodem-1k"
                                   << "sx -k %1";
    }

    void ymodemAndXmodemDownloads() {
        QFETCH(QString, protocol);
        QFETCH(QString, hostSend);
        SetProtocol(protocol.toLatin1().constData());
        // XMODEM pads the last block: whole blocks keep the comparison exact.
        WriteRandom(host_ / "down.bin", 64 * 1024, 3);
        auto s = Connect();
        QVERIFY(s);

        // XMODEM carries no file name, so the receiver has to ask for one. The answer is queued
        // for the Ymodem row too, although that protocol sends the name itself.
        ui::ScriptedPrompts prompts;
        prompts.queueAnswer(std::string("down.bin"));
        Type(*s->w, hostSend.arg(QStringLiteral("down.bin")).toStdString() + "\r");
        // The host's sender is started first and waits. Unlike in the ZMODEM tests, the receive is
        // started by a command.
        s->w->Command(cmd::Download);
        QVERIFY2(s->Transfers().Active(), BoxTexts().c_str());
        QVERIFY(WaitIdle(*s, 60000, s->Screen().size()));
        QVERIFY2(SameFile(host_ / "down.bin", downloads_ / "down.bin"), BoxTexts().c_str());
        QVERIFY(Run(*s, "echo o''k"));

        QVERIFY2(boxes_->boxes().empty(), BoxTexts().c_str());
    }

    void ymodemAndXmodemUploads_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("hostReceive");
        // rb learns the name from the sender, while rx must be given it. Both XMODEM rows use the
        // same host command, as each block's first byte tells its size.
        QTest::newRow("Ymodem") << "Ymodem"
                                << "rb";
        QTest::newRow("Xmodem") << "Xmodem"
                                << "rx -c up.bin";
        QTest::newRow("Xmodem-1k") << "Xmodem-1k"
                                   << "rx -c up.bin";
    }

    void ymodemAndXmodemUploads() {
        QFETCH(QString, protocol);
        QFETCH(QString, hostReceive);
        SetProtocol(protocol.toLatin1().constData());
        const fs::path local = fs::path(dir_->path().toStdString()) / "up.bin";
        // 65536 bytes are 512 blocks of 128 or 64 blocks of 1024, so no padding is added and the
        // copy can be compared exactly.
        WriteRandom(local, 64 * 1024, 4);
        auto s = Connect();
        QVERIFY(s);

        // The user starts the host's receiver, then the upload.
        Type(*s->w, hostReceive.toStdString() + "\r");
        ScriptedFileDialogs files;
        files.queueAnswer({local.string()});
        s->w->Command(cmd::Upload);
        QVERIFY2(s->Transfers().Active(), BoxTexts().c_str());
        QVERIFY(WaitIdle(*s, 60000, s->Screen().size()));
        QVERIFY2(SameFile(local, host_ / "up.bin"), BoxTexts().c_str());
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Transfer complete"));
        QVERIFY(Run(*s, "echo o''k"));
        QVERIFY2(boxes_->boxes().empty(), BoxTexts().c_str());
    }

    void cancelLeavesTheSessionUsable() {
        // Large enough for the transfer to be still running when Cancel is clicked.
        WriteRandom(host_ / "big.bin", 40 * 1024 * 1024, 5);
        auto s = Connect();
        QVERIFY(s);
        Type(*s->w, "sz big.bin\r");
        // In the middle: the file's data is flowing.
        QVERIFY(peers::WaitFor(
            [&] {
                const TransferProgress& p = s->Transfers().Transfer().Progress();
                // A known total and more than 1 MB received mean that data is flowing, not just
                // that the receiver has started.
                return p.Total() > 0 && p.Bytes() > 1024 * 1024;
            },
            20000));
        QVERIFY(s->Transfers().Window());
        s->Transfers().Window()->CancelButton()->click();
        // No mark is given, so this waits for our side alone; Run below waits for the shell and
        // types its line again if needed.
        QVERIFY(WaitIdle(*s));
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Transfer cancelled"));
        // The host's sz has been told to stop: the shell answers again.
        QVERIFY(Run(*s, "echo o''k"));
        // Never a complete copy; what is left of it is lrzsz's business.
        QVERIFY(!SameFile(host_ / "big.bin", downloads_ / "big.bin"));
    }

    // The host's sz stops (SIGSTOP) in the middle: after the idle time-out
    // the part received is kept under another name, and a box says which.
    void aStalledReceiveKeepsItsPartUnderAnotherName() {
        // Set before Connect, and short, so that it runs out well within the 30 seconds that
        // WaitIdle allows.
        TalmaIni().writeString(kTransferSection, "IdleTimeout", "2");
        WriteRandom(host_ / "three.bin", 40 * 1024 * 1024, 8);
        auto s = Connect();
        QVERIFY(s);
        // sh writes its own process id, then exec turns that same process into sz, so the file
        // names the sender itself and the signals below reach it.
        Type(*s->w, "sh -c 'echo $$ > sz.pid; exec sz three.bin'\r");
        QVERIFY(peers::WaitFor(
            [&] {
                const TransferProgress& p = s->Transfers().Transfer().Progress();
                return p.Total() > 0 && p.Bytes() > 1024 * 1024;
            },
            20000));
        // The file is there by now, because sh wrote it before sz sent its first byte. Host and
        // test share one machine, so the id is valid here.
        const pid_t sz = std::stoi(ReadFile(host_ / "sz.pid"));
        QVERIFY(sz > 0);
        ::kill(sz, SIGSTOP);
        // A stopped process keeps its terminal open, so the receiver sees no end of line or error,
        // just silence.
        QVERIFY(WaitIdle(*s, 30000));
        ::kill(sz, SIGKILL);
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Transfer timed out"));
        QVERIFY(!fs::exists(downloads_ / "three.bin"));
        const fs::path part = downloads_ / "three.bin.part";
        QVERIFY(fs::exists(part));
        // Smaller than the source: what was kept is a part and not the finished file.
        QVERIFY(fs::file_size(part) < fs::file_size(host_ / "three.bin"));
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
        QVERIFY2(boxes_->boxes()[0].text.find(part.string()) != std::string::npos,
                 BoxTexts().c_str());
    }

    // Into a file system of 5 MB, 40 MB announced: the receiver is stopped
    // once its writes fail, the host's sender is cancelled, a box says why.
    void aFullDiskStopsTheReceive() {
        // init does not create the folder, and a mount needs an existing one.
        fs::create_directories(downloads_);
        if (::mount("tmpfs", downloads_.c_str(), "tmpfs", 0, "size=5m") != 0) {
            QSKIP("mounting a small tmpfs needs root");
        }
        // Runs on each way out, after the session declared below has gone and before cleanup
        // deletes the folder. MNT_DETACH takes the mount away even while something still uses it.
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{downloads_};
        WriteRandom(host_ / "big.bin", 40 * 1024 * 1024, 9);
        auto s = Connect();
        QVERIFY(s);
        Type(*s->w, "sz big.bin\r");
        QVERIFY(peers::WaitFor([&] { return s->Transfers().Active(); }, 20000));
        QVERIFY(WaitIdle(*s, 60000));
        QCOMPARE(s->w->Status()->StatusText(), QStringLiteral("Transfer incomplete"));
        // Far below the 40 MB announced: the receive stopped early and did not run through to fail
        // at the end.
        QVERIFY(s->Transfers().Transfer().Progress().Bytes() < 20 * 1024 * 1024);
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
        QVERIFY2(boxes_->boxes()[0].text.find("cannot be written") != std::string::npos,
                 BoxTexts().c_str());
        QVERIFY(!fs::exists(downloads_ / "big.bin"));
        QVERIFY(Run(*s, "echo o''k"));
    }

    void headerInPlainTextTimesOut() {
        TalmaIni().writeString(kTransferSection, "IdleTimeout", "2");
        // The literal is cut after \x18 because a hex escape takes in all hex digits that follow,
        // and B and 0 are such digits.
        std::ofstream(host_ / "header.txt", std::ios::binary) << "**\x18"
                                                                 "B00000000000000\r\n";
        auto s = Connect();
        QVERIFY(s);
        // The receiver starts, the host says nothing more, the session comes
        // back. (What the receiver sent reaches the shell as typed lines.)
        Type(*s->w, "cat header.txt; sleep 30\r");
        QVERIFY(peers::WaitFor([&] { return s->Transfers().Active(); }, 20000));
        QVERIFY(WaitIdle(*s, 30000));
        // Which other text appears is left open; an exchange with cat must just not count as a
        // success.
        QVERIFY(s->w->Status()->StatusText() != QStringLiteral("Transfer complete"));
        Type(*s->w, "\x03"); // end the sleep
        QVERIFY(Run(*s, "echo o''k"));
    }

    // A protocol without a program: said in a box, the status unchanged.
    void aProtocolWithoutAProgramStartsNothing() {
        SetProtocol("Telink");
        auto s = Connect();
        QVERIFY(s);
        // Kept for comparison: a refused command has to leave the line as it was.
        const QString status = s->w->Status()->StatusText();
        for (const int command : {int(cmd::Download), int(cmd::Upload)}) {
            ScriptedFileDialogs files;
            files.queueAnswer({(host_ / "x").string()});
            s->w->Command(command);
            QVERIFY(!s->Transfers().Active());
            QCOMPARE(s->w->Status()->StatusText(), status);
        }
        // One box for each of the two commands.
        QCOMPARE(boxes_->boxes().size(), std::size_t{2});
        QVERIFY2(boxes_->boxes()[0].text.find("not available") != std::string::npos,
                 BoxTexts().c_str());
    }

    void crashedOrMissingProgramIsReported() {
        // PATH belongs to the whole process, so it is kept here to be put back for the tests that
        // follow.
        const QByteArray path = qgetenv("PATH");
        const fs::path bin = fs::path(dir_->path().toStdString()) / "bin";
        fs::create_directories(bin);
        {
            // The braces close the stream before the script runs. Linux refuses to execute a file
            // that is open for writing, and buffered text might not have been written yet.
            std::ofstream script(bin / "rz");
            // The script kills itself, so it ends by a signal and not with an exit code.
            script << "#!/bin/sh\nkill -KILL $$\n";
        }
        fs::permissions(bin / "rz", fs::perms::owner_all);
        auto s = Connect();
        QVERIFY(s);
        SetProtocol("Zmodem");

        // Replaces the path and adds nothing to it, so the real rz cannot be found once the fake
        // one is removed. The script still works: /bin/sh is named in full and kill is built into
        // the shell.
        qputenv("PATH", QByteArray::fromStdString(bin.string()));
        s->w->Command(cmd::Download);
        QVERIFY(WaitIdle(*s));
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
        QVERIFY2(boxes_->boxes()[0].text.find("ended unexpectedly") != std::string::npos,
                 BoxTexts().c_str());

        fs::remove(bin / "rz");
        // Taken after the crash, so the second attempt is measured against whatever text the first
        // one left.
        const QString status = s->w->Status()->StatusText();
        s->w->Command(cmd::Download);
        qputenv("PATH", path);
        QVERIFY(!s->Transfers().Active());
        // The second box joins the first in the list, hence index 1 below.
        QCOMPARE(boxes_->boxes().size(), std::size_t{2});
        QVERIFY2(boxes_->boxes()[1].text.find("lrzsz") != std::string::npos, BoxTexts().c_str());
        QCOMPARE(s->w->Status()->StatusText(), status);
        QVERIFY(Run(*s, "echo o''k"));
    }
};

QTEST_MAIN(TransferEndToEndTest)
#include "TransferEndToEndTest.moc"
