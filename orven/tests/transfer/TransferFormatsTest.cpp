// The pure parts of transfers: address parsing, names, figures, the log line
// and the unattended command line.

#include "profiles/ExtensionList.h"
#include "transfer/CommandGuard.h"
#include "transfer/DataAddress.h"
#include "transfer/LocalName.h"
#include "transfer/QuickConnect.h"
#include "transfer/TransferFigures.h"
#include "transfer/TransferLog.h"
#include "transfer/UnattendedCommand.h"
#include "ui/OrvenUi.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace orven {
namespace {

// A directory of this test run alone.
std::string uniqueDir() {
    // mkdtemp writes the generated name over the six X characters, so the template must be a
    // writable array and not a string literal.
    char tmpl[] = "/tmp/otransfer-formats-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    return made ? made : testing::TempDir();
}

// One reply and what parsing it should give. Address and port are compared just for rows with
// status Ok, so the other rows leave them empty and 0.
struct PasvCase {
    const char* reply;
    PasvReply::Status status;
    const char* address;
    unsigned port;
};

TEST(PasvReplyTest, Table) {
    // The port is the fifth number times 256 plus the sixth: 4 and 5 give 1029. 260 keeps its low
    // 8 bits, which are 4, and 255 with 300 gives 65580, which wraps to 44. A blank may stand
    // before a number, but one before a comma ends the list. A first number too big for 32 bits
    // becomes 4294967295 and the status is still Ok.
    const PasvCase cases[] = {
        {"227 Entering Passive Mode (10,1,2,3,4,5).", PasvReply::Ok, "10.1.2.3", 1029},
        {"227 Entering Passive Mode 10,1,2,3,4,5", PasvReply::Ok, "10.1.2.3", 1029},
        {"227 =127,0,0,1,200,17", PasvReply::Ok, "127.0.0.1", 200 * 256 + 17},
        // Only the low 8 bits of the fifth number count.
        {"227 ok (10,1,2,3,260,5)", PasvReply::Ok, "10.1.2.3", 4 * 256 + 5},
        // The sixth adds in 16-bit arithmetic.
        {"227 ok (10,1,2,3,255,300)", PasvReply::Ok, "10.1.2.3", (255 * 256 + 300) & 0xFFFF},
        {"227 ok ( 10, 1, 2, 3, 4, 5)", PasvReply::Ok, "10.1.2.3", 1029},
        {"227 ok (10,1,2,3,4)", PasvReply::TooFewNumbers, "", 0},
        {"227 ok (10,1,2,3,4 ,5)", PasvReply::TooFewNumbers, "", 0},
        {"227 ok (a,b)", PasvReply::TooFewNumbers, "", 0},
        {"227 no numbers here", PasvReply::NoNumbers, "", 0},
        // The code itself is not where the numbers start.
        {"227", PasvReply::NoNumbers, "", 0},
        // The text ends at the first ")", so a "(" behind it is not seen.
        {"227 x) (1,2,3,4,5,6)", PasvReply::NoNumbers, "", 0},
        {"227 (99999999999999999999,1,2,3,4,5)", PasvReply::Ok, "4294967295.1.2.3", 1029},
        {"", PasvReply::NoNumbers, "", 0},
    };
    for (const auto& c : cases) {
        // Adds the reply to the message of a failing check, which otherwise would not tell which
        // row it came from.
        SCOPED_TRACE(c.reply);
        const PasvReply r = parsePasvReply(c.reply);
        EXPECT_EQ(r.status, c.status);
        if (c.status == PasvReply::Ok) {
            EXPECT_EQ(r.address, c.address);
            EXPECT_EQ(r.port, c.port);
        }
    }
    // The number text is kept, without its parentheses, even when there are too few numbers for an
    // address.
    EXPECT_EQ(parsePasvReply("227 ok (10,1,2,3,4)").numbersText, "10,1,2,3,4");
}

TEST(PasvReplyTest, PortArgument) {
    // The address is taken with its highest byte first, and the port is split into high and low
    // byte: 0x1234 gives 18 and 52, while 21 gives 0 and 21.
    EXPECT_EQ(portArgument(0x7F000001, 0x1234), "127,0,0,1,18,52");
    EXPECT_EQ(portArgument(0xC0A80A01, 21), "192,168,10,1,0,21");
    EXPECT_EQ(dottedAddress(0x0A010203), "10.1.2.3");
}

// By default the local name is the remote name, made safe and never cut.
TEST(LocalNameTest, RemoteNameItself) {
    // What follows the last slash or backslash is the name; if that is empty, "." or "..", the
    // fallback aaremote is used. A leading dash becomes an underscore, but a second one stays. The
    // limit is 255 bytes: 254 letters and a three-byte euro sign make 257, so the cut falls before
    // the sign and the extension goes with it.
    const std::pair<std::string, std::string> cases[] = {
        {"report-2025-01.txt", "report-2025-01.txt"},
        {"file with spaces.txt", "file with spaces.txt"},
        {"a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xe2\x82\xac\xe2\x82\xac.txt",
         "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xe2\x82\xac\xe2\x82\xac.txt"},
        {"VERYLONGFILENAME", "VERYLONGFILENAME"},
        {".profile", ".profile"},
        {"my:file.text", "my:file.text"},
        {"/pub/dir/archive.tar.gz", "archive.tar.gz"},
        {"a\\/etc/passwd", "passwd"},
        {"x\\..\\sub/..", "aaremote"},
        {".", "aaremote"},
        {"..", "aaremote"},
        {"", "aaremote"},
        {"-rf", "_rf"},
        {"--help.txt", "_-help.txt"},
        {"line\nbreak\x7f.txt", "line_break_.txt"},
        // Longer than a name may be here: cut before the last whole character.
        {std::string(254, 'x') + "\xe2\x82\xac.txt", std::string(254, 'x')},
        {std::string(300, 'y'), std::string(255, 'y')},
    };
    // The defaults keep full names and do not look for existing files.
    LocalNameRules rules;
    for (const auto& [remote, local] : cases) {
        EXPECT_EQ(makeLocalName(remote, rules), local) << remote;
    }
    // With this host type, blanks at both ends are dropped and runs of them inside shrink to one.
    // The table above, with the default type, keeps single blanks as they are.
    rules.hostType = 6029;
    EXPECT_EQ(makeLocalName("  ab   cd.txt  ", rules), "ab cd.txt");

    std::set<std::string> disk = {"notes.txt", "notes000.txt", "noext"};
    rules.receiveUnique = true;
    // The set is captured by reference, so names inserted further down count as existing without
    // setting the rule again.
    rules.exists = [&](const std::string& n) { return disk.count(n) > 0; };
    // The counter starts at 000 and goes before the extension; notes000.txt is taken, so 001
    // follows. A name without an extension gets the counter as its extension.
    EXPECT_EQ(makeLocalName("notes.txt", rules), "notes001.txt");
    EXPECT_EQ(makeLocalName("noext", rules), "noext.000");
    // A name as long as the disk takes keeps that length with its number.
    const std::string longest(255, 'z');
    // The four characters of ".000" have to fit into 255, so the base is cut to 251.
    disk.insert(longest);
    EXPECT_EQ(makeLocalName(longest, rules), std::string(251, 'z') + ".000");
    // 248 letters, 3 bytes of euro sign and 4 of ".txt" make 255. The counter needs three bytes,
    // and the euro sign gives way as a whole, which leaves exactly 255 again.
    const std::string euro = std::string(248, 'e') + "\xe2\x82\xac.txt"; // 255 bytes
    disk.insert(euro);
    EXPECT_EQ(makeLocalName(euro, rules), std::string(248, 'e') + "000.txt");
    // numberedName counts in another style: from 1, after a dash and before the extension. It
    // takes the same exists callback to pass over names in use.
    EXPECT_EQ(numberedName("notes.txt", rules.exists), "notes-1.txt");
    disk.insert("aaremote-1");
    EXPECT_EQ(numberedName("aaremote", rules.exists), "aaremote-2");
}

TEST(LocalNameTest, Table) {
    // With DOS names the base holds eight characters and the extension three. A name without a dot
    // spills over, so VERYLONGFILENAME becomes VERYLONG.FIL, but with a dot the surplus of the
    // base is lost. The first dot inside the name splits it, so archive.tar.gz ends as
    // archive.tar. Leading dots are dropped, a blank splits like a dot, and a version such as ";3"
    // is cut off.
    const std::pair<const char*, const char*> cases[] = {
        {"VERYLONGFILENAME", "VERYLONG.FIL"},
        {"my:file.text", "my_file.tex"},
        {".profile", "profile"},
        {"a.b.c", "a.b"},
        {"....", "aaremote"},
        {"", "aaremote"},
        {"/pub/dir/readme.txt", "readme.txt"},
        {"dir\\sub/x\\file.c", "file.c"},
        // A name from a listing never leads into another directory.
        {"a\\/etc/passwd", "passwd"},
        {"x\\..\\sub/evil", "evil"},
        {"README.TXT;3", "README.TXT"},
        {"name with blanks", "name.wit"},
        {"archive.tar.gz", "archive.tar"},
        {"report.document", "report.doc"},
        // Made safe like full names: no option for a viewer, no control bytes.
        {"-ascii", "_ascii"},
        {"a\x01"
         "b.t\x7f",
         "a_b.t_"},
        // A UTF-8 name keeps whole characters; other bytes count one by one.
        {"\xc3\x9c"
         "berl\xc3\xa4"
         "nge.t\xc3\xa4"
         "xt",
         "\xc3\x9c"
         "berl\xc3\xa4"
         "ng.t\xc3\xa4"
         "x"},
        {"\xdc"
         "berl\xe4"
         "nge.t\xe4"
         "xt",
         "\xdc"
         "berl\xe4"
         "ng.t\xe4"
         "x"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
    };
    LocalNameRules rules;
    rules.dosNames = true;
    for (const auto& [remote, local] : cases) {
        EXPECT_EQ(makeLocalName(remote, rules), local) << remote;
    }
    // A dot outranks a blank as the place of the extension: "ab   cd.txt" loses its second word
    // and keeps txt, whereas "ab   cd" without a dot turns the second word into the extension.
    rules.hostType = 6029;
    EXPECT_EQ(makeLocalName("  ab   cd.txt  ", rules), "ab.txt");
    EXPECT_EQ(makeLocalName("  ab   cd  ", rules), "ab.cd");
}

TEST(LocalNameTest, ReceiveUniqueCountsPastExistingFiles) {
    // Holds lower and upper case names side by side, because the lookup is case-sensitive:
    // readme.txt does not make README.TXT count as taken.
    std::set<std::string> disk = {"readme.txt", "readme000.txt", "READM000.TXT", "READM001.TXT",
                                  "a.txt",      "a000.txt",      "noext",        "noext.000"};
    LocalNameRules rules;
    rules.dosNames = true;
    rules.receiveUnique = true;
    rules.exists = [&](const std::string& n) { return disk.count(n) > 0; };
    // A base longer than five characters is cut to five before the counter.
    EXPECT_EQ(makeLocalName("README.TXT", rules), "README.TXT");
    // Now the plain name is taken too, as are READM000.TXT and READM001.TXT, so the counter stops
    // at 002.
    disk.insert("README.TXT");
    EXPECT_EQ(makeLocalName("README.TXT", rules), "READM002.TXT");
    // A base of five characters or fewer is kept whole before the counter: a000.txt is taken, so
    // a001.txt comes next.
    EXPECT_EQ(makeLocalName("a.txt", rules), "a001.txt");
    EXPECT_EQ(makeLocalName("noext", rules), "noext.001");
    EXPECT_EQ(makeLocalName("fresh.txt", rules), "fresh.txt");
    // A UTF-8 base keeps five whole characters before the counter.
    disk.insert("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4.txt");
    EXPECT_EQ(makeLocalName("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4.txt", rules),
              "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
              "000.txt");

    // Every candidate taken: the one with counter 98 is used anyway.
    rules.exists = [](const std::string&) { return true; };
    // The search is bounded and ends even if exists never says no. The name returned may therefore
    // belong to a file that is already there.
    EXPECT_EQ(makeLocalName("b.c", rules), "b098.c");
    rules.receiveUnique = false;
    // Without receiveUnique the name stays as it is, although exists still reports it as taken.
    EXPECT_EQ(makeLocalName("b.c", rules), "b.c");
}

TEST(TransferStatsTest, Table) {
    // start and end are 32-bit tick counts in milliseconds. Their difference is taken unsigned, so
    // it stays right when the counter wraps between them.
    struct Case {
        std::int64_t bytes;
        std::uint32_t start, end;
        bool failed;
        const char* line;
    };
    // Speeds up to 10000 bits per second are shown in bits, faster ones in units of 1024 bytes.
    // 1251 bytes in one second are 10008 bits, so the line shows 1251 / 1024 = 1.22 Kbytes. In the
    // wrap row 0x2E8 minus 0xFFFFFF00 is 0x3E8, which is 1000 ms. In the 100-byte row the time
    // counts as 0.1 s, hence 1000 bytes or 8000 bits per second.
    const Case cases[] = {
        {20480, 1000, 3000, false,
         "Received 20480 bytes in 2.0 secs, (10.00 Kbytes/sec), transfer succeeded"},
        // Shorter than 100 ms counts as 100 ms.
        {100, 5, 5, false,
         "Received 100 bytes in 0.1 secs, (8000.00 bits/sec), transfer succeeded"},
        {0, 0, 50, true, "Received 0 bytes in 0.1 secs, (0.00 bits/sec), transfer failed"},
        // 1250 bytes/s is exactly 10000 bit/s: not above, so still bits.
        {1250, 0, 1000, false,
         "Received 1250 bytes in 1.0 secs, (10000.00 bits/sec), transfer succeeded"},
        {1251, 0, 1000, false,
         "Received 1251 bytes in 1.0 secs, (1.22 Kbytes/sec), transfer succeeded"},
        // A small file in a short time: the fraction of a kilobyte counts.
        {414, 0, 100, false,
         "Received 414 bytes in 0.1 secs, (4.04 Kbytes/sec), transfer succeeded"},
        // The tick count wraps.
        {2048, 0xFFFFFF00u, 0x000002E8u, false,
         "Received 2048 bytes in 1.0 secs, (2.00 Kbytes/sec), transfer succeeded"},
        {std::int64_t(1) << 30, 0, 4000, false,
         "Received 1073741824 bytes in 4.0 secs, (262144.00 Kbytes/sec), transfer succeeded"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTransferStats("Received", c.bytes, c.start, c.end, c.failed), c.line);
    }
    // The first word comes from the caller. 512 bytes in 0.2 s are 2560 bytes per second, or 2.50
    // Kbytes.
    EXPECT_EQ(formatTransferStats("Transmitted", 512, 0, 200, false),
              "Transmitted 512 bytes in 0.2 secs, (2.50 Kbytes/sec), transfer succeeded");
}

TEST(TransferStatsTest, ExpectedSizeFromReply) {
    // The size is read from parentheses that start with a number, so "(a)" is passed over for "(2
    // bytes)". A k in either case multiplies by 1024: 12 k is 12288. 0 stands for a size that is
    // not known. The row with 5000000000 needs more than 32 bits.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"150 Opening BINARY mode data connection for x (1234 bytes).", 1234},
        {"150 Opening data connection (12 k)", 12288},
        {"150 Opening data connection (12 K)", 12288},
        {"150 Here (1234 Bytes)", 1234},
        {"150 Opening data connection", 0},
        {"150 (abc)", 0},
        {"150 (a) (2 bytes)", 2},
        {"150 x (5000000000 bytes)", 5000000000ull},
        {"150 (", 0},
        {"", 0},
    };
    for (const auto& [text, size] : cases) {
        EXPECT_EQ(parseExpectedSize(text), size) << text;
    }
    // The percentage is cut, not rounded: 900 MiB of 1 GiB is 87.9 percent and gives 87. A
    // negative byte count gives 0 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(transferPercentage(617, 1234), 50u);
    EXPECT_EQ(transferPercentage(0, 1234), 0u);
    EXPECT_EQ(transferPercentage(-1, 1234), 0u);
    // Large files must not overflow a 32-bit product.
    EXPECT_EQ(transferPercentage(std::int64_t(900) << 20, std::uint64_t(1) << 30), 87u);
}

TEST(TransferLogTest, LineByteForByte) {
    TransferLogEntry e;
    // struct tm counts years from 1900 and months from 0, so 95 and 6 are logged as 95.07.
    e.when.tm_year = 95;
    e.when.tm_mon = 6;
    e.when.tm_mday = 4;
    e.when.tm_hour = 9;
    e.when.tm_min = 5;
    e.typeSent = 'I';
    e.localDir = "/home/u";
    e.localName = "readme.txt";
    e.direction = TransferDirection::Receive;
    e.host = "ftp.example.org";
    e.remoteDir = "/pub";
    e.remoteName = "README.TXT";
    // Folder and name are joined with a backslash, even when the folder is written with slashes.
    EXPECT_EQ(formatTransferLogLine(e),
              "95.07.04 09:05 B /home/u\\readme.txt <-- ftp.example.org /pub README.TXT\n");

    e.when.tm_year = 126; // 2026: three digits
    e.when.tm_mon = 11;
    e.when.tm_mday = 31;
    e.when.tm_hour = 23;
    e.when.tm_min = 59;
    e.typeSent = 'A';
    // An absolute local name is not shortened or resolved; it follows the folder as given.
    e.localName = "/tmp/dropped.txt";
    e.direction = TransferDirection::Send;
    EXPECT_EQ(formatTransferLogLine(e),
              "126.12.31 23:59 A /home/u\\/tmp/dropped.txt --> ftp.example.org /pub README.TXT\n");
    // Failure adds a word before the line end, and success adds nothing, so the lines above have
    // no status at all.
    e.failed = true;
    EXPECT_EQ(formatTransferLogLine(e), "126.12.31 23:59 A /home/u\\/tmp/dropped.txt --> "
                                        "ftp.example.org /pub README.TXT failed\n");
    e.failed = false;
    e.typeSent = 'L';
    e.localDir = std::string(200, 'd');
    const std::string line = formatTransferLogLine(e);
    // Date, time and type letter with their blanks take 18 characters here, so the folder starts
    // at offset 18. Of its 200 characters 142 are kept, and the backslash makes 143.
    EXPECT_EQ(line.substr(18, 143), std::string(142, 'd') + "\\");

    const std::string path = uniqueDir() + "/transfer-log-test.log";
    e.localDir = "/x";
    // Written twice to show that the second call adds to the file and does not replace the first
    // line.
    appendTransferLogLine(path, e);
    appendTransferLogLine(path, e);
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, formatTransferLogLine(e) + formatTransferLogLine(e));
    appendTransferLogLine("/nonexistent-dir/x.log", e); // silently nothing
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(AsciiFileTest, WithAndWithoutList) {
    const std::string dir = uniqueDir();
    const std::string missing = dir + "/no-such-ORVEN.EXT";
    // Makes sure that no list exists, since the checks that follow rely on the built-in default.
    std::remove(missing.c_str());
    // Without a list, names ending in .txt count as text, whatever their case and with a version
    // such as ";12" ignored. A name that is nothing but the extension does not count.
    EXPECT_EQ(isAsciiFile("readme.txt", missing), 1);
    EXPECT_EQ(isAsciiFile("README.TxT;12", missing), 1);
    EXPECT_EQ(isAsciiFile(".TXT", missing), 0);
    EXPECT_EQ(isAsciiFile("image.gif", missing), 0);

    const std::string list = dir + "/ORVEN.EXT";
    {
        // The inner block closes the stream, so its buffer is on disk before isAsciiFile reads the
        // list.
        std::ofstream out(list, std::ios::binary);
        // One entry has a CRLF ending and the others a bare line feed; the index.html check shows
        // that the carriage return does not become part of the entry.
        out << ".C\nmakefile\nx\n.HTML\r\n";
    }
    EXPECT_EQ(isAsciiFile("main.c", list), 1);
    EXPECT_EQ(isAsciiFile("MAKEFILE", list), 1);
    // Entries match the end of a name, not just an extension: gnumakefile ends in makefile.
    EXPECT_EQ(isAsciiFile("gnumakefile", list), 1);
    EXPECT_EQ(isAsciiFile("index.html;1", list), 1);
    EXPECT_EQ(isAsciiFile("readme.txt", list), 0); // the list replaces the default
    EXPECT_EQ(isAsciiFile("x", list), 0);          // one-character entries are ignored
    // box ends in x, so it would match if the one-character entry counted.
    EXPECT_EQ(isAsciiFile("box", list), 0);
    std::filesystem::remove_all(dir);
}

TEST(CommandGuardTest, LineBreaksRefused) {
    // FTP commands end at a line break, so a name holding one would make the server read the rest,
    // here "DELE y", as a second command. A lone CR or LF is refused as well.
    EXPECT_TRUE(commandIsSafe("RETR readme.txt"));
    EXPECT_FALSE(commandIsSafe("RETR x\r\nDELE y"));
    EXPECT_FALSE(commandIsSafe("STOR x\ny"));
    EXPECT_FALSE(commandIsSafe("RETR x\r"));
}

// The defaults describe a plain binary download, so a row names just what differs. Designated
// initializers must follow the order of the members, so moving a member means reordering the rows
// too.
struct CommandLineCase {
    const char* line;
    UnattendedCommand::Error error = UnattendedCommand::None;
    bool send = false;
    char mode = 'I';
    bool resume = false;
    const char* host = ""; // the parts, checked when there is no error
    const char* remote = "";
    const char* local = "";
};

TEST(UnattendedCommandTest, Table) {
    using U = UnattendedCommand;
    const CommandLineCase cases[] = {
        {.line = "host:/pub/readme.txt", .host = "host", .remote = "/pub/readme.txt"},
        {.line = "host:/pub/readme.txt -ascii",
         .mode = 'A',
         .host = "host",
         .remote = "/pub/readme.txt"},
        {.line = "host:/pub/readme.txt local:/tmp/r.txt",
         .host = "host",
         .remote = "/pub/readme.txt",
         .local = "/tmp/r.txt"},
        {.line = "host:/pub/a local:/tmp/b -ascii",
         .mode = 'A',
         .host = "host",
         .remote = "/pub/a",
         .local = "/tmp/b"},
        {.line = "host:/pub/a -ascii local:/tmp/b",
         .mode = 'A',
         .host = "host",
         .remote = "/pub/a",
         .local = "/tmp/b"},
        {.line = "local:c:\\autoexec.bat host:/tmp/autoexec.bat",
         .send = true,
         .host = "host",
         .remote = "/tmp/autoexec.bat",
         .local = "c:/autoexec.bat"},
        {.line = "local:/tmp/x   host:/tmp/y -ascii",
         .send = true,
         .mode = 'A',
         .host = "host",
         .remote = "/tmp/y",
         .local = "/tmp/x"},
        {.line = "ftp://host/pub/file", .host = "host", .remote = "pub/file"},
        {.line = "//host/pub/file", .host = "host", .remote = "pub/file"},
        {.line = "file://host/pub/file", .host = "host", .remote = "pub/file"},
        {.line = "//host:/pub/file", .host = "host", .remote = "/pub/file"},
        // A remote path holding "-ascii" loses it (and the character after it).
        {.line = "host:/pub/x-ascii-y.txt", .mode = 'A', .host = "host", .remote = "/pub/xy.txt"},
        {.line = "host:", .host = "host"},
        {.line = "local: host:/x", .error = U::NoLocalName, .send = true},
        {.line = "local:", .error = U::NoLocalName, .send = true},
        {.line = "hostonly", .error = U::Syntax},
        {.line = "ftp://hostonly", .error = U::Syntax},
        {.line = "local:/tmp/x", .error = U::Syntax, .send = true},
        {.line = "host:/a\\b\\c.txt", .host = "host", .remote = "/a/b/c.txt"},
        // "local:" begins a word; inside one it belongs to the host or path.
        {.line = "ftp://nas.local:2121/pub/f", .host = "nas.local", .remote = "pub/f"},
        {.line = "host:/pub/local:x local:/tmp/y",
         .host = "host",
         .remote = "/pub/local:x",
         .local = "/tmp/y"},
        // "local:" is exact case.
        {.line = "Local:/x host:/y", .host = "Local", .remote = "/x host:/y"},
        // "-resume" is a word of its own, anywhere; inside a name it stays.
        {.line = "host:/pub/a -resume", .resume = true, .host = "host", .remote = "/pub/a"},
        {.line = "-resume local:/tmp/x host:/up/x -ascii",
         .send = true,
         .mode = 'A',
         .resume = true,
         .host = "host",
         .remote = "/up/x",
         .local = "/tmp/x"},
        {.line = "host:/pub/a -resume local:/tmp/b",
         .resume = true,
         .host = "host",
         .remote = "/pub/a",
         .local = "/tmp/b"},
        {.line = "host:/pub/my-resume local:/tmp/-resumes",
         .host = "host",
         .remote = "/pub/my-resume",
         .local = "/tmp/-resumes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const U u = parseUnattendedCommand(c.line);
        EXPECT_EQ(u.error, c.error);
        EXPECT_EQ(u.send, c.send);
        EXPECT_EQ(u.mode, c.mode);
        EXPECT_EQ(u.resume, c.resume);
        if (c.error == U::None) {
            EXPECT_EQ(u.hostPart, c.host);
            EXPECT_EQ(u.remotePath, c.remote);
            EXPECT_EQ(u.localPath, c.local);
        }
    }
    EXPECT_TRUE(asksForCommandLine("-ASK whatever"));
    EXPECT_TRUE(asksForCommandLine("-ask"));
    EXPECT_FALSE(asksForCommandLine("-as"));
    EXPECT_FALSE(asksForCommandLine("host:-ask"));
}

TEST(UnattendedCommandTest, AddressesInBracketsAndPorts) {
    using U = UnattendedCommand;
    // A port of 0 means that the line gave none, which is why an explicit ":0" must be an error.
    struct Case {
        const char* line;
        U::Error error = U::None;
        const char* host = "";
        unsigned port = 0;
        const char* remote = "";
    };
    // Brackets keep the colons of an IPv6 address apart from the one before a port; without them
    // "::1" has an error of its own. After the bracket just a colon or, in a URL, a slash may
    // follow. Ports run from 1 to 65535 and must be digits to the end, so "21x" fails. A zone such
    // as "%lo" is part of the host, but an empty one is refused.
    const Case cases[] = {
        {.line = "ftp://[::1]:2121/pub/f", .host = "::1", .port = 2121, .remote = "pub/f"},
        {.line = "ftp://[fe80::1%lo]/f", .host = "fe80::1%lo", .remote = "f"},
        {.line = "[::1]:/pub/f", .host = "::1", .remote = "/pub/f"},
        {.line = "local:/tmp/x [::1]:/up/x", .host = "::1", .remote = "/up/x"},
        {.line = "ftp://host:2121/pub/f", .host = "host", .port = 2121, .remote = "pub/f"},
        {.line = "ftp://::1/pub/f", .error = U::UnbracketedAddress},
        {.line = "ftp://[::1/pub/f", .error = U::Syntax},
        {.line = "ftp://[::1]x/pub/f", .error = U::Syntax},
        {.line = "ftp://[::1]:0/f", .error = U::Syntax},
        {.line = "ftp://[::1]:65536/f", .error = U::Syntax},
        {.line = "ftp://host:21x/f", .error = U::Syntax},
        {.line = "[::1]/pub/f", .error = U::Syntax},
        // Between the brackets only an address: never a name, a path or a scheme.
        {.line = "[\xfe"
                 "ftpe\\s://]:",
         .error = U::Syntax},
        {.line = "[host.example]:/f", .error = U::Syntax},
        {.line = "ftp://[a/b:c]/f", .error = U::Syntax},
        {.line = "ftp://[::1%]/f", .error = U::Syntax},
        {.line = "[::ffff:127.0.0.1]:/f", .host = "::ffff:127.0.0.1", .remote = "/f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const U u = parseUnattendedCommand(c.line);
        EXPECT_EQ(u.error, c.error);
        if (c.error == U::None) {
            EXPECT_EQ(u.hostPart, c.host);
            // Also compared for rows without a port, where a leftover other than 0 would be taken
            // for one the user had typed.
            EXPECT_EQ(u.port, c.port);
            EXPECT_EQ(u.remotePath, c.remote);
        }
    }
}

// sftp:// takes what ftp:// takes, and a user; its path is absolute
// unless it starts with "~/", and a password never goes in the line.
TEST(UnattendedCommandTest, SftpUrls) {
    using U = UnattendedCommand;
    using P = SessionProfile::Protocol;
    struct Case {
        const char* line;
        U::Error error = U::None;
        const char* user = "";
        const char* host = "";
        unsigned port = 0;
        const char* remote = "";
        bool send = false;
    };
    const Case cases[] = {
        {.line = "sftp://h/pub/f.bin", .host = "h", .remote = "/pub/f.bin"},
        {.line = "sftp://me@h:2222/pub/a%20b",
         .user = "me",
         .host = "h",
         .port = 2222,
         .remote = "/pub/a b"},
        {.line = "sftp://me%40corp@[::1]:22/~/notes.txt",
         .user = "me@corp",
         .host = "::1",
         .port = 22,
         .remote = "notes.txt"},
        {.line = "local:/tmp/x sftp://h/up/-x", .host = "h", .remote = "/up/-x", .send = true},
        {.line = "sftp://me:secret@h/f", .error = U::Syntax},
        {.line = "sftp://@h/f", .error = U::Syntax},
        {.line = "sftp://h", .error = U::Syntax},
        {.line = "sftp://h:99999/f", .error = U::Syntax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const U u = parseUnattendedCommand(c.line);
        EXPECT_EQ(u.error, c.error);
        if (c.error == U::None) {
            EXPECT_EQ(u.protocol, P::Sftp);
            EXPECT_EQ(u.user, c.user);
            EXPECT_EQ(u.hostPart, c.host);
            EXPECT_EQ(u.port, c.port);
            EXPECT_EQ(u.remotePath, c.remote);
            EXPECT_EQ(u.send, c.send);
        }
    }
    EXPECT_EQ(parseUnattendedCommand("ftp://me@h/f").protocol, P::Ftp);
}

// user[:password]@ in a URL: taken before the host and port are read, the
// escapes decoded, an unescaped "@" in the password ended by the last one.
TEST(UnattendedCommandTest, UserAndPasswordInTheUrl) {
    using U = UnattendedCommand;
    struct Case {
        const char* line;
        U::Error error = U::None;
        bool hasUser = false;
        const char* user = "";
        const char* password = "";
        const char* host = "";
        unsigned port = 0;
        const char* remote = "";
    };
    const std::string longName(10000, 'n');
    const std::string longUrl = "ftp://joe:pw@" + longName + ":2121/" + longName;
    const Case cases[] = {
        {.line = "ftp://joe:s3cret@127.0.0.1:42100/pub/f",
         .hasUser = true,
         .user = "joe",
         .password = "s3cret",
         .host = "127.0.0.1",
         .port = 42100,
         .remote = "pub/f"},
        {.line = "ftp://joe@host/f", .hasUser = true, .user = "joe", .host = "host", .remote = "f"},
        {.line = "ftp://joe:p%40ss%3Aw%2Fd@host/f",
         .hasUser = true,
         .user = "joe",
         .password = "p@ss:w/d",
         .host = "host",
         .remote = "f"},
        {.line = "ftp://joe:p@ss@host:2121/f",
         .hasUser = true,
         .user = "joe",
         .password = "p@ss",
         .host = "host",
         .port = 2121,
         .remote = "f"},
        {.line = "ftp://j%C3%B6rg:x@[::1]:2121/d/",
         .hasUser = true,
         .user = "j\xc3\xb6rg",
         .password = "x",
         .host = "::1",
         .port = 2121,
         .remote = "d/"},
        // An empty user names nobody: the run logs on as before.
        {.line = "ftp://:pw@host/f", .host = "host", .remote = "f"},
        {.line = "ftp://@host/f", .host = "host", .remote = "f"},
        {.line = "ftpes://u:p@host/f",
         .hasUser = true,
         .user = "u",
         .password = "p",
         .host = "host",
         .remote = "f"},
        // An "@" in the path is part of the path.
        {.line = "ftp://host/mail@box", .host = "host", .remote = "mail@box"},
        // An escaped line end or NUL stays escaped: it never ends the
        // USER, PASS or RETR it goes into and starts another command.
        {.line = "ftp://a%0D%0ADELE%20x:p%0A@host/f%0D%0ADELE%20y%00",
         .hasUser = true,
         .user = "a%0D%0ADELE x",
         .password = "p%0A",
         .host = "host",
         .remote = "f%0D%0ADELE y%00"},
        {.line = "ftp://u:p@host:0/f", .error = U::Syntax},
        {.line = "ftp://u:p@host:70000/f", .error = U::Syntax},
        {.line = "ftp://u:p@::1/f", .error = U::UnbracketedAddress},
        {.line = longUrl.c_str(),
         .hasUser = true,
         .user = "joe",
         .password = "pw",
         .host = longName.c_str(),
         .port = 2121,
         .remote = longName.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line).substr(0, 80));
        const U u = parseUnattendedCommand(c.line);
        EXPECT_EQ(u.error, c.error);
        if (c.error == U::None) {
            EXPECT_EQ(u.hasUser, c.hasUser);
            EXPECT_EQ(u.user, c.user);
            EXPECT_EQ(u.password, c.password);
            EXPECT_EQ(u.hostPart, c.host);
            EXPECT_EQ(u.port, c.port);
            EXPECT_EQ(u.remotePath, c.remote);
        }
    }
}

TEST(ProgressMeterTest, LineForms) {
    struct Case {
        std::int64_t bytes;
        std::uint64_t expected;
        std::uint32_t ms;
        const char* line;
    } cases[] = {
        {0, 0, 0, "  0 B"},
        {512 * 1024, 0, 2000, "  512.0 KiB   256.0 KiB/s"},
        {4404019, 10485760, 3000, " 41%   4.2 MiB of 10.0 MiB   1.4 MiB/s   0:00:04 left"},
        {10485760, 10485760, 1000, "100%   10.0 MiB of 10.0 MiB   10.0 MiB/s"},
        // More than announced: no time left, the percentage as it is.
        {3000, 1000, 1000, "300%   2.9 KiB of 1000 B   2.9 KiB/s"},
        {1, std::uint64_t(1) << 50, 1000, "  0%   1 B of 1.0 PiB   1 B/s   100000:00:00 left"},
        {-5, 100, 10, "  0%   0 B of 100 B   0 B/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatProgressMeter(c.bytes, c.expected, c.ms), c.line);
    }
}

// The quick connect fields: host forms, a whole URL, the port field, and
// what is kept for the recent list (never the password).
TEST(QuickConnectTest, FieldsAndUrls) {
    using T = QuickConnectTarget;
    using E = SessionProfile::Encryption;
    struct Case {
        const char* host;
        const char* user = "";
        const char* password = "";
        const char* port = "";
        T::Error error = T::None;
        const char* wantHost = "";
        int wantPort = 21;
        const char* wantUser = "";
        const char* wantPassword = "";
        const char* path = "";
        E encryption = E::ExplicitIfAvailable;
        const char* entry = "";
    };
    const std::string longHost(10000, 'h');
    const Case cases[] = {
        {.host = "example.org", .wantHost = "example.org", .entry = "ftp://example.org/"},
        {.host = " 127.0.0.1:42100 ",
         .wantHost = "127.0.0.1",
         .wantPort = 42100,
         .entry = "ftp://127.0.0.1:42100/"},
        {.host = "[::1]:2121", .wantHost = "::1", .wantPort = 2121, .entry = "ftp://[::1]:2121/"},
        {.host = "[::1]", .wantHost = "::1", .entry = "ftp://[::1]/"},
        {.host = "fe80::1", .wantHost = "fe80::1", .entry = "ftp://[fe80::1]/"},
        {.host = "host:2121", .port = "21", .wantHost = "host", .entry = "ftp://host/"},
        {.host = "host",
         .user = "joe",
         .password = "p@ss",
         .port = "990",
         .wantHost = "host",
         .wantPort = 990,
         .wantUser = "joe",
         .wantPassword = "p@ss",
         .entry = "ftp://joe@host:990/"},
        {.host = "ftp://joe:s%40cret@host:2121/pub/dir/",
         .wantHost = "host",
         .wantPort = 2121,
         .wantUser = "joe",
         .wantPassword = "s@cret",
         .path = "pub/dir/",
         .entry = "ftp://joe@host:2121/"},
        {.host = "ftp://host", .wantHost = "host", .path = "", .entry = "ftp://host/"},
        {.host = "FTP://host/readme.txt",
         .wantHost = "host",
         .path = "readme.txt",
         .entry = "ftp://host/"},
        {.host = "ftpes://host/",
         .wantHost = "host",
         .encryption = E::RequireExplicit,
         .entry = "ftpes://host/"},
        {.host = "ftps://host/",
         .wantHost = "host",
         .wantPort = 990,
         .encryption = E::Implicit,
         .entry = "ftps://host/"},
        // The fields stand before the URL's user and password.
        {.host = "ftp://joe:x@host/",
         .user = "ann",
         .password = "y",
         .wantHost = "host",
         .wantUser = "ann",
         .wantPassword = "y",
         .entry = "ftp://ann@host/"},
        {.host = "ftp://j%20o:x@host/",
         .wantHost = "host",
         .wantUser = "j o",
         .wantPassword = "x",
         .entry = "ftp://j%20o@host/"},
        {.host = "", .error = T::NoHost},
        {.host = "   ", .error = T::NoHost},
        {.host = ":21", .error = T::NoHost},
        {.host = "host", .port = "0", .error = T::BadPort},
        {.host = "host", .port = "70000", .error = T::BadPort},
        {.host = "host", .port = "2x", .error = T::BadPort},
        {.host = "host:0", .error = T::BadPort},
        {.host = "host:70000", .error = T::BadPort},
        {.host = "[::1]x", .error = T::BadPort},
        {.host = "[::1", .error = T::BadAddress},
        {.host = "[name]:21", .error = T::BadAddress},
        {.host = "ftp://::1/", .error = T::BadAddress},
        {.host = "http://host/", .error = T::BadUrl},
        {.host = "ftp://host:0/", .error = T::BadUrl},
        // Nothing of the command line's words: a blank, "-ascii" or
        // "local:" in a link belong to it.
        {.host = "ftp://host/a b -ascii",
         .wantHost = "host",
         .path = "a b -ascii",
         .entry = "ftp://host/"},
        {.host = "ftp://my-ascii-box.local:2121/",
         .wantHost = "my-ascii-box.local",
         .wantPort = 2121,
         .path = "",
         .entry = "ftp://my-ascii-box.local:2121/"},
        {.host = "host/path", .error = T::BadUrl},
        {.host = "host\r\nDELE x", .error = T::BadUrl},
        {.host = "host", .user = "joe\r\nDELE x", .error = T::BadUrl},
        {.host = "host", .user = "joe", .password = "pw\n", .error = T::BadUrl},
        {.host = longHost.c_str(), .wantHost = longHost.c_str(), .entry = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host).substr(0, 60));
        const T t = parseQuickConnect(c.host, c.user, c.password, c.port);
        EXPECT_EQ(t.error, c.error);
        if (c.error != T::None) {
            EXPECT_STRNE(quickConnectErrorText(t.error), "");
            continue;
        }
        EXPECT_EQ(t.profile.host, c.wantHost);
        EXPECT_EQ(t.profile.port, c.wantPort);
        EXPECT_EQ(t.profile.userId, c.wantUser);
        EXPECT_EQ(t.profile.password, c.wantPassword);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.profile.encryption, c.encryption);
        EXPECT_TRUE(t.profile.passiveMode);
        EXPECT_EQ(t.profile.passiveCommand, SessionProfile::PassiveCommand::Automatic);
        EXPECT_TRUE(t.profile.name.empty());
        if (*c.entry) {
            EXPECT_EQ(quickConnectEntry(t), c.entry);
        }
        if (!t.profile.password.empty()) {
            EXPECT_EQ(quickConnectEntry(t).find(t.profile.password), std::string::npos);
        }
    }
    const T sftp = parseQuickConnect("sftp://me@host/", "", "", "");
    EXPECT_EQ(sftp.error, T::None);
    EXPECT_EQ(sftp.profile.protocol, SessionProfile::Protocol::Sftp);
    EXPECT_EQ(sftp.profile.port, 22);
    EXPECT_EQ(sftp.profile.userId, "me");
    EXPECT_EQ(quickConnectEntry(sftp), "sftp://me@host/");
    // An entry of the recent list reads back as the connection it stands for.
    const T v6 = parseQuickConnect("ftp://j%20o:x@[::1]:2121/", "", "", "");
    const T again = parseQuickConnect(quickConnectEntry(v6), "", "", "");
    EXPECT_EQ(again.profile.host, "::1");
    EXPECT_EQ(again.profile.port, 2121);
    EXPECT_EQ(again.profile.userId, "j o");
    EXPECT_EQ(again.profile.password, "");
}

} // namespace
} // namespace orven
