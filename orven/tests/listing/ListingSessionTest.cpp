// Host type detection, the listing cache and the remote commands over real
// loopback connections: a scripted server for exact exchanges and vsftpd
// end to end.

#include "ListingSessionFixture.h"
#include "support/Exchange.h"

#include "control/ControlHooks.h"
#include "control/Logon.h"
#include "listing/HostTypes.h"
#include "listing/ListingCache.h"
#include "listing/RemoteCommands.h"
#include "listing/RemoteListing.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "profiles/SessionProfile.h"
#include "transfer/FileActions.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace orven::test {
namespace {

using peers::ScriptedPeer;

// Adds nothing to the fixture, so the tests get its clean state from SetUp. SetUp runs once per
// test and not once per table row, which is why the tests that loop over cases set flags, host
// type or cache again themselves.
class ListingSessionTest : public ListingSessionFixture {};

// True for whatever kind of entry stat finds, directories included; a stat that fails for another
// reason also counts as a missing file.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Each row gets its own connection with a script of at most one SYST and one HELP. After the run
// the host type, the logged line, the command flags and the return value are compared with the
// row.
TEST_F(ListingSessionTest, DetectionAsTable) {
    // Names MKD, RMD, RNFR and DELE, so it turns on all four pane commands. The table keeps a
    // pointer from c_str(), so this string has to outlive the cases.
    const std::string vsHelp = "214-The following commands are recognized.\r\n"
                               " ABOR CWD DELE LIST MKD\r\n"
                               " RMD RNFR RNTO XMKD\r\n"
                               "214 Help OK.\r\n";
    // The pane commands the server is found to allow.
    struct Commands {
        // The four permissions start at 0 and have to be earned by HELP or by the host type, while
        // CDUP starts at 1 and is taken away from a host that lacks it, as in the KA9Q row.
        int mkdir = 0, rmdir = 0, rename = 0, del = 0, cdup = 1;
    };
    // The rows use designated initializers, which must follow the order of declaration here; a
    // field that a row leaves out takes its default.
    struct Case {
        const char* label;
        // 6000 leaves the choice to detection. Any other preset in the table is taken as given and
        // skips SYST, though HELP may still be sent.
        HostType preset = 6000;
        const char* greeting = nullptr; // passed to checkGreeting first
        const char* syst = nullptr;     // reply to SYST; none: SYST is not expected
        const char* help = nullptr;     // reply to HELP; none: HELP is not expected
        HostType type;                  // afterwards
        const char* log;                // a line that must be logged
        Commands commands;
        // detectHostType returns the full code of the HELP reply, so 214 normally and 502, 500 or
        // 421 on a refusal. It is 0 where the type needs no HELP.
        int result = 214;
    };
    const Case cases[] = {
        {.label = "MultiNet greeting: no SYST",
         .greeting = "220 vax MultiNet FTP Server Process V4.1",
         .help = "214 no commands\r\n",
         .type = host::VmsMultiNet,
         .log = "Host type (1): VMS MultiNet"},
        {.label = "UNIX in capitals",
         .syst = "215 UNIX Type: L8\r\n",
         .help = vsHelp.c_str(),
         .type = host::Unix,
         .log = "Host type (2): UNIX (standard)",
         .commands = {.mkdir = 1, .rmdir = 1, .rename = 1, .del = 1}},
        {.label = "VMS with MultiNet",
         .syst = "215 VMS MultiNet V4.1\r\n",
         .help = "214 x\r\n",
         .type = host::VmsMultiNet,
         .log = "Host type (2): VMS MultiNet"},
        {.label = "VMS without MultiNet",
         .syst = "215 VMS system\r\n",
         .help = "214 x\r\n",
         .type = host::VmsUcx,
         .log = "Host type (2): VMS UCX"},
        {.label = "Windows_NT in any case",
         .syst = "215 wINDOWS_nT\r\n",
         .help = "214 x\r\n",
         .type = host::MicrosoftNt,
         .log = "Host type (2): Microsoft NT"},
        {.label = "no SYST, PC FTP server HELP",
         .syst = "500 unknown\r\n",
         .help = "214-PC FTP server commands\r\n  DELE\r\n214 end\r\n",
         .type = host::WinQvtNet,
         .log = "Host type (3): WinQVT/Net",
         .commands = {.del = 1}},
        {.label = "unknown SYST, plain HELP: UNIX",
         .syst = "502 no\r\n",
         .help = "214 end\r\n",
         .type = host::Unix,
         .log = "Host type (I): Automatic detect"},
        {.label = "XMKD enables MkDir",
         .syst = "215 UNIX\r\n",
         .help = "214-Commands\r\n XMKD\r\n214 end\r\n",
         .type = host::Unix,
         .log = "Host type (2)",
         .commands = {.mkdir = 1}},
        // A refusal ends HELP at once (no wait for a 2yz line that never
        // comes), and names no commands; what follows is read as usual.
        {.label = "a refusal ends HELP",
         .preset = 6010,
         .help = "502 HELP not implemented.\r\n",
         .type = host::Unix,
         .log = "Host type (I): UNIX (standard)",
         .result = 502},
        {.label = "a refusal of several lines ends HELP",
         .preset = 6010,
         .help = "500-Unknown\r\n MKD\r\n500 command\r\n",
         .type = host::Unix,
         .log = "Host type (I): UNIX (standard)",
         .result = 500},
        {.label = "a temporary refusal ends HELP",
         .preset = 6010,
         .help = "421 Service not available.\r\n",
         .type = host::Unix,
         .log = "Host type (I): UNIX (standard)",
         .result = 421},
        {.label = "preset Sun Solaris sends nothing",
         .preset = 6020,
         .type = host::SunSolaris,
         .log = "Host type (I): Sun Solaris",
         .commands = {.mkdir = 1, .rmdir = 1, .rename = 1, .del = 1},
         .result = 0},
        {.label = "KA9Q: no HELP, no CDUP",
         .preset = 6005,
         .type = host::Ka9qNos,
         .log = "Host type (I): KA9Q/NOS",
         .commands = {.mkdir = 1, .rmdir = 1, .del = 1, .cdup = 0},
         .result = 0},
        {.label = "IBM VM: Delete and Rename whatever HELP says",
         .preset = 6004,
         .help = "214 x\r\n",
         .type = host::IbmVm,
         .log = "Host type (I): IBM VM",
         .commands = {.rename = 1, .del = 1}},
        {.label = "NCSA then MACB",
         .preset = 6006,
         .help = "214 MACB\r\n",
         .type = host::MacNcsa,
         .log = "Host type (4): MAC NCSA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this a line logged for an earlier row could satisfy the search for c.log.
        ui.log.clear();
        remoteCommandFlags().reset();
        // Detection writes its finding back to the profile, so the preset has to be stored again
        // for each row.
        currentProfile().hostType = c.preset;
        Exchange peer(conn);
        if (c.syst) {
            peer.server().expectLine("SYST").send(c.syst);
        }
        if (c.help) {
            peer.server().expectLine("HELP").send(c.help);
        }
        ASSERT_NE(peer.connect(), -1) << ui.joined();
        if (c.greeting) {
            // The greeting is handed to the hook directly. It must come before detection, because
            // a type found here is what makes SYST unnecessary.
            controlHooks().checkGreeting(conn, c.greeting);
        }
        EXPECT_EQ(detectHostType(conn), c.result);
        EXPECT_TRUE(peer.close());
        EXPECT_EQ(currentProfile().hostType, c.type);
        EXPECT_TRUE(ui.mentions(c.log)) << ui.joined();
        const RemoteCommandFlags& f = remoteCommandFlags();
        // Compared as one vector so that a mismatch prints all five flags together.
        EXPECT_EQ((std::vector<int>{f.mkdirAllowed, f.rmdirAllowed, f.renameAllowed,
                                    f.deleteAllowed, f.useCdup}),
                  (std::vector<int>{c.commands.mkdir, c.commands.rmdir, c.commands.rename,
                                    c.commands.del, c.commands.cdup}));
        // Detection counts as finished even after a refused HELP or when nothing was sent, so it
        // isn't repeated.
        EXPECT_EQ(f.typeDetected, 1);
        // Applies to Sun Solaris and KA9Q: their flags come from the type alone, so not one byte
        // may have reached the server.
        if (!c.syst && !c.help) {
            EXPECT_EQ(peer.server().received(), "");
        }
    }
}

// An RSX reply to SYST needs two calls. The first stores the type and returns 2, the class of the
// 215 reply, without marking detection as done; the second starts from the stored type and returns
// the 214 of HELP.
TEST_F(ListingSessionTest, RsxSystRunsDetectionTwice) {
    currentProfile().hostType = 6000;
    Exchange peer(conn);
    peer.server()
        .expectLine("SYST")
        .send("215 RSX-11M V4.2\r\n")
        .expectLine("HELP")
        .send("214-x\r\n DELE\r\n214 end\r\n");
    ASSERT_NE(peer.connect(), -1) << ui.joined();
    EXPECT_EQ(detectHostType(conn), 2);
    EXPECT_EQ(currentProfile().hostType, host::Pdp11Rsx11m);
    EXPECT_EQ(remoteCommandFlags().deleteAllowed, 1);
    // Still 0 with no host type line logged, so the next call runs detection again.
    EXPECT_EQ(remoteCommandFlags().typeDetected, 0);
    EXPECT_FALSE(ui.mentions("Host type"));
    EXPECT_EQ(detectHostType(conn), 214);
    EXPECT_TRUE(ui.mentions("Host type (I): PDP11 RSX11M"));
    EXPECT_EQ(remoteCommandFlags().typeDetected, 1);
    EXPECT_TRUE(peer.close());
}

// changeRemoteDir returns the first digit of the last reply, so "250 ok" gives 2 and "450 busy"
// gives 4. An empty name gives 2 without any exchange.
TEST_F(ListingSessionTest, ChangeRemoteDirVariants) {
    struct Case {
        const char* label;
        HostType type;
        bool useCdup;
        const char* dir;
        // The commands in the order they must arrive. Replies are written without the line end,
        // which the loop adds.
        std::vector<std::pair<std::string, std::string>> exchange; // line sent, reply
        int result;
    };
    // The fallback depends on the reply code. In the third row CDUP gets 502, so CWD .. is tried;
    // that gets 500, so XCWD .. follows and its 250 gives 2. A 550 to a plain CWD stops at once
    // with 5, as another spelling of the command wouldn't help. On VMS UCX "sub" is first sent as
    // [.sub]: a 450 ends the attempt, a 550 moves on to CWD sub.
    const std::vector<Case> cases = {
        {"empty name sends nothing", 6010, true, "", {}, 2},
        {"CDUP for ..", 6010, true, "..", {{"CDUP", "250 ok"}}, 2},
        {"refused CDUP falls back to CWD ..",
         6010,
         true,
         "..",
         {{"CDUP", "502 no"}, {"CWD ..", "500 what"}, {"XCWD ..", "250 ok"}},
         2},
        {"no CDUP when the host lacks it", 6010, false, "..", {{"CWD ..", "250 ok"}}, 2},
        {"VMS UCX tries the relative form first and returns class 4",
         6012,
         true,
         "sub",
         {{"CWD [.sub]", "450 busy"}},
         4},
        {"VMS UCX after a 5xx goes on with CWD",
         6012,
         true,
         "sub",
         {{"CWD [.sub]", "550 no"}, {"CWD sub", "250 ok"}},
         2},
        {"550 gets no XCWD", 6010, true, "x", {{"CWD x", "550 no such"}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        currentProfile().hostType = c.type;
        // Detection doesn't run in this test, so the flag it would have set is given by the row.
        remoteCommandFlags().useCdup = c.useCdup;
        Exchange peer(conn);
        for (const auto& [line, reply] : c.exchange) {
            peer.server().expectLine(line).send(reply + "\r\n");
        }
        ASSERT_NE(peer.connect(), -1) << ui.joined();
        EXPECT_EQ(changeRemoteDir(conn, c.dir), c.result);
        EXPECT_TRUE(peer.close());
    }
}

// A 332 reply to CWD makes changeRemoteDir ask for a password and send it with ACCT; the reply to
// ACCT then decides the result. The script holds no ACCT for "locked", where the prompt is
// cancelled.
TEST_F(ListingSessionTest, DirectoryPasswordGoesOutAsAcct) {
    currentProfile().hostType = 6010;
    Exchange peer(conn);
    peer.server()
        .expectLine("CWD secret")
        .send("332 need account\r\n")
        .expectLine("ACCT s3cret")
        .send("230 ok\r\n")
        .expectLine("CWD locked")
        .send("332 need account\r\n");
    ASSERT_NE(peer.connect(), -1) << ui.joined();
    // The two answers serve a single directory change: the empty one is not sent as a password but
    // brings up the same prompt again, hence two prompts below.
    ui.answers = {std::string(), std::string("s3cret")}; // an empty answer asks again
    EXPECT_EQ(changeRemoteDir(conn, "secret"), 2);
    EXPECT_EQ(ui.promptTexts(),
              (std::vector<std::string>{"Password required:", "Password required:"}));
    EXPECT_EQ(ui.promptHelps(), (std::vector<unsigned>{80, 80}));
    // No password may be left in the shared input text once the exchange is over.
    EXPECT_EQ(inputText, "");
    // With no ACCT sent, the result is the class of the 332 reply itself.
    ui.answers = {std::nullopt}; // cancelled: no ACCT, the 3 stays
    EXPECT_EQ(changeRemoteDir(conn, "locked"), 3);
    EXPECT_TRUE(peer.close());
}

// The spelling decides the route. Lower-case "list -la" goes out as a plain command on the control
// connection, with no PASV before it, and its 500 gives 5. "LIST -la" opens a data connection and
// stores what arrives in the listing file.
TEST_F(ListingSessionTest, QuoteSendsListingsToTheListingFile) {
    ScriptedPeer data;
    data.accept().send("a\r\nb\r\n").close();
    // The data peer is started before the script is written, because the PASV reply has to contain
    // its port.
    data.start();
    Exchange peer(conn);
    // The run step waits for the data peer before 226 is sent, so the end of the transfer is not
    // announced while data is still on its way.
    peer.server()
        .expectLine("list -la")
        .send("500 unknown\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()) + "\r\n")
        .expectLine("LIST -la")
        .send("150 here\r\n")
        .run([&](int) { data.finish(); }) // the listing is through first
        .send("226 done\r\n");
    currentProfile().passiveMode = true;
    ASSERT_NE(peer.connect(), -1) << ui.joined();
    // Records ASCII as the type in force, so that no TYPE command goes out; the script has none.
    conn.setLastTypeSent('A');
    listingTempFile() = path("listing");
    EXPECT_EQ(quoteCommand(conn, "list -la"), 5);
    EXPECT_EQ(quoteCommand(conn, "LIST -la"), 2) << ui.joined();
    EXPECT_EQ(readFile("listing"), "a\r\nb\r\n"); // ASCII keeps the line ends here
    EXPECT_TRUE(view.opened.empty());             // no status dialog for a listing
    EXPECT_EQ(sessionOptions().hash, 1);
    EXPECT_TRUE(peer.close());
    // The script has already waited for this peer; asking again here brings its outcome into the
    // test.
    EXPECT_TRUE(data.finish()) << data.error();
}

// Feeds stored listings straight to the parser, so no server is involved. The tests build on one
// another: the lists left by one parse are what the next one must replace or, for RSX, extend.
TEST_F(ListingSessionTest, ParseListingFileKeepsRsxDirectoriesAndReparses) {
    // The leading d sorts "pub" into the directories. The name runs to the end of the line, so "a
    // b.txt" keeps its blank.
    writeFile("unix", "drwxr-xr-x 2 u g 4096 Jan 10 12:34 pub\r\n"
                      "-rw-r--r-- 1 u g 12 Jan 10 12:34 a b.txt\r\n");
    currentProfile().hostType = host::Unix;
    ASSERT_TRUE(parseListingFile(conn, path("unix")));
    // ".." is not in the file; the parser puts it first.
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{"..", "pub"}));
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"a b.txt"}));

