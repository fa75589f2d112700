/*
 * Tests how the site list is stored on disk: a binary file direct.stm with an 8-byte header and
 * one 163-byte record per site, plus text side files direct.ssh and direct.emu for the settings
 * that the record has no room for. The tests save through AddOrReplaceSite, SaveSiteList or their
 * path-taking forms, then check the raw bytes, the reloaded list or the SiteListWrite result.
 * Damaged input is built by hand from header() and item(). The fixture empties the settings home
 * before each test, so the tests share that directory but no content. The bool argument picks the
 * private list (false) or the shared one (true).
 */
#include "testfs/TestMounts.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "sites/SiteList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace talma {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, so tests check the size before they index
// into the result.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Keeps the list's order, so comparing the result checks the positions and duplicates of sites as
// well as their presence.
std::vector<std::string> names(const SiteList& list) {
    std::vector<std::string> out;
    for (const auto& s : list.Items()) {
        out.push_back(s.Name());
    }
    return out;
}

// Builds the header as four 16-bit words, low byte first: header(50, 1, 5, 5) gives 32 00 01 00 05
// 00 05 00. Values are masked to 16 bits, so a count of 0xFFFF becomes FF FF, which the reader
// takes as negative.
Bytes header(int type, int count, int limit, int delta) {
    auto le = [](int v) { return Bytes{std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF)}; };
    Bytes b;
    for (int v : {type, count, limit, delta}) {
        const auto p = le(v);
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

// Encodes a one-site list and drops its header, leaving the 163 bytes of the record. The bytes
// come from the encoder itself, so a comparison with item() shows that two records agree; the
// offsets are pinned by the byte-for-byte test.
Bytes item(const SiteRecord& site) {
    SiteList one;
    one.Insert(site);
    Bytes b = EncodeSiteList(one);
    return Bytes(b.begin() + kSiteListHeaderSize, b.end());
}

class SiteListFile : public ::testing::Test {
protected:
    // Deletes everything in the directory that settingsHome returns, so the test run must point it
    // at a scratch directory. That directory has to exist already, since directory_iterator throws
    // otherwise.
    void SetUp() override {
        home = platform::settingsHome("talma");
        for (const auto& e : fs::directory_iterator(home)) {
            fs::remove_all(e.path());
        }
        path = home + "/direct.stm";
    }
    std::string home;
    // Where the private list lands while TALMA.INI names no other directory.
    std::string path;
};

TEST_F(SiteListFile, OneSiteInANewFileIsLaidOutByteForByte) {
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("Home box", "10.0.0.7", 2323)));
    const Bytes b = readBytes(path);
    // 171 is the 8-byte header plus one 163-byte record. The assertion must come before the
    // indexing below.
    ASSERT_EQ(b.size(), 171u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), header(50, 1, 5, 5));
    EXPECT_EQ(b[8], 0x8D);
    EXPECT_EQ(b[9], 0x0A);
    // The string is built from a bare pointer and so stops at the first zero byte; a match also
    // proves that the name is terminated inside its 51-byte field, which starts 2 bytes into the
    // record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[10])), "Home box");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[8 + 53])), "10.0.0.7");
    // Unused bytes of the fields, the reserved text and number are zero.
    for (std::size_t i = 10 + 8; i < 8 + 53; ++i) {
        EXPECT_EQ(b[i], 0) << i;
    }
    // The reserved text fills record offsets 104 to 154, a third field of 51 bytes after the name
    // at 2 and the address at 53.
    for (std::size_t i = 8 + 104; i < 8 + 155; ++i) {
        EXPECT_EQ(b[i], 0) << i;
    }
    // Port 2323 is 0x0913, stored low byte first as 13 09; the rest of the record's last 8 bytes
    // is zero.
    EXPECT_EQ(Bytes(b.begin() + 8 + 155, b.begin() + 8 + 163),
              (Bytes{0x13, 0x09, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SiteListFile, SshSitesKeepTheRecordLayoutAndTheirProtocolBesideIt) {
    SiteRecord ssh("shell [1]", "shell.example", 22);
    ssh.SetProtocol(SiteProtocol::Ssh);
    ssh.SetUser("me");
    ASSERT_TRUE(AddOrReplaceSite(false, ssh));
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("plain", "h", 23)));
    // The record is the telnet record of the same site, byte for byte.
    Bytes b = readBytes(path);
    ASSERT_EQ(b.size(), 8u + 2u * 163u);
    // The expected record is the same site with protocol and user taken away. Equality shows that
    // neither leaves a trace in direct.stm, so a reader that knows just the record layout still
    // finds its usual bytes.
    SiteRecord asTelnet = ssh;
    asTelnet.SetProtocol(SiteProtocol::Telnet);
    asTelnet.SetUser("");
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 8 + 163), item(asTelnet));
    std::ifstream side(home + "/direct.ssh");
    const std::string text((std::istreambuf_iterator<char>(side)), {});
    // Brackets delimit section headings, so those in a site name are written as %5B and %5D. The
    // telnet site has nothing to store here and gets no section.
    EXPECT_NE(text.find("[shell %5B1%5D]"), std::string::npos) << text;
    EXPECT_EQ(text.find("plain"), std::string::npos) << text;

    SiteList back = LoadSiteList(false);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.At(0).Protocol(), SiteProtocol::Ssh);
    EXPECT_EQ(back.At(0).User(), "me");
    EXPECT_EQ(back.At(1).Protocol(), SiteProtocol::Telnet);

    // Made a telnet site again, or deleted: its section goes.
    ASSERT_TRUE(AddOrReplaceSite(false, asTelnet));
    // Replacing a site removes the old entry and appends the new one, so after each save here the
    // shell site is at index 1, behind "plain".
    EXPECT_EQ(LoadSiteList(false).At(1).Protocol(), SiteProtocol::Telnet);
    ASSERT_TRUE(AddOrReplaceSite(false, ssh));
    back = LoadSiteList(false);
    back.RemoveNamed(ssh.Name());
    ASSERT_TRUE(SaveSiteList(false, back));
    // Reuses the deleted site's name. A section left behind in direct.ssh would turn this telnet
    // site into an SSH one on loading.
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord(ssh.Name(), "again", 23)));
    EXPECT_EQ(LoadSiteList(false).At(1).Protocol(), SiteProtocol::Telnet);
}

