// Downloads and uploads against a scripted server that offers SIZE, MDTM,
// MFMT and REST: the exact commands, in their order, for a resumed transfer,
// a refused REST, the cases that must not resume, and the question's answers.

#include "TransferTestSupport.h"
#include "support/Exchange.h"

#include "peers/ScriptedPeer.h"
#include "platform/core/LocalFiles.h"
#include "profiles/SessionProfile.h"
#include "transfer/FileActions.h"
#include "transfer/ResumeTransfers.h"
#include "transfer/Transfers.h"

#include <filesystem>

namespace orven::test {
namespace {

using peers::ScriptedPeer;

const char* const kFeatures = "211-Features:\r\n"
                              " MDTM\r\n"
                              " MFMT\r\n"
                              " REST STREAM\r\n"
                              " SIZE\r\n"
                              "211 End\r\n";

std::int64_t modifiedOf(const std::string& path) {
    platform::FileStatus st;
    return platform::fileStatus(path, st) ? st.modified : -1;
}

class ResumeExchangeTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        currentProfile().passiveMode = true;
        conn.setLastTypeSent('A');
    }
    // FEAT, TYPE I, SIZE and MDTM as a server offering them answers.
    static void facts(ScriptedPeer& ctrl, const std::string& name, const std::string& size,
                      const char* features = kFeatures) {
        ctrl.expectLine("FEAT")
            .send(features)
            .expectLine("TYPE I")
            .send("200 Switching to Binary mode.\r\n")
            .expectLine("SIZE " + name)
            .send("213 " + size + "\r\n");
    }
};

// The partial file of a download that broke off (or a shorter target) goes
// on from its end, or, when the server does not take REST, is fetched whole
// with the user told.
TEST_F(ResumeExchangeTest, DownloadResumesFromThePartialFileOrFetchesItWhole) {
    struct Case {
        const char* shorter; // the copy that holds "0123"
        const char* restReply;
        const char* sent; // by the server after its 150
        std::uint64_t expected;
        bool refused;
    };
    const Case cases[] = {
        {"f.bin.part", "350 Restart position accepted (4).", "456789", 6, false},
        {"f.bin.part", "502 Command not implemented.", "0123456789", 10, true},
        {"f.bin", "350 Restart position accepted (4).", "456789", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restReply);
        conn.reset();
        conn.setLastTypeSent('A');
        view = FakeView();
        ui.log.clear();
        std::filesystem::remove(path("f.bin"));
        if (std::string(c.shorter) != "f.bin") {
            writeFile("f.bin", "an old copy, longer than the partial one");
        }
        writeFile(c.shorter, "0123");
        Exchange ctrl(conn);
        ScriptedPeer data;
        data.accept().send(c.sent).close();
        facts(ctrl.server(), "f.bin", "10");
        ctrl.server()
            .expectLine("MDTM f.bin")
            .send("213 20240102030405\r\n")
            .expectLine("PASV")
            .send(pasvReply(data.port()))
            .expectLine("REST 4")
            .send(std::string(c.restReply) + "\r\n")
            .expectLine("RETR f.bin")
            .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
        data.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        view.resumeAnswers = {ResumeChoice::Resume};
        EXPECT_EQ(getOneFile(conn, "f.bin", 1, 1), 2) << ui.joined();
        EXPECT_TRUE(ctrl.close());
        EXPECT_TRUE(data.finish()) << data.error();

        ASSERT_EQ(view.questions.size(), 1u);
        EXPECT_FALSE(view.questions[0].upload);
        EXPECT_EQ(view.questions[0].localPath, c.shorter);
        EXPECT_EQ(view.questions[0].have, 4u);
        EXPECT_EQ(view.questions[0].whole, 10u);
        // The partial file by its name, the target by its time (written now,
        // after the server's 2024 time).
        EXPECT_TRUE(view.questions[0].beginning);
        EXPECT_TRUE(ui.boxes.empty()) << "the question stands for the Replace box";
        EXPECT_EQ(readFile("f.bin"), "0123456789");
        EXPECT_FALSE(std::filesystem::exists(path("f.bin.part")));
        EXPECT_FALSE(std::filesystem::exists(path("f.bin.part1")));
        EXPECT_EQ(modifiedOf(path("f.bin")), 1704164645);
        // The status bar runs towards what this transfer brings.
        EXPECT_EQ(view.expectedSizes, (std::vector<std::uint64_t>{c.expected}));
        EXPECT_EQ(ui.mentions("the server does not resume at byte 4: the whole file is fetched "
                              "again"),
                  c.refused)
            << ui.joined();
    }
}

