/*
 * Checks the shell's window-independent logic through plain function calls: command lines,
 * function key text, keep-alive timing, paste encoding, menu tables, capture files and the help
 * page. Most groups compare a returned value with a literal table, and failures carry the input
 * text where many rows share one check. Command lines are tested in both directions, since the
 * arguments built for a site are parsed again and must describe the same site. The capture tests
 * write below TEST_BINARY_DIR, or /tmp without it, while the help test stops unless
 * TEST_SOURCE_DIR is set. No test relies on another having run first.
 */
#include "resources/Menus.h"
#include "shell/CaptureFile.h"
#include "shell/CommandLine.h"
#include "shell/FunctionKeyExpansion.h"
#include "shell/KeepAlive.h"
#include "shell/TTerminal.h"
#include "sites/SiteList.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace talma {
namespace {

// Gives the system's own answer to compare ResolvePort with, or -1 for an unknown service. A null
// protocol matches an entry for any protocol. The port field is an int holding 16 bits in network
// byte order, so it is narrowed before the swap.
int ServicePort(const char* name) {
    const servent* se = getservbyname(name, nullptr);
    return se ? ntohs(static_cast<std::uint16_t>(se->s_port)) : -1;
}

// The expected port is text, not a number: "telnet" and "x80" must come through parsing unchanged,
// and only ResolvePort turns them into numbers.
struct CommandLineCase {
    std::vector<std::string> args;
    std::string host;
    std::string portText;
};

TEST(CommandLine, PatternsTable) {
    const std::vector<CommandLineCase> cases = {
        {{"telnet://H:999/x"}, "H", "999"},
        {{"telnet://H"}, "H", "telnet"},
        {{"H"}, "H", "telnet"},
        {{"word://H"}, "H", "telnet"},
        {{"H", "999"}, "H", "999"},
        {{"H:999"}, "H", "999"},
        {{"H", "smtp"}, "H", "smtp"},
        {{"telnet://H/"}, "H/", "telnet"},
        {{"telnet://H:999"}, "H", "999"},
        {{"H", "x80"}, "H", "x80"},
        {{"host.example.org:2323"}, "host.example.org", "2323"},
        {{"  H  "}, "H", "telnet"},
    };
    for (const auto& c : cases) {
        const CommandLineTarget t = ParseCommandLine(JoinArguments(c.args));
        std::string joined = JoinArguments(c.args);
        EXPECT_TRUE(t.fits) << joined;
        EXPECT_EQ(t.host, c.host) << joined;
        EXPECT_EQ(t.portText, c.portText) << joined;
    }
}

TEST(CommandLine, SshForms) {
    // Rows that are not SSH leave user, host and port out, so those pointers are null and must not
    // be compared.
    struct Case {
        std::vector<std::string> args;
        bool ssh;
        const char* user;
        const char* host;
        const char* port;
    };
    // The last @ ends the user name, so "a@b@h:ssh" gives user a@b and host h. Brackets keep the
    // colons of ::1 apart from the port and are removed from the host. Without a port the text is
    // "22", and a form with no host yields no target at all.
    const Case cases[] = {
        {{"ssh://me@h.example:2222"}, true, "me", "h.example", "2222"},
        {{"SSH://h.example"}, true, "", "h.example", "22"},
        {{"ssh://h.example/"}, true, "", "h.example", "22"},
        {{"ssh://a@b@h:ssh"}, true, "a@b", "h", "ssh"},
        {{"ssh://[::1]:2200"}, true, "", "::1", "2200"},
        {{"-ssh", "me@h"}, true, "me", "h", "22"},
        {{"-ssh", "h:23"}, true, "", "h", "23"},
        {{"ssh://"}, false},
        {{"ssh://me@"}, false},
        {{"-ssh"}, false},
        {{"telnet://h:22"}, false},
        {{"h", "ssh"}, false}, // a telnet site on the ssh service's port
        {{"sshd://h"}, false},
    };
    for (const Case& c : cases) {
        const std::optional<SshTarget> t = ParseSshCommandLine(c.args);
        // The assertion must end the test on a mismatch: if a row marked false were parsed after
        // all, the checks below would read its null pointers.
        ASSERT_EQ(t.has_value(), c.ssh) << c.args[0];
        if (t) {
            EXPECT_EQ(t->user, c.user) << c.args[0];
            EXPECT_EQ(t->host, c.host) << c.args[0];
            EXPECT_EQ(t->portText, c.port) << c.args[0];
        }
    }
}

TEST(CommandLine, ArgumentsOfAnotherWindowOnTheSameSite) {
    SiteList saved;
    SiteRecord lab("Lab", "lab.example", 23);
    saved.Insert(lab);
    SiteRecord ssh("Shell", "::1", 2222);
    ssh.SetProtocol(SiteProtocol::Ssh);
    ssh.SetUser("me");
    SiteRecord anonymousSsh = ssh;
    anonymousSsh.SetUser("");
    SiteRecord changed = lab;
    changed.SetPort(2323);
    using Args = std::vector<std::string>;
    // A site equal to its saved record is passed by name. Once the port differs from the saved 23,
    // the name would open the wrong site, so host and port are spelled out instead.
    EXPECT_EQ(SessionArguments(lab, saved), (Args{"-site", "Lab"}));
    EXPECT_EQ(SessionArguments(changed, saved), (Args{"lab.example", "2323"}));
    // This site is not in the saved list, so it needs a full address. The brackets separate the
    // address ::1 from the port 2222.
    EXPECT_EQ(SessionArguments(ssh, saved), (Args{"ssh://me@[::1]:2222"}));
    EXPECT_EQ(SessionArguments(anonymousSsh, saved), (Args{"ssh://[::1]:2222"}));
    // What the new process makes of them is the same site.
    const auto target = ParseSshCommandLine(SessionArguments(ssh, saved));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, "::1");
    EXPECT_EQ(target->user, "me");
    EXPECT_EQ(target->portText, "2222");
}

