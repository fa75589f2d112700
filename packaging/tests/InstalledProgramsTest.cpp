// The build installed into a temporary prefix, as `cmake --install` does it,
// and the installed programs run from there: talma finds its module in
// lib/talma/emulations and speaks to a real telnetd, orven fetches a file
// from vsftpd, both find their help in share/, and the desktop files, the
// metainfo, the icons and the manual pages are where desktops look for them
// and pass their validators.

#include "ProgramRun.h"

#include "peers/RealServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using DesktopEntry = QMap<QString, QString>;

// The keys of a desktop file's [Desktop Entry] group, values as written.
DesktopEntry readDesktopEntry(const QString& path) {
    DesktopEntry entry;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return entry;
    }
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.startsWith('[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
        } else if (inGroup && line.contains('=')) {
            entry.insert(line.section('=', 0, 0), line.section('=', 1));
        }
    }
    return entry;
}

class InstalledProgramsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefixDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/installed-XXXXXX");
        const char* build = std::getenv("TEST_BINARY_DIR");
        const ProgramRun r = runProgram(
            QStringLiteral("cmake"),
            {"--install", QString::fromLocal8Bit(build ? build : "."), "--prefix", prefix()},
            QProcessEnvironment::systemEnvironment());
        installed_ = r.exitCode == 0;
        installLog_ = r.out + r.err;
    }
    static void TearDownTestSuite() { prefixDir_.reset(); }

    void SetUp() override { ASSERT_TRUE(installed_) << installLog_.toStdString(); }

    static QString prefix() { return prefixDir_->path(); }
    static QString installed(const QString& relative) { return prefix() + "/" + relative; }

    // A validator from a Debian package that ./dev setup installs.
    static QString tool(const char* name) {
        return QStandardPaths::findExecutable(QString::fromLatin1(name));
    }

    static std::unique_ptr<QTemporaryDir> prefixDir_;
    static bool installed_;
    static QString installLog_;
};

std::unique_ptr<QTemporaryDir> InstalledProgramsTest::prefixDir_;
bool InstalledProgramsTest::installed_ = false;
QString InstalledProgramsTest::installLog_;

// The help file a program shows in --help is the one it opens.
QString helpFileOf(const ProgramRun& help) {
    const auto m = QRegularExpression(QStringLiteral("\\n  help: (\\S+)\\n")).match(help.out);
    return m.hasMatch() ? QFileInfo(m.captured(1)).canonicalFilePath() : QString();
}

TEST_F(InstalledProgramsTest, ProgramsFindTheirModulesAndHelpBelowThePrefix) {
    const ProgramRun talma = runProgram(installed("bin/talma"), {"--help"});
    EXPECT_EQ(talma.exitCode, 0);
    EXPECT_TRUE(talma.out.contains("relative to " + installed("lib/talma/emulations") + "\n"))
        << talma.out.toStdString();
    EXPECT_EQ(helpFileOf(talma).toStdString(),
              QFileInfo(installed("share/talma/TALMA.html")).canonicalFilePath().toStdString());
    const ProgramRun orven = runProgram(installed("bin/orven"), {"--help"});
    EXPECT_EQ(orven.exitCode, 0);
    EXPECT_EQ(helpFileOf(orven).toStdString(),
              QFileInfo(installed("share/orven/ORVEN.html")).canonicalFilePath().toStdString());
    EXPECT_TRUE(QFile::exists(installed("lib/talma/emulations/vt100.so")));
    EXPECT_TRUE(QFile::exists(installed("lib/talma/emulations/xterm.so")));
}