TEST_F(SiteListFile, SerialSitesKeepTheirLineSettingsBesideTheRecord) {
    SiteRecord serial("console", "/dev/ttyUSB0", 23);
    serial.SetProtocol(SiteProtocol::Serial);
    platform::SerialSettings line;
    line.speed = 115200;
    line.dataBits = 7;
    line.parity = platform::SerialSettings::Parity::Even;
    line.stopBits = 2;
    line.flow = platform::SerialSettings::Flow::RtsCts;
    serial.SetSerial(line);
    ASSERT_TRUE(AddOrReplaceSite(false, serial));
    SiteList back = LoadSiteList(false);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.At(0).Protocol(), SiteProtocol::Serial);
    EXPECT_EQ(back.At(0).Address(), "/dev/ttyUSB0");
    EXPECT_EQ(back.At(0).Serial(), line);

    // A device path longer than the record's field is kept whole beside it.
    const std::string longPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    SiteRecord byId("by id", "", 23);
    byId.SetProtocol(SiteProtocol::Serial);
    byId.SetDevice(longPath);
    // The path has 62 characters and the record's address field holds 50, so Address() is the cut
    // form while Device() must return the whole path.
    ASSERT_EQ(byId.Address().size(), 50u);
    ASSERT_TRUE(AddOrReplaceSite(false, byId));
    back = LoadSiteList(false);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.At(1).Device(), longPath);
    EXPECT_EQ(back.At(0).Device(), "/dev/ttyUSB0");

    // Values a hand-edited file got wrong keep the defaults, one by one.
    std::ofstream(home + "/direct.ssh", std::ios::trunc)
        << "[console]\nProtocol=serial\nSpeed=12345\nDataBits=9\nParity=odd\nStopBits=3\n"
           "FlowControl=sideways\n";
    // The stream above is a temporary, destroyed at the end of its statement, so the text is on
    // disk before this load. Speed 12345, 9 data bits, 3 stop bits and the flow "sideways" fall
    // back to 9600, 8, 1 and None, while the valid parity "odd" is still taken: one bad value does
    // not discard its neighbours.
    const platform::SerialSettings read = LoadSiteList(false).At(0).Serial();
    EXPECT_EQ(read.speed, 9600);
    EXPECT_EQ(read.dataBits, 8);
    EXPECT_EQ(read.parity, platform::SerialSettings::Parity::Odd);
    EXPECT_EQ(read.stopBits, 1);
    EXPECT_EQ(read.flow, platform::SerialSettings::Flow::None);
}