TEST(CommandLine, SerialLines) {
    using P = platform::SerialSettings::Parity;
    using F = platform::SerialSettings::Flow;
    const auto parse = [](const std::string& a) {
        return ParseSerialCommandLine(std::vector<std::string>{a});
    };
    // No result means the argument is not a serial line at all; a serial line with a mistake gives
    // a result with error text instead.
    EXPECT_FALSE(parse("ssh://h"));
    EXPECT_FALSE(parse("host"));
    auto t = parse("serial:/dev/ttyUSB0?speed=115200");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->error, "");
    EXPECT_EQ(t->device, "/dev/ttyUSB0");
    EXPECT_EQ(t->settings.speed, 115200);
    EXPECT_EQ(t->settings.dataBits, 8);
    // Settings left out of the line keep their defaults, so the speed here is 9600. The scheme is
    // matched in either case.
    t = parse("SERIAL:/dev/ttyS1?bits=7&parity=e&stop=2&flow=xonxoff");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->error, "");
    EXPECT_EQ(t->settings.speed, 9600);
    EXPECT_EQ(t->settings.dataBits, 7);
    EXPECT_EQ(t->settings.parity, P::Even);
    EXPECT_EQ(t->settings.stopBits, 2);
    EXPECT_EQ(t->settings.flow, F::XonXoff);
    // Numbers are strict here: "9600x" is an error, whereas ResolvePort accepts "8080x" as 8080.
    // The device needs its full path, and an unknown setting is refused rather than skipped.
    for (const char* bad :
         {"serial:", "serial:ttyUSB0", "serial:/dev/x?speed=123", "serial:/dev/x?speed=9600x",
          "serial:/dev/x?bits=9", "serial:/dev/x?parity=sometimes", "serial:/dev/x?stop=3",
          "serial:/dev/x?colour=blue"}) {
        t = parse(bad);
        ASSERT_TRUE(t) << bad;
        EXPECT_NE(t->error, "") << bad;
    }
    // A serial site duplicates as the same line.
    SiteRecord site("", "/dev/ttyUSB0", 23);
    site.SetProtocol(SiteProtocol::Serial);
    site.SetSerial(parse("serial:/dev/ttyUSB0?speed=57600&parity=odd")->settings);
    // The empty list leaves no saved name to use, so the settings themselves, 57600 and odd
    // parity, must survive being written out and parsed.
    const auto again = ParseSerialCommandLine(SessionArguments(site, SiteList()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->settings, site.Serial());
}