// The host's side is a login program that asks for the terminal's identity
// (DA) and notes what came back and which terminal type telnetd was told.
// Only the installed vt100.so answers DA; the current directory holds a
// vt100.so that is no library, which a module search there would trip over.
TEST_F(InstalledProgramsTest, TalmaConnectsToTelnetdWithTheInstalledModule) {
    QTemporaryDir work(QDir::tempPath() + "/talma-run-XXXXXX");
    const QString script = work.filePath("login"), out = work.filePath("seen");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "stty -icanon -echo min 0 time 50\n"
                               "printf '\\033[c'\n"
                               "reply=$(dd bs=64 count=1 2>/dev/null | od -An -c | tr -d ' \\n')\n"
                               "printf 'TERM=%s\\nREPLY=%s\\n' \"$TERM\" \"$reply\" > %1.tmp\n"
                               "mv %1.tmp %1\n")
                    .arg(out)
                    .toLocal8Bit());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile planted(work.filePath("vt100.so"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("not a library\n");
    planted.close();
    {
        QSettings ini(work.filePath("TALMA.INI"), QSettings::IniFormat);
        ini.setValue("Terminal/Emulation", "vt100.so");
        ini.setValue("Terminal/TerminateOnDisconnect", 1);
    }

    peers::TelnetdServer server(script.toStdString());
    if (!server.start()) {
        if (peers::TelnetdServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    QProcessEnvironment env = noDisplayEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TALMA_HOME", work.path());
    // The login program ends the session, and the terminal ends with it.
    const ProgramRun r = runProgram(
        installed("bin/talma"), {"127.0.0.1", QString::number(server.port())}, env, work.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile seen(out);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly)) << "the login program never ran";
    EXPECT_EQ(QString::fromLatin1(seen.readAll()), "TERM=vt100\nREPLY=033[?1;2c\n");
}

TEST_F(InstalledProgramsTest, OrvenFetchesAFileUnattended) {
    peers::VsftpdServer server;
    if (!server.start()) {
        if (peers::VsftpdServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    QTemporaryDir work(QDir::tempPath() + "/orven-run-XXXXXX");
    {
        QFile file(QString::fromStdString(server.anonRoot()) + "/pub/fetched.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("fetched by the installed program\n");
        // The host part names a profile section, which carries the server's port.
        QFile ini(work.filePath("ORVEN.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[_config_]\nMAILADDR=tester@example.org\n\n"
                                 "[127.0.0.1]\nHOST=127.0.0.1\nPORT=%1\n")
                      .arg(server.port())
                      .toLatin1());
    }
    QProcessEnvironment env = noDisplayEnvironment();
    env.insert("ORVEN_HOME", work.path());
    const ProgramRun r =
        runProgram(installed("bin/orven"), {"127.0.0.1:/pub/fetched.txt"}, env, work.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile got(work.filePath("fetched.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "fetched by the installed program\n");
}

TEST_F(InstalledProgramsTest, DesktopFilesAndMetainfoValidate) {
    const QString desktopValidate = tool("desktop-file-validate");
    const QString appstream = tool("appstreamcli");
    if (desktopValidate.isEmpty() || appstream.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is not installed (run ./dev setup)";
    }
    const struct {
        const char* program;
        const char* mimeTypes; // the URL schemes the program takes
        const char* exec;      // how the link is handed over
    } entries[] = {
        {"talma", "x-scheme-handler/telnet;x-scheme-handler/ssh;", "talma %u"},
        // A link opens the window there, never a download.
        {"orven",
         "x-scheme-handler/ftp;x-scheme-handler/ftps;x-scheme-handler/ftpes;x-scheme-handler/sftp;",
         "orven --open %u"}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.program);
        const QString id = QStringLiteral("org.talmaorven.%1").arg(e.program);
        const QString desktop = installed("share/applications/" + id + ".desktop");
        const ProgramRun d = runProgram(desktopValidate, {desktop});
        EXPECT_EQ(d.exitCode, 0) << (d.out + d.err).toStdString();
        EXPECT_EQ(d.out + d.err, QString());
        const ProgramRun a =
            runProgram(appstream, {"validate", "--no-net",
                                   installed("share/metainfo/" + id + ".metainfo.xml")});
        EXPECT_EQ(a.exitCode, 0) << (a.out + a.err).toStdString();

        // The entry starts the installed program, shows an installed icon and
        // takes the URLs of its scheme.
        const DesktopEntry entry = readDesktopEntry(desktop);
        const QString exec = entry.value("Exec");
        EXPECT_EQ(exec.toStdString(), e.exec);
        EXPECT_TRUE(QFile::exists(installed("bin/" + exec.section(' ', 0, 0))));
        EXPECT_TRUE(QFile::exists(
            installed("share/icons/hicolor/scalable/apps/" + entry.value("Icon") + ".svg")));
        EXPECT_EQ(entry.value("MimeType").toStdString(), e.mimeTypes);
    }
}

TEST_F(InstalledProgramsTest, IconsHaveEverySizeTheyClaim) {
    for (const char* program : {"talma", "orven"}) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString path = installed(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(program));
            const QImage image(path);
            EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
            EXPECT_TRUE(image.hasAlphaChannel()) << path.toStdString();
        }
    }
}

// Every option the program's --help lists is described in its manual page.
TEST_F(InstalledProgramsTest, ManualPagesDescribeEveryOption) {
    for (const char* program : {"talma", "orven"}) {
        SCOPED_TRACE(program);
        const ProgramRun page =
            runProgram(QStringLiteral("gzip"),
                       {"-dc", installed(QStringLiteral("share/man/man1/%1.1.gz").arg(program))});
        ASSERT_EQ(page.exitCode, 0);
        QString text = page.out;
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        const ProgramRun help = runProgram(installed(QStringLiteral("bin/") + program), {"--help"});
        const QString options =
            help.out.section(QStringLiteral("\nOptions:\n"), 1).section("\n\n", 0, 0);
        ASSERT_FALSE(options.isEmpty()) << help.out.toStdString();
        const QRegularExpression option(QStringLiteral("(?:^|[ ,])(--?[a-zA-Z]+)"));
        for (const QString& line : options.split('\n', Qt::SkipEmptyParts)) {
            const QString left = line.trimmed().section(QStringLiteral("  "), 0, 0);
            for (auto it = option.globalMatch(left); it.hasNext();) {
                const QString name = it.next().captured(1);
                // As a word of a macro line: ".BI -i file", ".BR -h , --help".
                EXPECT_TRUE(text.contains(QRegularExpression(
                    "\\n\\.B[IR]? (.* )?\"?" + QRegularExpression::escape(name) + "(?![\\w-])")))
                    << program << ".1 does not describe " << name.toStdString()
                    << ", which --help lists";
            }
        }
    }
}

} // namespace