// A missing file reads as empty text, so a check that a word is absent also holds when the side
// file was not written.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(SiteListFile, AnSshSitesForwardingIsKeptBesideItAndOffUnlessSet) {
    SiteRecord plain("plain ssh", "h", 22);
    plain.SetProtocol(SiteProtocol::Ssh);
    SiteRecord fwd("forwarding", "h", 22);
    fwd.SetProtocol(SiteProtocol::Ssh);
    fwd.SetAgentForwarding(true);
    fwd.SetLocalForwards("8080:localhost:80 9000:db:5432");
    fwd.SetRemoteForwards("2222:127.0.0.1:22");
    fwd.SetJumpHosts("me@gate:2200");
    fwd.SetKeepAliveSeconds(45);
    ASSERT_TRUE(AddOrReplaceSite(false, plain));
    ASSERT_TRUE(AddOrReplaceSite(false, fwd));
    const std::string side = readText(home + "/direct.ssh");
    // First and last match being the same position means that the key occurs at most once.
    // Together with the loaded values below, this shows that it was written for the forwarding
    // site and left out for the plain one.
    EXPECT_EQ(side.find("AgentForwarding", 0), side.rfind("AgentForwarding")) << side;
    const SiteList back = LoadSiteList(false);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_FALSE(back.At(0).AgentForwarding());
    EXPECT_EQ(back.At(0).LocalForwards(), "");
    EXPECT_TRUE(back.At(1).AgentForwarding());
    EXPECT_EQ(back.At(1).LocalForwards(), "8080:localhost:80 9000:db:5432");
    EXPECT_EQ(back.At(1).RemoteForwards(), "2222:127.0.0.1:22");
    EXPECT_EQ(back.At(1).JumpHosts(), "me@gate:2200");
    EXPECT_EQ(back.At(0).JumpHosts(), "");
    EXPECT_EQ(back.At(1).KeepAliveSeconds(), 45);
    EXPECT_EQ(back.At(0).KeepAliveSeconds(), 0);
}

// Builds a telnet site whose address follows from its name, so "box" gets "box.example". An empty
// module and SiteCharacterSet::Default are the default values, which need no section in
// direct.emu.
SiteRecord terminalSite(const std::string& name, const std::string& module, SiteCharacterSet set) {
    SiteRecord site(name, name + ".example", 23);
    site.SetEmulation(module);
    site.SetCharacterSet(set);
    return site;
}

TEST_F(SiteListFile, ModuleAndCharacterSetLiveBesideTheRecordLayout) {
    // A list of sites without either writes no side file and reads back as it was.
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("plain", "h", 23)));
    EXPECT_FALSE(fs::exists(home + "/direct.emu"));
    // The expected record for "box" has neither module nor character set; the item stored for the
    // configured site must equal it.
    const Bytes plainItem = item(SiteRecord("box", "box.example", 23));

    const SiteRecord box = terminalSite("box", "xterm.so", SiteCharacterSet::Utf8);
    ASSERT_TRUE(AddOrReplaceSite(false, box));
    ASSERT_TRUE(AddOrReplaceSite(false, terminalSite("Box", "", SiteCharacterSet::Cp437)));
    ASSERT_TRUE(
        AddOrReplaceSite(false, terminalSite("[x]", "vt100.so", SiteCharacterSet::Default)));
    const Bytes b = readBytes(path);
    ASSERT_EQ(b.size(), 8u + 4u * 163u);
    // The second record starts at 8 + 163 = 171, because "plain" was saved first.
    EXPECT_EQ(Bytes(b.begin() + 8 + 163, b.begin() + 8 + 2 * 163), plainItem);
    const std::string text = readText(home + "/direct.emu");
    EXPECT_NE(text.find("[box]\nSite=box\nEmulation=xterm.so\nCharacterSet=UTF-8\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("plain"), std::string::npos) << text;

    // Names that differ only in case keep their own values.
    const SiteList back = LoadSiteList(false);
    // Fixes the order before the checks by index. "box" and "Box" are separate sites, so saving
    // the second did not replace the first.
    ASSERT_EQ(names(back), (std::vector<std::string>{"plain", "box", "Box", "[x]"}));
    EXPECT_EQ(back.At(0).Emulation(), "");
    EXPECT_EQ(back.At(0).CharacterSet(), SiteCharacterSet::Default);
    EXPECT_EQ(back.At(1), box);
    EXPECT_EQ(back.At(2).Emulation(), "");
    EXPECT_EQ(back.At(2).CharacterSet(), SiteCharacterSet::Cp437);
    EXPECT_EQ(back.At(3).Emulation(), "vt100.so");
    EXPECT_EQ(back.At(3).CharacterSet(), SiteCharacterSet::Default);

    // The list as a program without the side file sees it: records only.
    fs::copy_file(home + "/direct.emu", home + "/emu.keep");
    fs::remove(home + "/direct.emu");
    const SiteList recordsOnly = LoadSiteList(false);
    for (const SiteRecord& s : recordsOnly.Items()) {
        EXPECT_TRUE(s.Emulation().empty() && s.CharacterSet() == SiteCharacterSet::Default);
    }
    // Puts the side file back, so that the next save starts from the full settings and has a
    // section to remove.
    fs::rename(home + "/emu.keep", home + "/direct.emu");

    // A site given back to the defaults loses its section; "Box" keeps its own.
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("box", "box.example", 23)));
    const SiteList after = LoadSiteList(false);
    // Replacing "box" moved it to the end: plain, box, Box, [x] became plain, Box, [x], box. So
    // index 3 is "box" and index 1 is "Box".
    EXPECT_EQ(after.At(3).CharacterSet(), SiteCharacterSet::Default);
    EXPECT_EQ(after.At(1).CharacterSet(), SiteCharacterSet::Cp437);
}