    // A file that can't be opened still clears the earlier result: "pub" and "a b.txt" are gone
    // and just ".." remains, so an old listing can't pass for the new one.
    EXPECT_FALSE(parseListingFile(conn, path("missing")));
    EXPECT_TRUE(ui.mentions("couldn't open " + path("missing") + " for read."));
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{".."}));
    EXPECT_TRUE(remoteLists().files.empty());

    // RSX: only added to, never "..", each directory once.
    currentProfile().hostType = host::Pdp11Rsx11m;
    // Stands for a directory known from before. 001002.DIR;1 becomes [001,002], which is already
    // listed, and 003004.DIR;1 becomes [003,004], which is added. Files keep their version number,
    // as in F.TXT;2.
    remoteLists().directories = {"[001,002]"};
    writeFile("rsx", "001002.DIR;1 x\r\n003004.DIR;1 x\r\nF.TXT;2 x\r\n");
    ASSERT_TRUE(parseListingFile(conn, path("rsx")));
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{"[001,002]", "[003,004]"}));
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"F.TXT;2"}));

    // Another host type sorts the stored listing out again.
    writeFile("nt", "01-10-24  12:34PM       <DIR>          Program Files\r\n"
                    "01-10-24  12:34PM                 1234 my notes.txt\r\n");
    listingTempFile() = path("nt");
    // There is no connection behind this: the state is set by hand for the two reparses and taken
    // back at the end of the test.
    conn.setState(SessionState::Connected, true);
    currentProfile().hostType = host::Unix;
    reparseRemoteListing(conn);
    // The UNIX setting also reads these lines with the date first, so the name comes from the end
    // of the line.
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"my notes.txt"}));
    // Reads the first word as the name, so the line with <DIR> yields the directory "01-10-24"
    // instead of "Program Files". The different result shows that the stored file was really
    // parsed again.
    currentProfile().hostType = host::NcsaCutcp; // name first: a different reading
    reparseRemoteListing(conn);
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{"..", "01-10-24"}));
    conn.setState(SessionState::Connected, false);
}