// No REST for a text transfer, none onto a copy as long as the server's or
// longer, and none when the server gives no size: the old question is asked.
TEST_F(ResumeExchangeTest, CopiesThatAreNeverResumed) {
    struct Case {
        const char* name;
        char mode;
        const char* local;    // the target's contents
        const char* size;     // SIZE answer
        const char* features; // FEAT answer
    };
    const Case cases[] = {
        {"text.txt", 'A', "0123", "213 10", kFeatures},
        {"long.bin", 'I', "0123456789AB", "213 10", kFeatures},
        {"same.bin", 'I', "0123456789", "213 10", kFeatures},
        {"nosize.bin", 'I', "0123", "550 SIZE not allowed in ASCII mode.", kFeatures},
        {"nofeat.bin", 'I', "0123", nullptr, "500 Unknown command.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.reset();
        conn.setLastTypeSent(c.mode);
        view = FakeView();
        ui.boxes.clear();
        setTransferMode(c.mode);
        writeFile(c.name, c.local);
        Exchange ctrl(conn);
        ScriptedPeer data;
        data.accept().send("0123456789").close();
        ctrl.server().expectLine("FEAT").send(c.features);
        if (c.size) {
            ctrl.server()
                .expectLine(std::string("SIZE ") + c.name)
                .send(std::string(c.size) + "\r\n")
                .expectLine(std::string("MDTM ") + c.name)
                .send("550 No time.\r\n");
        }
        ctrl.server()
            .expectLine("PASV")
            .send(pasvReply(data.port()))
            .expectLine(std::string("RETR ") + c.name)
            .send("150 Opening data connection.\r\n226 Transfer complete.\r\n");
        data.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        ui.boxAnswers = {IDYES};
        EXPECT_EQ(getOneFile(conn, c.name, 1, 1), 2) << ui.joined();
        EXPECT_TRUE(ctrl.close());
        EXPECT_TRUE(data.finish()) << data.error();
        EXPECT_TRUE(view.questions.empty());
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(readFile(c.name), "0123456789");
    }
}

// Skip leaves the partial file and the target as they are; Overwrite fetches
// the whole file into the partial file that is there.
TEST_F(ResumeExchangeTest, SkipAndOverwrite) {
    writeFile("f.bin", "old");
    writeFile("f.bin.part", "0123");
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().send("0123456789").close();
    facts(ctrl.server(), "f.bin", "10");
    ctrl.server()
        .expectLine("MDTM f.bin")
        .send("213 20240102030405\r\n")
        // Overwrite: the facts are asked again, then the whole file.
        .expectLine("SIZE f.bin")
        .send("213 10\r\n")
        .expectLine("MDTM f.bin")
        .send("213 20240102030405\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR f.bin")
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    view.resumeAnswers = {ResumeChoice::Skip, ResumeChoice::Overwrite};
    EXPECT_EQ(getOneFile(conn, "f.bin", 1, 1), 2);
    EXPECT_EQ(readFile("f.bin"), "old");
    EXPECT_EQ(readFile("f.bin.part"), "0123");
    EXPECT_TRUE(ui.mentions("f.bin skipped: f.bin.part is kept")) << ui.joined();
    EXPECT_EQ(getOneFile(conn, "f.bin", 1, 1), 2) << ui.joined();
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();
    EXPECT_EQ(readFile("f.bin"), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(path("f.bin.part")));
    EXPECT_FALSE(std::filesystem::exists(path("f.bin.part1")));
}

// An upload goes on where the server's shorter copy ends: REST and STOR
// where FEAT lists REST STREAM, else APPE, and STOR of the whole file when
// APPE is refused; MFMT gives the server the local time afterwards.
TEST_F(ResumeExchangeTest, UploadResumesWithRestOrAppend) {
    const char* const noRest = "211-Features:\r\n SIZE\r\n MFMT\r\n211 End\r\n";
    struct Case {
        const char* name;
        const char* features;
        std::vector<std::pair<std::string, std::string>> steps; // line, reply
        std::string arrives;
    };
    const Case cases[] = {
        {"rest",
         kFeatures,
         {{"REST 4", "350 Restarting at 4.\r\n"}, {"STOR up.bin", "150 Ok to send data.\r\n"}},
         "456789"},
        {"append", noRest, {{"APPE up.bin", "150 Ok to send data.\r\n"}}, "456789"},
        {"append refused",
         noRest,
         {{"APPE up.bin", "502 Command not implemented.\r\n"},
          {"PASV", ""},
          {"STOR up.bin", "150 Ok to send data.\r\n"}},
         "0123456789"},
    };
    writeFile("up.bin", "0123456789");
    ASSERT_TRUE(platform::setFileModified(path("up.bin"), 1577934245));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.reset();
        conn.setLastTypeSent('A');
        view = FakeView();
        Exchange ctrl(conn);
        ScriptedPeer data;
        for (const auto& step : c.steps) {
            if (step.first == "PASV") {
                data.accept().readAll(); // the refused command's connection
            }
        }
        data.accept().readAll();
        facts(ctrl.server(), "up.bin", "4", c.features);
        const bool mdtm = std::string(c.features).find("MDTM") != std::string::npos;
        if (mdtm) {
            // Written at the local file's own time: a beginning of it.
            ctrl.server().expectLine("MDTM up.bin").send("213 20200102030405\r\n");
        }
        ctrl.server().expectLine("PASV").send(pasvReply(data.port()));
        for (const auto& [line, reply] : c.steps) {
            ctrl.server().expectLine(line).send(line == "PASV" ? pasvReply(data.port()) : reply);
        }
        ctrl.server()
            .run([&](int) { data.finish(); })
            .send("226 Transfer complete.\r\n")
            .expectLine("MFMT 20200102030405 up.bin")
            .send("213 Modify=20200102030405; up.bin\r\n");
        data.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        view.resumeAnswers = {ResumeChoice::Resume};
        EXPECT_EQ(putOneFile(conn, path("up.bin"), 1, 1), 2) << ui.joined();
        EXPECT_TRUE(ctrl.close());
        EXPECT_EQ(data.received(), c.arrives);
        ASSERT_EQ(view.questions.size(), 1u);
        EXPECT_TRUE(view.questions[0].upload);
        EXPECT_EQ(view.questions[0].have, 4u);
        EXPECT_EQ(view.questions[0].whole, 10u);
        EXPECT_EQ(view.questions[0].beginning, mdtm);
    }
}