TEST_F(SiteListFile, RenamedAndDeletedSitesKeepTheSideFileInStep) {
    ASSERT_TRUE(AddOrReplaceSite(false, terminalSite("old", "xterm.so", SiteCharacterSet::Latin1)));
    // Renaming stores the site under its new name and leaves the old entry.
    ASSERT_TRUE(AddOrReplaceSite(false, terminalSite("new", "xterm.so", SiteCharacterSet::Latin1)));
    SiteList list = LoadSiteList(false);
    ASSERT_EQ(names(list), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(list.At(0).CharacterSet(), SiteCharacterSet::Latin1);
    EXPECT_EQ(list.At(1).CharacterSet(), SiteCharacterSet::Latin1);

    // Deleted: its section goes, so a later site of that name starts afresh.
    list.RemoveNamed("old");
    ASSERT_TRUE(SaveSiteList(false, list));
    // Searches the whole text, so neither a section heading nor a Site line may still hold the old
    // name.
    EXPECT_EQ(readText(home + "/direct.emu").find("old"), std::string::npos);
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("old", "again", 23)));
    list = LoadSiteList(false);
    ASSERT_EQ(names(list), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(list.At(1).Emulation(), "");
    EXPECT_EQ(list.At(1).CharacterSet(), SiteCharacterSet::Default);
    EXPECT_EQ(list.At(0).Emulation(), "xterm.so");
}

TEST_F(SiteListFile, AModuleOutsideTheModuleDirectoryOrAnUnknownSetIsNotTaken) {
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("a", "h", 23)));
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("b", "h", 23)));
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("c", "h", 23)));
    // Writes the side file directly to get values that the test wants refused. The object is still
    // alive when the list is loaded, so the test relies on writeString reaching the file at once.
    platform::ProfileFile side(home + "/direct.emu");
    side.writeString("a", "Site", "a");
    side.writeString("a", "Emulation", "/tmp/evil.so");
    side.writeString("a", "CharacterSet", "utf-8");
    side.writeString("b", "Site", "b");
    side.writeString("b", "Emulation", "../lib/evil.so");
    side.writeString("b", "CharacterSet", "EBCDIC");
    side.writeString("c", "Emulation", "xterm.so"); // no Site: not a site's section
    const SiteList list = LoadSiteList(false);
    // An absolute path and a path that climbs out with ".." are both dropped, leaving no module.
    // Each value is judged alone: site "a" loses its module but keeps its character set, which is
    // recognised in lower case although it is saved as "UTF-8".
    EXPECT_EQ(list.At(0).Emulation(), "");
    EXPECT_EQ(list.At(0).CharacterSet(), SiteCharacterSet::Utf8);
    EXPECT_EQ(list.At(1).Emulation(), "");
    EXPECT_EQ(list.At(1).CharacterSet(), SiteCharacterSet::Default);
    EXPECT_EQ(list.At(2).Emulation(), "");
}

TEST_F(SiteListFile, TheSixthSiteRaisesTheLimitToTen) {
    for (int i = 1; i <= 6; ++i) {
        AddOrReplaceSite(false, SiteRecord("site" + std::to_string(i), "h", 23));
        const Bytes b = readBytes(path);
        // Bytes 4 and 5 hold the limit. It starts at 5 and grows by the step of 5 once the sixth
        // site no longer fits.
        EXPECT_EQ(b[4] | (b[5] << 8), i <= 5 ? 5 : 10) << i;
        // The size follows the count, not the limit: unused capacity takes no room in the file.
        EXPECT_EQ(b.size(), 8u + 163u * unsigned(i));
    }
    EXPECT_EQ(names(LoadSiteList(false)),
              (std::vector<std::string>{"site1", "site2", "site3", "site4", "site5", "site6"}));
}