// Uses a cache of its own and no session. The counts below depend on the calls made before them,
// so a lookup added in the middle shifts the later numbers.
TEST(ListingCache, LookUpRegisterAndDropTheOldest) {
    ListingCache cache;
    std::string file;
    // A new name is registered by the lookup itself: the caller gets kNotCached and the path of a
    // file that already exists and can be filled.
    EXPECT_EQ(cache.lookUpOrRegister("/pub", file), kNotCached);
    // Copied because the next lookup overwrites the variable.
    const std::string first = file;
    EXPECT_TRUE(fileExists(first));
    // A hit returns the position of the entry, here 0, and upper and lower case are not told
    // apart.
    EXPECT_EQ(cache.lookUpOrRegister("/PUB", file), 0);
    EXPECT_EQ(file, first);
    // This name is not matched even against itself, since two unreadable replies may mean
    // different directories. Both calls add an entry, which makes 3 with /pub.
    EXPECT_EQ(cache.lookUpOrRegister(kUndecipherable, file), kNotCached);
    EXPECT_EQ(cache.lookUpOrRegister(kUndecipherable, file), kNotCached);
    EXPECT_EQ(cache.size(), 3u);
    // 16 more names, 3 to 18, bring the 3 entries to the limit of 19 without dropping one.
    for (int i = 3; i < 19; ++i) {
        cache.lookUpOrRegister("/d" + std::to_string(i), file);
    }
    EXPECT_EQ(cache.size(), 19u);
    EXPECT_TRUE(fileExists(first));
    // The entry beyond the limit pushes out the oldest, /pub, and deletes its file. The front is
    // then the first of the two undecipherable entries.
    cache.lookUpOrRegister("/twentieth", file);
    EXPECT_EQ(cache.size(), 19u);
    EXPECT_FALSE(fileExists(first));
    EXPECT_EQ(cache.names().front(), kUndecipherable);
    EXPECT_EQ(cache.names().back(), "/twentieth");
    const std::string last = file;
    // Clearing removes the files on disk along with the entries.
    cache.clear();
    EXPECT_FALSE(fileExists(last));
    EXPECT_EQ(cache.size(), 0u);
}