// A shorter copy is not proof of a broken transfer: only a ".part", or a
// copy written after the other side's file last changed, is offered as a
// beginning (Resume first); any other gets Overwrite first.
TEST_F(ResumeExchangeTest, AShorterCopyIsABeginningOnlyByItsNameOrItsTime) {
    const char* const noTime = "211-Features:\r\n SIZE\r\n211 End\r\n";
    struct Case {
        const char* name;
        const char* shorter;
        bool serverTime;        // MDTM offered (server's time 2024-01-02)
        std::int64_t localTime; // of the shorter copy
        bool beginning;
    };
    const Case cases[] = {
        {"part", "f.bin.part", false, 1577934245, true},
        {"older copy", "f.bin", true, 1577934245, false}, // 2020: another file
        {"newer copy", "f.bin", true, 1767225600, true},  // 2026: written after
        {"copy, no time", "f.bin", false, 1767225600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.reset();
        conn.setLastTypeSent('A');
        view = FakeView();
        std::filesystem::remove(path("f.bin"));
        std::filesystem::remove(path("f.bin.part"));
        writeFile(c.shorter, "0123");
        ASSERT_TRUE(platform::setFileModified(path(c.shorter), c.localTime));
        Exchange ctrl(conn);
        facts(ctrl.server(), "f.bin", "10", c.serverTime ? kFeatures : noTime);
        if (c.serverTime) {
            ctrl.server().expectLine("MDTM f.bin").send("213 20240102030405\r\n");
        }
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        EXPECT_EQ(getOneFile(conn, "f.bin", 1, 1), 2) << ui.joined(); // skipped
        EXPECT_TRUE(ctrl.close());
        ASSERT_EQ(view.questions.size(), 1u);
        EXPECT_EQ(view.questions[0].beginning, c.beginning);
        EXPECT_EQ(readFile(c.shorter), "0123");
    }
}

// More bytes than SIZE said (after a REST: than it left to come) are no
// whole file: the old copy stays, the partial file keeps what it held (a
// resumed one is cut back) or what came.
TEST_F(ResumeExchangeTest, MoreThanAnnouncedIsAFailedTransfer) {
    struct Case {
        const char* name;
        bool resume;
        std::string sent;
        std::string partAfter;
    };
    const Case cases[] = {
        {"REST ignored", true, "0123456789", "0123"},
        {"twice the size", false, "01234567890123456789", "01234567890123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.reset();
        conn.setLastTypeSent('A');
        view = FakeView();
        std::filesystem::remove(path("f.bin.part"));
        writeFile("f.bin", "the old copy, kept");
        if (c.resume) {
            writeFile("f.bin.part", "0123");
        }
        Exchange ctrl(conn);
        ScriptedPeer data;
        data.accept().send(c.sent).close();
        facts(ctrl.server(), "f.bin", "10");
        ctrl.server()
            .expectLine("MDTM f.bin")
            .send("213 20240102030405\r\n")
            .expectLine("PASV")
            .send(pasvReply(data.port()));
        if (c.resume) {
            ctrl.server().expectLine("REST 4").send("350 Restart position accepted (4).\r\n");
        }
        ctrl.server()
            .expectLine("RETR f.bin")
            .send("150 Opening BINARY mode data connection for f.bin (10 bytes).\r\n"
                  "226 Transfer complete.\r\n");
        data.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        resumePolicy() = c.resume ? ResumePolicy::Resume : ResumePolicy::Overwrite;
        char mode = 'I';
        const DownloadPlan plan = planDownload(conn, "f.bin", "f.bin", mode);
        EXPECT_FALSE(runDownload(conn, plan, "f.bin", "f.bin", mode).complete()) << ui.joined();
        resumePolicy() = ResumePolicy::Ask;
        EXPECT_TRUE(ctrl.close());
        EXPECT_TRUE(data.finish()) << data.error();
        EXPECT_EQ(readFile("f.bin"), "the old copy, kept");
        EXPECT_EQ(readFile("f.bin.part"), c.partAfter);
        EXPECT_TRUE(ui.mentions("more than the")) << ui.joined();
    }
}

// -resume with a local copy as long as the server's file: nothing is
// fetched and the run succeeds, saying so.
TEST_F(ResumeExchangeTest, ResumingAWholeCopyFetchesNothing) {
    writeFile("f.bin", "0123456789");
    Exchange ctrl(conn);
    facts(ctrl.server(), "f.bin", "10");
    ctrl.server().expectLine("MDTM f.bin").send("213 20240102030405\r\n");
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    resumePolicy() = ResumePolicy::Resume;
    char mode = 'I';
    const DownloadPlan plan = planDownload(conn, "f.bin", "f.bin", mode);
    EXPECT_EQ(runDownload(conn, plan, "f.bin", "f.bin", mode).replyClass, 2) << ui.joined();
    resumePolicy() = ResumePolicy::Ask;
    EXPECT_TRUE(ctrl.close());
    EXPECT_EQ(readFile("f.bin"), "0123456789");
    EXPECT_TRUE(ui.mentions("f.bin is already complete (10 bytes): nothing to fetch"))
        << ui.joined();
}

// A hand-set host type keeps the plain exchange: no FEAT, SIZE, MDTM or
// MFMT around a download or an upload, unless the profile asks for the
// server's extensions (FEATURES=1).
TEST_F(ResumeExchangeTest, HandSetTypeSendsThePlainExchangeUnlessAsked) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        conn.reset();
        conn.setLastTypeSent('A');
        currentProfile().hostType = 6010; // UNIX (standard)
        currentProfile().useExtensions = asked;
        std::filesystem::remove(path("f.bin"));
        writeFile("up.bin", "0123456789");
        Exchange ctrl(conn);
        ScriptedPeer down, up;
        down.accept().send("0123456789").close();
        up.accept().readAll();
        if (asked) {
            facts(ctrl.server(), "f.bin", "10");
            ctrl.server().expectLine("MDTM f.bin").send("213 20240102030405\r\n");
        } else {
            ctrl.server().expectLine("TYPE I").send("200 Switching to Binary mode.\r\n");
        }
        ctrl.server()
            .expectLine("PASV")
            .send(pasvReply(down.port()))
            .expectLine("RETR f.bin")
            .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
        if (asked) {
            ctrl.server().expectLine("SIZE up.bin").send("550 No such file.\r\n");
        }
        ctrl.server()
            .expectLine("PASV")
            .send(pasvReply(up.port()))
            .expectLine("STOR up.bin")
            .send("150 Ok to send data.\r\n")
            .run([&](int) { up.finish(); })
            .send("226 Transfer complete.\r\n");
        if (asked) {
            ctrl.server().expectLine("MFMT " + std::string("20200102030405") + " up.bin");
            ctrl.server().send("213 Modify=20200102030405; up.bin\r\n");
        }
        ASSERT_TRUE(platform::setFileModified(path("up.bin"), 1577934245));
        down.start();
        up.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        EXPECT_EQ(getOneFile(conn, "f.bin", 1, 1), 2) << ui.joined();
        EXPECT_EQ(putOneFile(conn, path("up.bin"), 1, 1), 2) << ui.joined();
        EXPECT_TRUE(ctrl.close()) << ui.joined();
        EXPECT_TRUE(down.finish()) << down.error();
        EXPECT_EQ(readFile("f.bin"), "0123456789");
        EXPECT_EQ(up.received(), "0123456789");
        EXPECT_EQ(ui.mentions("FEAT"), asked) << ui.joined();
    }
    currentProfile().hostType = kHostTypeAuto;
    currentProfile().useExtensions = false;
}