TEST_F(SiteListFile, SavingReplacesEveryEntryOfTheSameNameOnly) {
    SiteList list;
    for (const char* n : {"Alpha", "beta", "Alpha", "alpha", "gamma"}) {
        // Insert does not look for an equal name, which is how the list comes to hold "Alpha"
        // twice.
        list.Insert(SiteRecord(n, "old", 23));
    }
    ASSERT_TRUE(SaveSiteList(false, list));
    // Both "Alpha" entries go and one new one is appended, so five sites become four and the file
    // shrinks from 823 to 660 bytes.
    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("Alpha", "new", 99)));

    const SiteList back = LoadSiteList(false);
    EXPECT_EQ(names(back), (std::vector<std::string>{"beta", "alpha", "gamma", "Alpha"}));
    EXPECT_EQ(back.At(3).Address(), "new");
    EXPECT_EQ(back.At(3).Port(), 99);
    EXPECT_EQ(back.At(1).Address(), "old"); // differs in case only: untouched
    // Removing does not shrink the capacity; the shorter list leaves no tail.
    const Bytes b = readBytes(path);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), header(50, 4, 5, 5));
    EXPECT_EQ(b.size(), 8u + 4u * 163u);
}

TEST_F(SiteListFile, ReadingIgnoresBytesAfterTheLastItem) {
    Bytes b = header(50, 2, 5, 5);
    for (const char* n : {"one", "two"}) {
        const Bytes i = item(SiteRecord(n, "host", 23));
        b.insert(b.end(), i.begin(), i.end());
    }
    // The leftover is a well-formed record, so the reader can leave it out only by obeying the
    // header's count of 2.
    const Bytes stale = item(SiteRecord("three", "stale", 23));
    b.insert(b.end(), stale.begin(), stale.end());
    b.insert(b.end(), {0xde, 0xad, 0xbe, 0xef});
    writeBytes(path, b);
    EXPECT_EQ(names(LoadSiteList(false)), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SiteListFile, TheNewListReplacesTheFileInsteadOfOverwritingIt) {
    AddOrReplaceSite(false, SiteRecord("one", "h", 23));
    AddOrReplaceSite(false, SiteRecord("two", "h", 23));
    const Bytes before = readBytes(path);
    // A reader that has the old file open keeps seeing it whole.
    std::ifstream reader(path, std::ios::binary);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The open reader keeps the old inode in use, so the new file cannot be given the same number
    // by chance.
    const ino_t oldInode = st.st_ino;

    ASSERT_TRUE(AddOrReplaceSite(false, SiteRecord("one", "moved", 24)));

    // Read only after the save. If the save had rewritten the file in place, the reader would meet
    // the new content here.
    const Bytes seenByReader(std::istreambuf_iterator<char>(reader), {});
    EXPECT_EQ(seenByReader, before);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, oldInode);
    EXPECT_EQ(names(LoadSiteList(false)), (std::vector<std::string>{"two", "one"}));
    // Nothing but the list and the settings is left in the directory.
    for (const auto& e : fs::directory_iterator(home)) {
        // A temporary file left over from the saves would fail this check. The sites are plain
        // telnet ones, so no side file is expected either.
        EXPECT_TRUE(e.path().filename() == "direct.stm" || e.path().filename() == "TALMA.INI")
            << e.path();
    }
}