// Logs on to a real vsftpd before each test, with a file and a folder whose names contain blanks
// in /pub. The host type is left alone, so the first listing has to detect it.
class ListingVsftpdTest : public ListingSessionTest {
protected:
    void SetUp() override {
        ListingSessionTest::SetUp();
        if (!server.start()) {
            // A server that is installed but doesn't start is a failure; one that isn't there
            // skips the test. Both macros return from SetUp, and the test body then doesn't run.
            if (server.available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
        currentProfile().passiveMode = true;
        // The cast keeps the 16 bits of the port in a signed field, so a port above 32767 turns
        // negative: 40000 is stored as -25536.
        currentProfile().port = static_cast<std::int16_t>(server.port());
        currentProfile().userId = "anonymous";
        currentProfile().password = "tester@example.org";
        // 0 means that no TYPE has gone out yet, so the first transfer doesn't rely on one.
        conn.setLastTypeSent(0);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the logon.
        std::ofstream(server.anonRoot() + "/pub/my notes.txt") << "notes\n";
        std::filesystem::create_directory(server.anonRoot() + "/pub/sub dir");
        conn.setControlSocket(doLogon(conn, currentProfile()));
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();
        conn.setState(SessionState::Connected, true);
    }
    // As a member it is destroyed after TearDown, so the server is still there while the session
    // is closed.
    peers::VsftpdServer server;
};

// Follows one session from the first listing to its end. The counts of logged commands are totals
// since the start, so a step that sends another LIST changes all the later ones.
TEST_F(ListingVsftpdTest, ListCacheRefreshAndCommands) {
    ASSERT_EQ(currentProfile().hostType, 6000);
    // The first listing runs detection on its own, which replaces 6000 by UNIX and sets the
    // command flags.
    listRemoteDirectory(conn);
    EXPECT_EQ(currentProfile().hostType, host::Unix);
    const RemoteCommandFlags& f = remoteCommandFlags();
    // A sum of 4 means that all four flags are 1.
    EXPECT_EQ(f.mkdirAllowed + f.rmdirAllowed + f.renameAllowed + f.deleteAllowed, 4);
    EXPECT_EQ(remoteLists().directory, "/");
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{"..", "pub", "upload"}));