TEST(CommandLine, JoinedTextEndsWithASpace) {
    EXPECT_EQ(JoinArguments({"a", "b"}), "a b ");
}

TEST(CommandLine, NothingFitsLeavesEmptyHost) {
    const CommandLineTarget t = ParseCommandLine(JoinArguments({""}));
    EXPECT_FALSE(t.fits);
    EXPECT_EQ(t.host, "");
    // Zero is the result when no port can be made of the text.
    EXPECT_EQ(ResolvePort(t.portText), 0);
}

TEST(CommandLine, PortsFromServiceNamesAndDigits) {
    // Without this stop, a system lacking the service entry would compare against -1 and fail with
    // a misleading message.
    ASSERT_GT(ServicePort("telnet"), 0) << "no services database";
    EXPECT_EQ(ResolvePort("telnet"), ServicePort("telnet"));
    EXPECT_EQ(ResolvePort("smtp"), ServicePort("smtp"));
    EXPECT_EQ(ResolvePort("999"), 999);
    // Leading digits count and the rest is ignored, but "x80" starts with none and names no
    // service, so it gives 0.
    EXPECT_EQ(ResolvePort("8080x"), 8080);
    EXPECT_EQ(ResolvePort("x80"), 0);
    EXPECT_EQ(ResolvePort("23 junk"), 23);
}

TEST(CommandLine, HugeArgumentsAreCutNotOverrun) {
    const std::string big(10000, 'h');
    // The limit covers the trailing space too: the joined text is exactly this long, not one more.
    EXPECT_EQ(JoinArguments({big}).size(), kMaxJoinedArguments);
    const CommandLineTarget t = ParseCommandLine(JoinArguments({big, big}));
    EXPECT_EQ(t.host.size(), kMaxSiteHost);
    const CommandLineTarget u =
        ParseCommandLine(JoinArguments({"telnet://h:" + std::string(5000, '9') + "/x"}));
    // An oversized port is shortened on its own and leaves the host before it intact.
    EXPECT_EQ(u.host, "h");
    EXPECT_EQ(u.portText.size(), kMaxCommandLineField);
}

TEST(FunctionKeyExpansion, Table) {
    // A caret takes 0x40 from the code of the character after it: ^M is 0x4D - 0x40 = 0x0D, and ^~
    // is 0x7E - 0x40 = 0x3E. Lower case counts as upper case. ^1 would fall below zero and ^@
    // gives NUL, so both vanish. A backslash keeps the next character as it is, and a lone caret
    // or backslash at the end is dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ls -l^M", "ls -l\r"}, {"a\\^b", "a^b"}, {"x^1y", "xy"},   {"^a^A", "\x01\x01"},
        {"^[[A", "\x1b[A"},     {"end^", "end"},  {"end\\", "end"}, {"\\\\", "\\"},
        {"^@after", "after"},   {"^~", "\x3e"},   {"", ""},
    };
    for (const auto& [def, want] : cases) {
        EXPECT_EQ(ExpandFunctionKey(def), want) << def;
    }
    EXPECT_EQ(ExpandFunctionKey(std::string(10000, 'z')).size(), 10000u);
}

TEST(KeepAlive, DueOnlyMoreThanTenMinutesAfterActivity) {
    // The limit itself is not yet due; one millisecond more is.
    EXPECT_FALSE(KeepAliveDue(1000, 1000 + kKeepAliveIdleMs));
    EXPECT_TRUE(KeepAliveDue(1000, 1000 + kKeepAliveIdleMs + 1));
    EXPECT_FALSE(KeepAliveDue(1000, 1000));
    // Across the wrap of the 32-bit clock.
    EXPECT_TRUE(KeepAliveDue(0xFFFFFF00u, 0xFFFFFF00u + kKeepAliveIdleMs + 10));
    // Unsigned subtraction gives 0x200, or 512 ms, although the later reading is the smaller
    // number.
    EXPECT_FALSE(KeepAliveDue(0xFFFFFF00u, 0x100u));
    EXPECT_EQ(KeepAliveModeOf(1), KeepAliveMode::CrLf);
    EXPECT_EQ(KeepAliveModeOf(2), KeepAliveMode::FunctionKeyF9);
    // A number outside the known modes turns keep-alive off.
    EXPECT_EQ(KeepAliveModeOf(7), KeepAliveMode::Nothing);
}