TEST_F(SiteListFile, AFailedWriteLeavesTheOldListAndSaysSo) {
    AddOrReplaceSite(false, SiteRecord("keep", "h", 23));
    const Bytes before = readBytes(path);
    // Whether or not we run as root, a directory cannot be replaced by a file.
    fs::create_directory(home + "/blocked.stm");
    const SiteListWrite blocked =
        AddOrReplaceSiteInFile(home + "/blocked.stm", SiteRecord("x", "h", 23));
    EXPECT_FALSE(blocked);
    EXPECT_TRUE(blocked.keptAs.empty()); // a folder is not moved aside
    EXPECT_TRUE(fs::is_directory(home + "/blocked.stm"));
    // Saving does not create a missing parent folder; it reports failure.
    EXPECT_FALSE(SaveSiteListFile(home + "/missing/direct.stm", SiteList()));
    EXPECT_EQ(readBytes(path), before);

    const std::string folder = home + "/readonly";
    fs::create_directory(folder);
    SiteList one;
    one.Insert(SiteRecord("old", "h", 23));
    // The list must be written before the mount below makes the folder read-only.
    ASSERT_TRUE(SaveSiteListFile(folder + "/direct.stm", one));
    const Bytes old = readBytes(folder + "/direct.stm");
    // A read-only mount also refuses root, which permission bits would not. The mount object has
    // to stay in scope while the failed save is checked.
    const auto mount = testfs::TestMount::readOnly(folder);
    if (!mount.mounted()) {
        // Where such a mount is not possible the test ends as skipped, after the checks above have
        // already run.
        GTEST_SKIP() << mount.skipReason();
    }
    const SiteListWrite w =
        AddOrReplaceSiteInFile(folder + "/direct.stm", SiteRecord("new", "h", 23));
    EXPECT_FALSE(w);
    EXPECT_EQ(readBytes(folder + "/direct.stm"), old);
    EXPECT_EQ(SiteListWriteReport(w),
              "The site list " + folder + "/direct.stm could not be written (" + w.error + ").");
    // The error carries the system's own text for a write to a read-only file system.
    EXPECT_NE(w.error.find("Read-only"), std::string::npos) << w.error;
}

// The files in the settings home that a damaged list was moved to.
std::vector<fs::path> keptAside(const std::string& home) {
    // The iterator promises no order, so callers check that there is exactly one result before
    // using the first.
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(home)) {
        if (e.path().filename().string().starts_with("direct.stm.damaged-")) {
            found.push_back(e.path());
        }
    }
    return found;
}

TEST_F(SiteListFile, ADamagedItemLosesOnlyItselfAndTheFileIsKeptAside) {
    Bytes b = header(50, 4, 5, 5);
    for (const char* n : {"one", "two", "three", "four"}) {
        Bytes i = item(SiteRecord(n, "host", 23));
        if (std::string(n) == "three") {
            // The type word changes from 0x0A8D to 0x0B8D. Records have a fixed size, so the
            // reader can step over this one and find "four" 163 bytes further on.
            i[1] = 0x0B; // a bad type word
        }
        b.insert(b.end(), i.begin(), i.end());
    }
    writeBytes(path, b);
    const SiteListFileReading reading = ReadSiteListFile(path);
    EXPECT_EQ(reading.state, SiteListFileReading::Damaged);
    EXPECT_EQ(reading.unreadItems, 1);
    EXPECT_EQ(names(reading.list), (std::vector<std::string>{"one", "two", "four"}));

    // Loads what is readable, appends the new site and saves. The damaged file is moved aside
    // first, because writing the three surviving sites over it would lose the bytes of "three".
    const SiteListWrite w = AddOrReplaceSite(false, SiteRecord("new", "h", 23));
    ASSERT_TRUE(w);
    EXPECT_EQ(names(LoadSiteList(false)), (std::vector<std::string>{"one", "two", "four", "new"}));
    const auto aside = keptAside(home);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].string(), w.keptAs);
    EXPECT_EQ(readBytes(w.keptAs), b);
    EXPECT_NE(SiteListWriteReport(w).find("1 entry could not be read"), std::string::npos);
    EXPECT_NE(SiteListWriteReport(w).find(w.keptAs), std::string::npos);
    // The new file is whole: the next save moves nothing.
    const SiteListWrite again = AddOrReplaceSite(false, SiteRecord("newer", "h", 23));
    EXPECT_TRUE(again.keptAs.empty());
    EXPECT_EQ(SiteListWriteReport(again), "");
    EXPECT_EQ(keptAside(home).size(), 1u);
}