    ASSERT_EQ(changeRemoteDir(conn, "pub"), 2);
    listRemoteDirectory(conn);
    EXPECT_EQ(remoteLists().directory, "/pub");
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{"..", "sub dir"}));
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"my notes.txt"}));
    // Kept to show later that the cache and the refresh use this same file.
    const std::string pubFile = listingTempFile();
    EXPECT_EQ(ui.mentionCount("LIST"), 2);

    // Back and again: the second listing of each comes from the cache.
    ASSERT_EQ(changeRemoteDir(conn, ".."), 2);
    listRemoteDirectory(conn);
    ASSERT_EQ(changeRemoteDir(conn, "pub"), 2);
    listRemoteDirectory(conn);
    EXPECT_EQ(ui.mentionCount("LIST"), 2);
    // The number is the position in the cache: "/" was listed first and has 0, "/pub" has 1.
    EXPECT_TRUE(ui.mentions("[1] using cache " + pubFile)) << ui.joined();
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"my notes.txt"}));
    EXPECT_EQ(ui.mentionCount("SYST"), 1); // detection once per connection
    EXPECT_EQ(ui.mentionCount("MLSD"), 0); // this server has no machine listings
    EXPECT_FALSE(serverListsByMlsd(conn));

    // Refresh lists again into the same file and sees the change.
    std::ofstream(server.anonRoot() + "/pub/new.txt") << "x";
    // Bypasses the cache, which would still show the folder without new.txt, but keeps the entry
    // and its file.
    refreshRemoteDirectory(conn);
    EXPECT_EQ(ui.mentionCount("LIST"), 3);
    EXPECT_EQ(listingTempFile(), pubFile);
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"my notes.txt", "new.txt"}));

    // Directories and files in the writable folder.
    const Socket ctrl = conn.ctrlSocket();
    ASSERT_EQ(changeRemoteDir(conn, "/upload"), 2);
    EXPECT_EQ(makeRemoteDir(conn, "made dir"), 2);
    // The reply class alone would not show that the blank in the name survived, so the result is
    // also looked up on disk.
    EXPECT_TRUE(std::filesystem::is_directory(server.uploadDir() + "/made dir"));
    EXPECT_EQ(removeRemoteDir(conn, "made dir"), 2);
    EXPECT_FALSE(std::filesystem::exists(server.uploadDir() + "/made dir"));
    EXPECT_EQ(removeRemoteDir(conn, "missing"), 5);
    std::ofstream(server.uploadDir() + "/old name.txt") << "x";
    // RNFR is answered with an intermediate 3 and RNTO has to follow directly on the same
    // connection for the rename to happen.
    EXPECT_EQ(conn.commandOn(ctrl, "RNFR %s", "old name.txt"), 3);
    EXPECT_EQ(conn.commandOn(ctrl, "RNTO %s", "new name.txt"), 2);
    EXPECT_TRUE(std::filesystem::exists(server.uploadDir() + "/new name.txt"));
    deleteRemoteFile(conn, "new name.txt");
    EXPECT_FALSE(std::filesystem::exists(server.uploadDir() + "/new name.txt"));
    EXPECT_EQ(printRemoteDir(conn), 2);
    // The reply of the last command stays readable in replyLine, with the directory in quotes.
    EXPECT_NE(std::string(conn.replyLine()).find("\"/upload\""), std::string::npos);

    // The cache names feed the directory prompt; closing empties everything.
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"/", "/pub"}));
    // Called directly to run the clean-up of a closed connection: cached files are deleted and the
    // flags return to their defaults, which for CDUP is 1.
    controlHooks().connectionClosed(conn);
    EXPECT_FALSE(fileExists(pubFile));
    EXPECT_EQ(listingCache().size(), 0u);
    EXPECT_EQ(remoteCommandFlags().mkdirAllowed, 0);
    EXPECT_EQ(remoteCommandFlags().useCdup, 1);
    conn.setState(SessionState::Connected, false);
    // Without a connection the lists are emptied completely, not even ".." is kept, and nothing is
    // asked of the server.
    listRemoteDirectory(conn);
    EXPECT_TRUE(remoteLists().directories.empty());
    EXPECT_EQ(remoteLists().directory, "");
}