TEST(Paste, CodePageByFontAndLineEnds) {
    // Each code page lacks one of these characters, which becomes a question mark: Windows-1252
    // has no box line, and code page 437 has no euro sign.
    const QString text = QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xe2\x94\x80\n");
    // é, €, ─ and LF
    EXPECT_EQ(PasteBytes(text, platform::CodePage::Windows1252), "\xe9\x80?\r");
    EXPECT_EQ(PasteBytes(text, platform::CodePage::Oem437), "\x82?\xc4\r");
    // Every line end is sent as Return sends it, so a host in line mode
    // (cat > f) gets the file's lines without a blank one after each.
    EXPECT_EQ(PasteBytes(QStringLiteral("a\r\nb\nc\rd"), platform::CodePage::Windows1252),
              "a\rb\rc\rd");
}

TEST(Paste, InTheSitesCharacterSetAndBracketedWhenTheHostAsks) {
    // é, ●, ─, LF, then a line that tries to end the paste itself.
    const QString text =
        QString::fromUtf8("\xc3\xa9\xe2\x97\x8f\xe2\x94\x80\nrm\x1b[201~ -rf\x1b[200~");
    struct Row {
        SiteCharacterSet charset;
        platform::CodePage font;
        bool bracketed;
        std::string bytes;
    };
    // Default follows the font's code page, while a named set overrides it: Cp437 with a
    // Windows-1252 font still sends 0x82 for é. Without brackets the marks inside the text pass
    // unchanged. With them both embedded marks are removed, so the only end mark is the one added
    // last and "rm -rf" stays inside the paste.
    const Row rows[] = {
        {SiteCharacterSet::Default, platform::CodePage::Oem437, false,
         "\x82?\xc4\rrm\x1b[201~ -rf\x1b[200~"},
        {SiteCharacterSet::Utf8, platform::CodePage::Oem437, false,
         "\xc3\xa9\xe2\x97\x8f\xe2\x94\x80\rrm\x1b[201~ -rf\x1b[200~"},
        {SiteCharacterSet::Latin1, platform::CodePage::Oem437, false,
         "\xe9??\rrm\x1b[201~ -rf\x1b[200~"},
        {SiteCharacterSet::Cp437, platform::CodePage::Windows1252, false,
         "\x82?\xc4\rrm\x1b[201~ -rf\x1b[200~"},
        {SiteCharacterSet::Utf8, platform::CodePage::Windows1252, true,
         "\x1b[200~\xc3\xa9\xe2\x97\x8f\xe2\x94\x80\rrm -rf\x1b[201~"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PasteBytes(text, PasteForm{r.charset, r.font, r.bracketed}), r.bytes)
            << CharacterSetText(r.charset) << " bracketed " << r.bracketed;
    }
    // Inside the marks every line end (LF, CR LF, CR) is one CR, as the
    // Return key sends it: an editor given CR LF makes two lines of it.
    EXPECT_EQ(PasteBytes(QStringLiteral("a\nb\r\nc\rd\n\n"),
                         PasteForm{SiteCharacterSet::Utf8, platform::CodePage::Windows1252, true}),
              "\x1b[200~a\rb\rc\rd\r\r\x1b[201~");
    // Nothing from a NUL on; an astral character whole.
    EXPECT_EQ(PasteBytes(QString::fromUtf8("a\xf0\x9f\x98\x80") + QChar(0) + "b",
                         PasteForm{SiteCharacterSet::Utf8, platform::CodePage::Windows1252, true}),
              "\x1b[200~a\xf0\x9f\x98\x80\x1b[201~");
}