TEST_F(SiteListFile, FilesThatCannotBeReadAreKeptAsTheyAreBeforeANewListIsWritten) {
    // A missing file counts as an empty list with the default limit of 5, not as an error.
    EXPECT_TRUE(LoadSiteList(false).Empty());
    EXPECT_EQ(LoadSiteList(false).Limit(), 5);

    struct Case {
        const char* what;
        Bytes bytes;
        SiteListFileReading::State state;
    };
    Bytes wrongItem = header(50, 1, 5, 5);
    Bytes i = item(SiteRecord("x", "y", 23));
    i[0] = 0x8E;
    wrongItem.insert(wrongItem.end(), i.begin(), i.end());
    // Unreadable means that the header cannot be used: too short, another type, or a negative
    // count. Damaged means that the header was accepted but the items it promises are absent or
    // wrong. An empty file is Whole, since it holds nothing to lose. The text is longer than a
    // header, so it fails on its type word: "he" reads as 0x6568 rather than 50.
    const Case cases[] = {
        {"empty file", {}, SiteListFileReading::Whole},
        {"short header", {0x32, 0x00, 0x01}, SiteListFileReading::Unreadable},
        {"wrong collection type", header(51, 0, 5, 5), SiteListFileReading::Unreadable},
        {"limit below count", header(50, 3, 2, 5), SiteListFileReading::Damaged},
        {"negative count", header(50, 0xFFFF, 5, 5), SiteListFileReading::Unreadable},
        {"item of another type", wrongItem, SiteListFileReading::Damaged},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         SiteListFileReading::Unreadable},
    };
    for (const auto& c : cases) {
        // Clears the copies of the previous case, so the count of one below belongs to the current
        // case.
        for (const auto& p : keptAside(home)) {
            fs::remove(p);
        }
        writeBytes(path, c.bytes);
        const SiteListFileReading reading = ReadSiteListFile(path);
        EXPECT_EQ(reading.state, c.state) << c.what;
        EXPECT_TRUE(reading.list.Empty()) << c.what;
        // Saving starts a new list; what was there stays on disk as it was.
        const SiteListWrite w = AddOrReplaceSite(false, SiteRecord("new", "h", 23));
        ASSERT_TRUE(w) << c.what;
        EXPECT_EQ(readBytes(path).size(), 171u) << c.what;
        if (c.state == SiteListFileReading::Whole) {
            EXPECT_TRUE(w.keptAs.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(keptAside(home).size(), 1u) << c.what;
        EXPECT_EQ(readBytes(w.keptAs), c.bytes) << c.what;
        EXPECT_NE(SiteListWriteReport(w).find(w.keptAs), std::string::npos) << c.what;
    }
    // A name already taken in the same second gets a number.
    writeBytes(path, header(51, 0, 5, 5));
    // Two saves in a row, each over an unreadable file, usually fall into the same second. The
    // types 51 and 52 make the kept copies distinguishable, so an overwritten first copy would
    // show.
    const SiteListWrite first = SaveSiteList(false, SiteList());
    writeBytes(path, header(52, 0, 5, 5));
    const SiteListWrite second = SaveSiteList(false, SiteList());
    EXPECT_NE(first.keptAs, second.keptAs);
    EXPECT_EQ(readBytes(first.keptAs), header(51, 0, 5, 5));
    EXPECT_EQ(readBytes(second.keptAs), header(52, 0, 5, 5));
}

TEST_F(SiteListFile, ACountBeyondTheItemsKeepsTheCompleteOnes) {
    // The header promises 40 items but two follow, and the second is left with 153 of its 163
    // bytes. One is complete, hence 39 unread; the stored limit of 40 is kept all the same.
    Bytes b = header(50, 40, 40, 5);
    for (const char* n : {"one", "two"}) {
        const Bytes i = item(SiteRecord(n, "host", 23));
        b.insert(b.end(), i.begin(), i.end());
    }
    b.resize(b.size() - 10); // the second item is cut short
    writeBytes(path, b);
    const SiteList list = LoadSiteList(false);
    EXPECT_EQ(names(list), (std::vector<std::string>{"one"}));
    EXPECT_EQ(list.Limit(), 40);
    EXPECT_EQ(ReadSiteListFile(path).state, SiteListFileReading::Damaged);
    EXPECT_EQ(ReadSiteListFile(path).unreadItems, 39);
}

TEST_F(SiteListFile, FieldsWithoutTheirZeroAreCutToFiftyCharacters) {
    Bytes b = header(50, 1, 5, 5);
    Bytes i = item(SiteRecord("", "", 7));
    // Fills 153 bytes from offset 2, which covers the name, address and reserved text including
    // their closing zeros. It stops at offset 155, where the port begins, so port 7 survives.
    std::fill(i.begin() + 2, i.begin() + 2 + 3 * 51, std::uint8_t('N'));
    b.insert(b.end(), i.begin(), i.end());
    writeBytes(path, b);
    const SiteList list = LoadSiteList(false);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0).Name(), std::string(50, 'N'));
    EXPECT_EQ(list.At(0).Address(), std::string(50, 'N'));
    EXPECT_EQ(list.At(0).Reserved(), std::string(50, 'N'));
    EXPECT_EQ(list.At(0).Port(), 7);
    // Written back, every field has its zero again.
    const Bytes again = EncodeSiteList(list);
    // Offset 50 is the last byte of a 51-byte field, behind the 50 characters that were kept.
    EXPECT_EQ(again[8 + 2 + 50], 0);
    EXPECT_EQ(again[8 + 53 + 50], 0);
}