// The first listing is refused on the control connection, the second has a PWD reply without a
// quoted path. Neither may leave old entries behind or stop the following one.
TEST_F(ListingSessionTest, FailedListAndUndecipherablePwd) {
    // Marks detection as done, so that no SYST or HELP is sent; the script begins with PWD.
    remoteCommandFlags().typeDetected = 1;
    currentProfile().hostType = host::Unix;
    currentProfile().passiveMode = true;
    conn.setLastTypeSent(0);
    ScriptedPeer data1, data2;
    // Accepts the connection but sends nothing, so the failure can come only from the 550 on the
    // control connection.
    data1.accept().hold();
    data2.accept().send("-rw-r--r-- 1 u g 1 Jan 10 12:34 f\r\n").close();
    data1.start();
    data2.start();
    Exchange peer(conn);
    peer.server()
        .expectLine("PWD")
        .send("257 \"/x\" is current\r\n")
        .expectLine("PASV")
        .send(pasvReply(data1.port()) + "\r\n")
        .expectLine("LIST")
        .send("550 no\r\n")
        .expectLine("PWD")
        .send("257 no quotes here\r\n")
        .expectLine("PASV")
        .send(pasvReply(data2.port()) + "\r\n")
        .expectLine("LIST")
        .send("150 here\r\n")
        .run([&](int) { data2.finish(); })
        .send("226 done\r\n");
    ASSERT_NE(peer.connect(), -1) << ui.joined();
    conn.setLastTypeSent('A');
    listRemoteDirectory(conn);
    EXPECT_EQ(remoteLists().directory, "/x");
    // A failed LIST still offers the way up, but no files.
    EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{".."}));
    EXPECT_TRUE(remoteLists().files.empty());
    EXPECT_TRUE(ui.mentions("DoDirList returned 0")) << ui.joined();
    listRemoteDirectory(conn);
    // With no path to read, a fixed name takes its place and the directory is listed all the same.
    EXPECT_EQ(remoteLists().directory, "undecipherable");
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"f"}));
    EXPECT_EQ(listingCache().names(), (std::vector<std::string>{"/x", "undecipherable"}));
    EXPECT_TRUE(peer.close());
}

// pyftpdlib offers MLSD and UTF8: a folder of awkward names lists through
// MLSD and downloads under the same names.
TEST_F(ListingSessionTest, PyftpdlibListsByMlsdAndDownloadsUnderTheSameNames) {
    peers::PyftpdlibServer server;
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    // Each name would suffer from a different shortcut: trimming blanks, splitting at every
    // semicolon, taking a name for a line of LIST output, or converting bytes that aren't UTF-8.
    const std::vector<std::string> names = {
        "my notes.txt",
        "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", // UTF-8 letters
        " leading blank.txt",
        "trailing blank ",
        "semi;colon.txt",
        "-rw-r--r-- 1 u g 5 Jan 10 12:34 x",
        "caf\xe9 in Latin-1.txt", // not UTF-8: its bytes go back as they came
    };
    // The content is "file " and one digit, 6 bytes, which the size check below relies on; it
    // holds for up to ten names. The digit also shows later which file a download came from.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::ofstream(server.home() + "/" + names[i], std::ios::binary) << "file " << i;
    }
    std::filesystem::create_directory(server.home() + "/sub dir");
    // The literal is split because "be" would otherwise be read as more hex digits of the escape.
    std::filesystem::create_directory(server.home() + "/\xc3\x9c"
                                                      "bersicht");
    SessionProfile& p = currentProfile();
    // MLSD is used only while the type is left to detection; a type set by hand would list with
    // LIST.
    p.hostType = host::AutomaticDetect;
    p.passiveMode = true;
    p.port = server.port();
    p.userId = server.userName();
    p.password = server.userPassword();
    conn.setControlSocket(doLogon(conn, p));
    ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();

    listRemoteDirectory(conn);
    EXPECT_TRUE(serverUsesUtf8(conn));
    EXPECT_TRUE(serverListsByMlsd(conn));
    // Sorted copies, since the order in which the server lists is not part of the test. Bytes
    // compare as unsigned, so the name starting with \xc3 comes last.
    std::vector<std::string> dirs = remoteLists().directories, files = remoteLists().files;
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"..", "sub dir",
                                              "\xc3\x9c"
                                              "bersicht"}));
    EXPECT_EQ(files, expected);
    for (const ListingEntry& e : remoteLists().fileDetails) {
        EXPECT_EQ(e.size, 6u) << e.name;
        EXPECT_TRUE(e.modified.has_value()) << e.name;
    }
    // Compares whole command lines, so "MLSD" here means the command without an argument.
    const std::vector<std::string> sent = server.commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "OPTS UTF8 ON"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "MLSD"), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "LIST"), sent.end());

    // The names go back exactly as they were listed; a change to any byte would ask the server for
    // a file it doesn't have.
    view.remoteSelection = remoteLists().files;
    receiveSelectedFiles(conn);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A leading "-" would look like an option to a program opened on the
        // file: that alone is changed in the local name.
        const std::string local = names[i][0] == '-' ? "_" + names[i].substr(1) : names[i];
        // Checks the content and not just that the file exists, so two names mixed up would show.
        EXPECT_EQ(readFile(local), "file " + std::to_string(i)) << names[i] << "\n" << ui.joined();
    }
    conn.closeControlSocket();
    conn.setState(SessionState::Connected, false);
}

// The exchange before a first listing on a server that offers machine
// listings, up to the listing command itself.
void scriptOfferedMlsd(ScriptedPeer& server) {
    // The FEAT reply offers MLST and UTF8, and the second is why OPTS follows. HELP names no
    // commands. The caller appends the PASV and listing steps, so this must come first in its
    // script.
    server.expectLine("FEAT")
        .send("211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;perm*;\r\n UTF8\r\n"
              "211 End\r\n")
        .expectLine("OPTS UTF8 ON")
        .send("200 OK\r\n")
        .expectLine("PWD")
        .send("257 \"/pub\" is current\r\n")
        .expectLine("SYST")
        .send("215 UNIX Type: L8\r\n")
        .expectLine("HELP")
        .send("214 x\r\n");
}