TEST(Menus, TablesAsTheMenuBarHasThem) {
    const auto menu = res::TermMenu();
    // The fixed indexes below, up to 4, need this size, so a mismatch ends the test here.
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_STREQ(menu[0].title, "&File");
    EXPECT_EQ(menu[0].items[0].id, res::cmd::New);
    EXPECT_EQ(menu[0].items[1].id, res::cmd::Open);
    EXPECT_STREQ(menu[4].title, "&Help");
    EXPECT_TRUE(menu[2].items[1].grayed); // Disconnect
    // The modifier flags choose the command: key 45 is Copy with the second flag and Paste with
    // the third, and P without any flag gives 0.
    EXPECT_EQ(res::FindAccelerator('P', true, false, false), res::cmd::Open);
    EXPECT_EQ(res::FindAccelerator(45, false, true, false), res::cmd::Copy);
    EXPECT_EQ(res::FindAccelerator(45, false, false, true), res::cmd::Paste);
    EXPECT_EQ(res::FindAccelerator('A', true, false, false), res::cmd::Protocol);
    EXPECT_EQ(res::FindAccelerator('P', false, false, false), 0);
    EXPECT_STREQ(res::MenuHint(res::cmd::Exit), "Terminate TALMA");
    // A command without a hint gives an empty string, not a null pointer, which this comparison
    // would reject.
    EXPECT_STREQ(res::MenuHint(res::cmd::Copy), "");
    EXPECT_STREQ(res::MenuHint(res::cmd::HelpIndex), "");
}

TEST(CaptureFile, CreationFailureSaysWhy) {
    const char* bin = std::getenv("TEST_BINARY_DIR");
    const std::string dir = std::string(bin ? bin : "/tmp") + "/capture-test-dir";
    // The result is ignored because a folder left by an earlier run serves equally well.
    mkdir(dir.c_str(), 0755);
    CaptureFile f;
    EXPECT_FALSE(f.Open(dir)); // a directory
    EXPECT_FALSE(f.ErrorText().empty());
    EXPECT_FALSE(f.IsOpen());
}

TEST(CaptureFile, FullDiskIsReported) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    CaptureFile f;
    // Opening this device succeeds; only data actually reaching it fails, with the error for a
    // full disk.
    ASSERT_TRUE(f.Open("/dev/full"));
    bool failed = false;
    const std::string chunk(1000, 'x');
    // A buffered write can succeed before anything reaches the device, so up to 10,000 bytes are
    // offered and the first failure ends the loop.
    for (int i = 0; i < 10 && !failed; ++i) {
        failed = !f.Write(chunk.data(), chunk.size());
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(f.ErrorText().empty());
}

TEST(CaptureFile, WritesExactBytes) {
    const char* bin = std::getenv("TEST_BINARY_DIR");
    const std::string path = std::string(bin ? bin : "/tmp") + "/capture-exact.cap";
    {
        CaptureFile f;
        ASSERT_TRUE(f.Open(path));
        const char data[] = {'a', 0, '\x1b', '[', 'm', '\xff'};
        EXPECT_TRUE(f.Write(data, sizeof data));
        EXPECT_TRUE(f.Close());
    }
    std::ifstream in(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    // The explicit length of 6 is needed because the literal would otherwise end at the NUL after
    // the first letter.
    EXPECT_EQ(got, std::string("a\0\x1b[m\xff", 6));
}

} // namespace
} // namespace talma

namespace talma {
namespace {

TEST(HelpFile, HasTheIndexAndEveryTopicAnchor) {
    const char* src = std::getenv("TEST_SOURCE_DIR");
    // Building a string from a null pointer is undefined, so the test must stop here if the
    // variable is unset.
    ASSERT_NE(src, nullptr);
    std::ifstream in(std::string(src) + "/talma/resources/help/" + kHelpFile);
    ASSERT_TRUE(in.good());
    const std::string html((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(html.find("<a name=\"index\">"), std::string::npos);
    // Each topic needs both its anchor and a link to it. The closing quote in the searched text
    // keeps topic 1 from matching 10 to 13.
    for (int topic = 1; topic <= 13; ++topic) {
        const std::string anchor = "<a name=\"" + std::to_string(topic) + "\">";
        const std::string link = "href=\"#" + std::to_string(topic) + "\"";
        EXPECT_NE(html.find(anchor), std::string::npos) << topic;
        EXPECT_NE(html.find(link), std::string::npos) << topic;
    }
}

} // namespace
} // namespace talma