// A new server session starts in its own default type: after a connection
// closed, a binary download says TYPE I again instead of trusting the last
// connection's (a binary file would otherwise come over in text mode).
TEST_F(ResumeExchangeTest, ABinaryDownloadAfterAReconnectSaysItsTypeAgain) {
    currentProfile().hostType = 6010; // hand-set: the plain exchange
    conn.setLastTypeSent('I');
    conn.close(FtpSession::Close::NoQuit);
    std::filesystem::remove(path("f.bin"));
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().send("0\r\n1\r\n").close();
    ctrl.server()
        .expectLine("TYPE I")
        .send("200 Switching to Binary mode.\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR f.bin")
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(getOneFile(conn, "f.bin", 1, 1), 2) << ui.joined();
    EXPECT_TRUE(ctrl.close()) << ui.joined();
    EXPECT_TRUE(data.finish()) << data.error();
    EXPECT_EQ(readFile("f.bin"), "0\r\n1\r\n");
    currentProfile().hostType = kHostTypeAuto;
}

// The unattended run asks nobody: -resume takes the partial file up, and
// without it the whole file comes again.
TEST_F(ResumeExchangeTest, UnattendedPolicyDecidesWithoutAQuestion) {
    for (const ResumePolicy policy : {ResumePolicy::Resume, ResumePolicy::Overwrite}) {
        const bool resume = policy == ResumePolicy::Resume;
        SCOPED_TRACE(resume);
        conn.reset();
        conn.setLastTypeSent('A');
        writeFile("f.bin.part", "0123");
        Exchange ctrl(conn);
        ScriptedPeer data;
        data.accept().send(resume ? "456789" : "0123456789").close();
        facts(ctrl.server(), "f.bin", "10");
        ctrl.server().expectLine("MDTM f.bin").send("213 20240102030405\r\n");
        ctrl.server().expectLine("PASV").send(pasvReply(data.port()));
        if (resume) {
            ctrl.server().expectLine("REST 4").send("350 Restarting at 4.\r\n");
        }
        ctrl.server()
            .expectLine("RETR f.bin")
            .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
        data.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        resumePolicy() = policy;
        char mode = 'I';
        const DownloadPlan plan = planDownload(conn, "f.bin", "f.bin", mode);
        EXPECT_EQ(runDownload(conn, plan, "f.bin", "f.bin", mode).replyClass, 2) << ui.joined();
        EXPECT_TRUE(ctrl.close());
        EXPECT_TRUE(data.finish()) << data.error();
        EXPECT_TRUE(view.questions.empty());
        EXPECT_EQ(readFile("f.bin"), "0123456789");
        EXPECT_FALSE(std::filesystem::exists(path("f.bin.part")));
    }
}

} // namespace
} // namespace orven::test