// One connection goes through four readings: a fresh MLSD, the cache, a reparse under another
// type, and a refresh that lists with LIST. The first three must give identical lists.
TEST_F(ListingSessionTest, MachineListingWhenOfferedAndTheTypeIsDetected) {
    currentProfile().hostType = host::AutomaticDetect;
    currentProfile().passiveMode = true;
    // The entry for the directory itself is left out and ".." appears once. One blank ends the
    // facts and the rest is the name, so two blanks before "lead; semi" leave one in the name, and
    // its semicolon is kept. The link is sorted in with the directories.
    const std::string facts =
        "type=cdir;modify=20240101000000; /pub\r\n"
        "type=pdir; ..\r\n"
        "type=dir;modify=20240101000000; sub dir\r\n"
        "type=OS.unix=slink:/x; link\r\n"
        "type=file;size=12;modify=20240310153000;unix.mode=0644;  lead; semi\r\n"
        "type=file;size=5; \xc3\xa9t\xc3\xa9.txt\r\n"
        "type=file;size=5; -rw-r--r-- 1 u g 5 Jan 10 12:34 x\r\n";
    ScriptedPeer data1, data2;
    data1.accept().send(facts).close();
    data2.accept().send("-rw-r--r-- 1 u g 1 Jan 10 12:34 listed\r\n").close();
    data1.start();
    data2.start();
    Exchange peer(conn);
    scriptOfferedMlsd(peer.server());
    peer.server()
        .expectLine("PASV")
        .send(pasvReply(data1.port()) + "\r\n")
        .expectLine("MLSD")
        .send("150 here\r\n")
        .run([&](int) { data1.finish(); })
        .send("226 done\r\n")
        .expectLine("PWD") // the second listing comes from the cache
        .send("257 \"/pub\" is current\r\n")
        .expectLine("PWD") // a type chosen by hand lists with LIST
        .send("257 \"/pub\" is current\r\n")
        .expectLine("PASV")
        .send(pasvReply(data2.port()) + "\r\n")
        .expectLine("LIST")
        .send("150 here\r\n")
        .run([&](int) { data2.finish(); })
        .send("226 done\r\n");
    ASSERT_NE(peer.connect(), -1) << ui.joined();
    // The script has no logon, so the hook that follows one is called by hand.
    controlHooks().logonCompleted(conn, currentProfile().hostType);
    conn.setLastTypeSent('A');
    // ASSERT inside a lambda leaves just the lambda. That is enough to protect the indexing below,
    // but the test itself goes on.
    const auto check = [&] {
        const RemoteLists& l = remoteLists();
        EXPECT_EQ(l.directories, (std::vector<std::string>{"..", "sub dir", "link"}));
        EXPECT_EQ(l.files, (std::vector<std::string>{" lead; semi", "\xc3\xa9t\xc3\xa9.txt",
                                                     "-rw-r--r-- 1 u g 5 Jan 10 12:34 x"}));
        ASSERT_EQ(l.fileDetails.size(), 3u);
        ASSERT_EQ(l.directoryDetails.size(), 3u);
        EXPECT_EQ(l.fileDetails[0].size, 12u);
        EXPECT_EQ(l.fileDetails[0].permissions, "0644");
        // The details run parallel to the names, so index 2 is "link". It keeps its kind although
        // it stands among the directories.
        EXPECT_EQ(l.directoryDetails[2].kind, ListingEntry::Kind::Link);
    };
    listRemoteDirectory(conn);
    check();
    EXPECT_TRUE(serverUsesUtf8(conn));
    EXPECT_TRUE(serverListsByMlsd(conn));
    // Sends PWD alone: the directory has to be known before the cache can be searched.
    listRemoteDirectory(conn);
    check();
    EXPECT_TRUE(ui.mentions("using cache")) << ui.joined();

    // Another type chosen: the stored facts still read as facts, and the
    // next listing is a LIST read by the type's rules.
    currentProfile().hostType = host::Unix;
    reparseRemoteListing(conn);
    check();
    // Goes past the cached facts to the server, and as the type is now set by hand, the command is
    // LIST.
    refreshRemoteDirectory(conn);
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"listed"}));
    EXPECT_TRUE(peer.close());
    EXPECT_TRUE(data1.finish()) << data1.error();
    EXPECT_TRUE(data2.finish()) << data2.error();
}

