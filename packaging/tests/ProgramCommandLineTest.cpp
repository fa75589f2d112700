// Both programs answer --help and --version on standard output with no
// display, refuse options they do not know with status 2, and leave every
// other command line to the connect or transfer code.

#include "ProgramRun.h"
#include "orven/shell/Usage.h"
#include "talma/shell/Usage.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* program;
    QStringList args;
    int exitCode;
    const char* outStart; // nullptr: standard output must be empty
    const char* errStart; // nullptr: standard error must be empty
};

TEST(ProgramCommandLineTest, InformationAndUnknownOptions) {
    const std::vector<Case> cases{
        {"talma", {"--help"}, 0, "Usage: talma\n", nullptr},
        {"talma", {"-h"}, 0, "Usage: talma\n", nullptr},
        {"talma", {"--version"}, 0, "talma ", nullptr},
        {"talma", {"-platform", "offscreen", "--version"}, 0, "talma ", nullptr},
        {"talma", {"--bogus"}, 2, nullptr, "talma: unknown option '--bogus'\nUsage: talma\n"},
        {"talma", {"-x", "host"}, 2, nullptr, "talma: unknown option '-x'\n"},
        {"talma", {"-ssh"}, 2, nullptr, "talma: -ssh needs [USER@]HOST[:PORT]\nUsage: talma\n"},
        {"orven", {"--help"}, 0, "Usage: orven ", nullptr},
        {"orven", {"--version"}, 0, "orven ", nullptr},
        {"orven", {"-i", "ORVEN.INI", "-p", "work", "--version"}, 0, "orven ", nullptr},
        {"orven", {"--style=fusion", "-h"}, 0, "Usage: orven ", nullptr},
        {"orven", {"-zap", "host:/f"}, 2, nullptr, "orven: unknown option '-zap'\nUsage: orven "},
        {"orven", {"-p", "work", "--bogus"}, 2, nullptr, "orven: unknown option '--bogus'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        const ProgramRun r = runProgram(builtProgram(c.program), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.outStart) {
            EXPECT_TRUE(r.out.startsWith(QString::fromLatin1(c.outStart))) << r.out.toStdString();
        } else {
            EXPECT_EQ(r.out, QString());
        }
        if (c.errStart) {
            EXPECT_TRUE(r.err.startsWith(QString::fromLatin1(c.errStart))) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.err, QString());
        }
    }
}

TEST(ProgramCommandLineTest, VersionIsOneLineAndHelpNamesFilesThatExist) {
    for (const char* program : {"talma", "orven"}) {
        SCOPED_TRACE(program);
        const ProgramRun v = runProgram(builtProgram(program), {"--version"});
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 \\d+\\.\\d+(\\.\\d+)?\\n$").arg(program))
                        .match(v.out)
                        .hasMatch())
            << v.out.toStdString();
        // The help file the program will open is the one it shows.
        const ProgramRun h = runProgram(builtProgram(program), {"--help"});
        const auto m = QRegularExpression(QStringLiteral("\\n  help: (\\S+)\\n")).match(h.out);
        ASSERT_TRUE(m.hasMatch()) << h.out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(m.captured(1))) << m.captured(1).toStdString();
    }
}

// The transfer forms reach the transfer code, which fails on them here (no
// prompt can be answered without a display, no host has no colon): status
// 1, not the unknown-option 2.
TEST(ProgramCommandLineTest, SwitchesOfTheTransferFormsAreNotRefused) {
    const std::vector<QStringList> lines{{"-ask"}, {"-ASK", "x"}, {"-ascii", "no-colon-here"}};
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProgramRun r = runProgram(builtProgram("orven"), args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.err.contains(QStringLiteral("unknown option"))) << r.err.toStdString();
    }
}

// What is left to the connect and transfer code: hosts, URLs with any
// scheme word, ports, the transfer switches and the words after them.
TEST(ProgramCommandLineTest, OperandsGoOnToTheProgram) {
    const auto goesOn = [](auto answer, std::vector<std::string> args) {
        std::vector<char*> argv{const_cast<char*>("program")};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        return answer(static_cast<int>(argv.size()), argv.data()) == -1;
    };
    const std::vector<std::vector<std::string>> talmaLines{{},
                                                           {"host"},
                                                           {"host", "2323"},
                                                           {"host:2323"},
                                                           {"telnet://host:23/"},
                                                           {"-x://host"},
                                                           {"ssh://me@host:2222"},
                                                           {"-ssh", "me@host"},
                                                           {"-"},
                                                           {"host", "--help"},
                                                           {"-platform", "offscreen", "host"}};
    for (const auto& args : talmaLines) {
        EXPECT_TRUE(goesOn(talma::AnswerInformationOptions, args))
            << ::testing::PrintToString(args);
    }
    const std::vector<std::vector<std::string>> orvenLines{
        {},
        {"-ask"},
        {"-Ask", "ignored"},
        {"-ascii", "host:/f"},
        {"host:/pub/f", "local:/tmp/f", "-ascii"},
        {"local:/tmp/f", "host:/incoming/f"},
        {"ftp://host/pub/f"},
        {"//host/pub/f"},
        {"-i", "my.ini", "-p", "work", "host:/f"},
        {"-imy.ini", "-pwork"},
        {"host:/f --help"},
    };
    for (const auto& args : orvenLines) {
        EXPECT_TRUE(goesOn(orven::answerInformationOptions, args))
            << ::testing::PrintToString(args);
    }
}

} // namespace