TEST_F(SiteListFile, ReservedFieldsAndStoredCapacityTravelWithTheList) {
    // A negative port is not a usable one, but it must come through loading and saving unchanged.
    SiteRecord site("s", "h", -5);
    site.SetReserved("kept");
    site.SetReservedNumber(0x12345678);
    Bytes b = header(50, 1, 7, 3);
    const Bytes i = item(site);
    b.insert(b.end(), i.begin(), i.end());
    writeBytes(path, b);

    SiteList list = LoadSiteList(false);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0), site);
    // Equal bytes include the header, so the stored limit of 7 and step of 3 are written back
    // instead of the defaults of 5.
    EXPECT_EQ(EncodeSiteList(list), b);
    // Growth follows the stored step.
    for (int n = 0; n < 7; ++n) {
        list.Insert(SiteRecord("more", "h", 23));
    }
    // One loaded site and seven more make eight, beyond the limit of 7, so the limit grows by the
    // stored step of 3 to 10.
    EXPECT_EQ(list.Limit(), 10);
}

TEST_F(SiteListFile, DirectoriesComeFromTheSettingsAndResolveAgainstTheSettingsHome) {
    platform::ProfileFile ini(TalmaIniPath());
    EXPECT_EQ(TalmaIniPath(), home + "/TALMA.INI");
    EXPECT_FALSE(UseSharedSiteList(ini));
    // Both default to ".", so both lists are one file beside TALMA.INI.
    EXPECT_EQ(SiteListPath(ini, false), home + "/direct.stm");
    EXPECT_EQ(SiteListPath(ini, true), home + "/direct.stm");

    struct Case {
        std::string value;
        std::string expected;
    };
    // A trailing slash or backslash is dropped before the file name is added, but "/" stays the
    // root. Relative values are taken from the settings home and an empty one means the home
    // itself. The last value is cut to 1024 characters.
    const Case cases[] = {
        {"lists", home + "/lists/direct.stm"},
        {"lists/", home + "/lists/direct.stm"},
        {"lists\\", home + "/lists/direct.stm"},
        {"/srv/shared", "/srv/shared/direct.stm"},
        {"/srv/shared/", "/srv/shared/direct.stm"},
        {"/", "/direct.stm"},
        {"", home + "/direct.stm"},
        {std::string(2000, 'd'), home + "/" + std::string(1024, 'd') + "/direct.stm"},
    };
    for (const auto& c : cases) {
        ini.writeString("Terminal", "SharedDirectory", c.value);
        EXPECT_EQ(SiteListPath(ini, true), c.expected) << c.value;
        // The private list has its own setting, so changing SharedDirectory must not move it.
        EXPECT_EQ(SiteListPath(ini, false), home + "/direct.stm");
    }
    ini.writeString("Terminal", "UseSharedDirectory", "1");
    EXPECT_TRUE(UseSharedSiteList(ini));
}

TEST_F(SiteListFile, PrivateAndSharedListsAreKeptApart) {
    platform::ProfileFile ini(TalmaIniPath());
    // Saving does not create folders, so the shared one has to exist first. Without the setting
    // below, both lists would be the same file.
    fs::create_directory(home + "/shared");
    ini.writeString("Terminal", "SharedDirectory", "shared");
    AddOrReplaceSite(false, SiteRecord("mine", "h", 23));
    AddOrReplaceSite(true, SiteRecord("ours", "h", 23));
    EXPECT_EQ(names(LoadSiteList(false)), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(names(LoadSiteList(true)), (std::vector<std::string>{"ours"}));
    EXPECT_TRUE(fs::exists(home + "/shared/direct.stm"));
}

TEST(SiteRecordTest, TextsAreCutToFiftyCharactersAndAssignCopiesEverything) {
    // The explicit length of 3 carries the zero byte into the string; without it the constructor
    // would stop at "x" and the cut at the embedded zero would go untested.
    SiteRecord a(std::string(80, 'a'), std::string("x\0y", 3), 23);
    EXPECT_EQ(a.Name(), std::string(50, 'a'));
    EXPECT_EQ(a.Address(), "x");
    a.SetReserved("r");
    a.SetReservedNumber(4);
    SiteRecord b;
    // A default-constructed record has port 0, while NewUserSite starts at the telnet port 23.
    EXPECT_EQ(b.Port(), 0);
    EXPECT_EQ(NewUserSite().Port(), 23);
    b.Assign(a);
    EXPECT_EQ(b, a);
}

} // namespace
} // namespace talma