// Four reasons for ending up with LIST. The script is put together from the row, so the order of
// the steps below is the order in which the commands must arrive.
TEST_F(ListingSessionTest, ListStaysForMasksRefusalsAndHandSetTypes) {
    currentProfile().passiveMode = true;
    struct Case {
        const char* label;
        HostType type;
        bool offered = true; // the server answers FEAT with MLST
        const char* mask = "";
        // Null means that MLSD must not be tried in this row.
        const char* mlsdReply = nullptr; // MLSD is tried and refused with this
        const char* command;             // what lists in the end
    };
    const Case cases[] = {
        {.label = "a hand-set type sends no FEAT", .type = host::Unix, .command = "LIST"},
        {.label = "not offered", .type = 6000, .offered = false, .command = "LIST"},
        {.label = "a mask keeps LIST", .type = 6000, .mask = "*.txt", .command = "LIST *.txt"},
        {.label = "offered but refused",
         .type = 6000,
         .mlsdReply = "500 unknown command\r\n",
         .command = "LIST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        currentProfile().hostType = c.type;
        remoteCommandFlags().reset();
        // The rows list the same directories, so an entry from an earlier row would be served from
        // the cache and no LIST would go out.
        listingCache().clear();
        // A view that shows nothing and just supplies the mask, which the listing asks for through
        // this interface.
        struct Mask : ListingView {
            std::string mask;
            void showRemoteLists() override {}
            void showRemoteCommandFlags(const RemoteCommandFlags&) override {}
            std::string remoteFileMask() override { return mask; }
        } maskView;
        maskView.mask = c.mask;
        setListingView(&maskView);
        ScriptedPeer refused, data;
        refused.accept().hold();
        data.accept().send("-rw-r--r-- 1 u g 1 Jan 10 12:34 listed\r\n").close();
        data.start();
        // Started only for the row in which the client really connects to it.
        if (c.mlsdReply) {
            refused.start();
        }
        Exchange peer(conn);
        // When the type is detected and MLST offered, the shared opening fits. Otherwise FEAT and
        // SYST belong to detection alone, while PWD and HELP are sent for a type set by hand too.
        if (c.type == host::AutomaticDetect && c.offered) {
            scriptOfferedMlsd(peer.server());
        } else {
            if (c.type == host::AutomaticDetect) {
                peer.server().expectLine("FEAT").send("500 no\r\n");
            }
            peer.server().expectLine("PWD").send("257 \"/\"\r\n");
            if (c.type == host::AutomaticDetect) {
                peer.server().expectLine("SYST").send("215 UNIX\r\n");
            }
            peer.server().expectLine("HELP").send("214 x\r\n");
        }
        // The refused MLSD has used up its data connection, so LIST needs another PASV with
        // another port.
        if (c.mlsdReply) {
            peer.server()
                .expectLine("PASV")
                .send(pasvReply(refused.port()) + "\r\n")
                .expectLine("MLSD")
                .send(c.mlsdReply);
        }
        peer.server()
            .expectLine("PASV")
            .send(pasvReply(data.port()) + "\r\n")
            .expectLine(c.command)
            .send("150 here\r\n")
            .run([&](int) { data.finish(); })
            .send("226 done\r\n");
        ASSERT_NE(peer.connect(), -1) << ui.joined();
        controlHooks().logonCompleted(conn, c.type);
        conn.setLastTypeSent('A');
        listRemoteDirectory(conn);
        EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"listed"}));
        // Still offered for the listings without a mask.
        EXPECT_EQ(serverListsByMlsd(conn), *c.mask != 0);
        EXPECT_TRUE(peer.close());
        EXPECT_TRUE(data.finish()) << data.error();
        // maskView ends with this pass of the loop, so the pointer to it has to be withdrawn
        // first.
        setListingView(nullptr);
    }
}

// pyftpdlib takes the argument of LIST as a path and refuses "*.txt": the
// whole directory is listed and the mask applied here, directories kept;
// the next listing with a mask asks the server no more.
TEST_F(ListingSessionTest, RefusedMaskIsAppliedToTheWholeListing) {
    peers::PyftpdlibServer server;
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    // "*.txt" picks a.txt, d.txt and also B.TXT, since case is ignored. c.txt.gz shows that the
    // mask has to match the whole name.
    for (const char* name : {"a.txt", "B.TXT", "c.txt.gz", "notes", "d.txt"}) {
        std::ofstream(server.home() + "/" + name) << name;
    }
    std::filesystem::create_directory(server.home() + "/docs");
    struct Mask : ListingView {
        std::string mask = "*.txt";
        void showRemoteLists() override {}
        void showRemoteCommandFlags(const RemoteCommandFlags&) override {}
        std::string remoteFileMask() override { return mask; }
    } maskView;
    setListingView(&maskView);
    SessionProfile& p = currentProfile();
    p.hostType = host::AutomaticDetect;
    p.passiveMode = true;
    p.port = server.port();
    p.userId = server.userName();
    p.password = server.userPassword();
    conn.setControlSocket(doLogon(conn, p));
    ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();

    // Takes its argument by value, so the remote lists themselves keep their order.
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    listRemoteDirectory(conn);
    EXPECT_EQ(sorted(remoteLists().files), (std::vector<std::string>{"B.TXT", "a.txt", "d.txt"}))
        << ui.joined();
    // "docs" doesn't match the mask but stays, as otherwise the folder couldn't be entered while a
    // mask is set.
    EXPECT_EQ(sorted(remoteLists().directories), (std::vector<std::string>{"..", "docs"}));
    // The details are filtered with the names, otherwise the two lists would no longer line up.
    EXPECT_EQ(remoteLists().fileDetails.size(), 3u);
    // The refused LIST is an expected step here and must not be logged as a failed listing.
    EXPECT_FALSE(ui.mentions("DoDirList returned")) << ui.joined();

    // The ? stands for one character and the second dot is required, so c.txt.gz fits and a.txt
    // does not.
    maskView.mask = "?.txt.*";
    refreshRemoteDirectory(conn);
    EXPECT_EQ(remoteLists().files, (std::vector<std::string>{"c.txt.gz"}));
    const std::vector<std::string> sent = server.commands();
    // One attempt with the first mask and none with the second: the refusal is remembered for the
    // connection and not for a single mask.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "LIST *.txt"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "LIST ?.txt.*"), 0);
    setListingView(nullptr);
    conn.closeControlSocket();
    conn.setState(SessionState::Connected, false);
}

} // namespace
} // namespace orven::test
