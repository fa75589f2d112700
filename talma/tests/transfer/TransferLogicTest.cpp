// The pieces of in-session transfers that need no session: finding a ZMODEM
// start in the host's output, reading the programs' progress lines, and the
// command lines the protocols run, and where an XMODEM or YMODEM upload ends.

#include "transfer/ReceiverEnd.h"
#include "transfer/SenderEnd.h"
#include "transfer/TransferPrograms.h"
#include "transfer/TransferProgress.h"
#include "transfer/ZmodemDetector.h"
#include "transfer/ZmodemNames.h"

#include <gtest/gtest.h>

using namespace talma;
using Found = ZmodemDetector::Found;

namespace {

const std::string kZrqinit = "**\x18"
                             "B00000000000000\r\n";
const std::string kZrinit = "**\x18"
                            "B0100000023be50\r\n";

struct DetectCase {
    const char* name;
    std::string stream;
    Found what;
    std::size_t start; // of the header in the stream
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

// Fed whole and cut in two at every place, the same header is found at the
// same place.
TEST_P(Detect, FindsTheHeaderWhereverTheStreamIsCut) {
    const auto& c = GetParam();
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
        ZmodemDetector d;
        const ZmodemDetector::Hit a = d.Scan(c.stream.data(), cut);
        Found what = a.what;
        std::size_t end = a.end;
        if (a.what != Found::None) {
            EXPECT_EQ(a.start, c.start) << "cut at " << cut;
        } else {
            const ZmodemDetector::Hit b = d.Scan(c.stream.data() + cut, c.stream.size() - cut);
            what = b.what;
            end = cut + b.end;
            // A header begun before the cut starts at 0 of the second piece.
            EXPECT_EQ(cut + b.start, std::max(cut, c.start)) << "cut at " << cut;
        }
        ASSERT_EQ(what, c.what) << "cut at " << cut;
        if (what != Found::None) {
            EXPECT_EQ(end, c.start + 6) << "cut at " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Detect,
    ::testing::Values(DetectCase{"HostSends", "rz\r" + kZrqinit, Found::HostSends, 3},
                      DetectCase{"HostReceives", "rz ready\r\n" + kZrinit, Found::HostReceives, 10},
                      DetectCase{"ThreeStars",
                                 "***\x18"
                                 "B00",
                                 Found::HostSends, 1},
                      DetectCase{"FalseStartThenHeader",
                                 "**\x18"
                                 "C **" +
                                     kZrqinit,
                                 Found::HostSends, 7},
                      DetectCase{"OtherFrameType",
                                 "**\x18"
                                 "B02"
                                 "**\x18"
                                 "A00",
                                 Found::None, 0},
                      DetectCase{"PlainText", "a * b ** c", Found::None, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferProgress, ReadsNameAndCountsFromProgressLines) {
    TransferProgress p;
    p.Start(1000);
    // Pieces as they come from the pipe, lines ended by CR.
    p.ParseProgramOutput("rz waiting to receive.");
    p.ParseProgramOutput("\r\nReceiving: f.bin\r\nBytes received:   10240/ 300");
    p.ParseProgramOutput("000   BPS:41139533 ETA 00:00  \r");
    EXPECT_EQ(p.FileName(), "f.bin");
    EXPECT_EQ(p.Bytes(), 10240u);
    EXPECT_EQ(p.Total(), 300000u);
    p.CountSessionBytes(20000, 2000);
    EXPECT_DOUBLE_EQ(p.Rate(2000), 10240.0);
    EXPECT_EQ(p.SecondsLeft(2000), 28); // (300000 - 10240) / 10240 per second
    // A line still being written counts already.
    p.ParseProgramOutput("Bytes received:  300000/ 300000   BPS:1");
    EXPECT_EQ(p.Bytes(), 300000u);
    EXPECT_EQ(p.SecondsLeft(2000), 0);
    // The next file starts from nothing.
    p.ParseProgramOutput("\rReceiving: g.bin\r");
    EXPECT_EQ(p.FileName(), "g.bin");
    EXPECT_EQ(p.Bytes(), 0u);
    EXPECT_EQ(p.Total(), 0u);
    EXPECT_EQ(p.SecondsLeft(3000), -1);
}

TEST(TransferProgress, WithoutCountsTheSessionBytesStandIn) {
    TransferProgress p;
    p.Start(0);
    p.ParseProgramOutput("Ymodem sectors/kbytes sent:   3/ 0k\r");
    p.CountSessionBytes(4096, 500);
    EXPECT_EQ(p.Bytes(), 4096u);
    EXPECT_DOUBLE_EQ(p.Rate(1000), 4096.0);
    EXPECT_EQ(p.SecondsLeft(1000), -1);
    EXPECT_EQ(FormatSeconds(65), "1:05");
    EXPECT_EQ(FormatSeconds(3 * 3600 + 7), "3:00:07");
    EXPECT_EQ(FormatSeconds(-1), "");
}

TEST(TransferPrograms, ProtocolsChooseTheirPrograms) {
    using V = std::vector<std::string>;
    EXPECT_EQ(KindOfProtocol("zmodem"), TransferKind::Zmodem);
    EXPECT_EQ(KindOfProtocol("Xmodem-1k"), TransferKind::Xmodem1k);
    EXPECT_EQ(KindOfProtocol("Telink"), TransferKind::Unsupported);
    EXPECT_EQ(KindOfProtocol("Zmo"), TransferKind::Unsupported);
    // Receivers are restricted and never overwrite; file names never pass
    // for options.
    EXPECT_EQ(ReceiveCommand(TransferKind::Zmodem), (V{"rz", "-R", "-E", "-vv"}));
    EXPECT_EQ(ReceiveCommand(TransferKind::Ymodem), (V{"rb", "-R", "-E", "-vv"}));
    EXPECT_EQ(ReceiveCommand(TransferKind::Xmodem1k, "-f"),
              (V{"rx", "-R", "-E", "-vv", "-c", "--", "-f"}));
    EXPECT_EQ(SendCommand(TransferKind::Zmodem, {"/a", "-b"}, false),
              (V{"sz", "-vv", "--", "/a", "-b"}));
    EXPECT_EQ(SendCommand(TransferKind::Zmodem, {"/a"}, true), (V{"sz", "-vv", "-e", "--", "/a"}));
    EXPECT_EQ(SendCommand(TransferKind::Xmodem1k, {"/a", "/b"}, true),
              (V{"sx", "-vv", "-k", "--", "/a"}));
    EXPECT_TRUE(SendCommand(TransferKind::Unsupported, {"/a"}, false).empty());
    EXPECT_TRUE(ReceiveCommand(TransferKind::Unsupported).empty());
}

TEST(TransferPrograms, TypedReceiveNamesStayPlain) {
    const std::pair<const char*, const char*> cases[] = {{"file.bin", "file.bin"},
                                                         {"../../etc/passwd", "passwd"},
                                                         {"/tmp/x", "x"},
                                                         {"..", ""},
                                                         {"dir/", ""},
                                                         {"a/..", ""},
                                                         {"", ""}};
    for (const auto& [typed, plain] : cases) {
        EXPECT_EQ(PlainFileName(typed), plain) << typed;
    }
}

// A ZFILE frame with a CRC-32 binary header (CRC bytes are not checked on
// the way through), its subpacket from the encoder, then more data. That rz
// takes the re-encoded subpacket is shown end to end.
std::string FileFrame(const std::string& name, unsigned char type = 4) {
    std::string f = "*\x18"
                    "C";
    f += static_cast<char>(type);
    f += std::string(4, '\0');
    f += "\x01\x02\x03\x04";
    f += ZmodemNames::EncodeSubpacket(name + std::string(1, '\0') + "123 0 100644", 'k', true);
    return f + "\x11tail";
}

TEST(ZmodemNames, FileNamesLoseTheirFoldersInAnyPieces) {
    const struct {
        std::string name, want;
        unsigned char type;
    } cases[] = {
        {"../x", "x", 4},
        {"/etc/passwd", "passwd", 4},
        {"a/\x7f\xff\x18"
         "b",
         "\x7f\xff\x18"
         "b",
         4},
        {"plain.bin", "plain.bin", 4},
        {"..", "..", 4},      // nothing left: the receiver refuses it as it is
        {"../x", "../x", 10}, // a data header, not ZFILE: untouched
    };
    for (const auto& c : cases) {
        const std::string in = FileFrame(c.name, c.type);
        const std::string want = FileFrame(c.want, c.type);
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            ZmodemNames names;
            std::string out, piece;
            names.Filter(in.data(), cut, piece);
            out += piece;
            names.Filter(in.data() + cut, in.size() - cut, piece);
            out += piece;
            ASSERT_EQ(out, want) << c.name << " cut at " << cut;
        }
    }
}

} // namespace

namespace {

using namespace std::string_literals;

// The sender's writes, then the host's bytes: how many of those are the
// receiver's, and whether it is gone.
struct EndCase {
    const char* name;
    TransferKind kind;
    std::vector<std::string> sent;
    std::string host;
    std::size_t receivers;
    bool gone;
};

class SenderEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(SenderEndTest, TellsTheReceiverFromTheShell) {
    const auto& c = GetParam();
    SenderEnd end(c.kind);
    for (const std::string& w : c.sent) {
        end.Sent(w.data(), w.size());
    }
    EXPECT_EQ(end.Received(c.host.data(), c.host.size()), c.receivers);
    EXPECT_EQ(end.ReceiverGone(), c.gone);
    if (c.gone) {
        EXPECT_EQ(end.Received("\x06", 1), 0u); // nothing is the receiver's any more
    }
}

const std::string kBlock = "\x01\x05\xFA"s + std::string(128, '\x04') + "\x12\x34"s;
const std::string kBatchEnd = "\x01\x00\xFF"s + std::string(128, '\0') + "\x00\x00"s;

INSTANTIATE_TEST_SUITE_P(
    Cases, SenderEndTest,
    ::testing::Values(
        // Before its end the sender hears everything, prompt-like or not.
        EndCase{"MidTransfer", TransferKind::Xmodem, {kBlock}, "\x06# ", 3, false},
        EndCase{"AckOfEot", TransferKind::Xmodem, {kBlock, "\x04"}, "\x06", 1, false},
        EndCase{"LostAckThenPrompt", TransferKind::Xmodem1k, {kBlock, "\x04"}, "# ", 0, true},
        EndCase{"AckAndPrompt", TransferKind::Xmodem, {"\x04"}, "\x06\x15$ ", 2, true},
        // A block of EOT bytes is no end.
        EndCase{"EotInsideABlock", TransferKind::Xmodem, {kBlock}, "$ ", 2, false},
        // YMODEM: the file's EOT leaves the batch open; its empty header ends it.
        EndCase{"YmodemFileEot",
                TransferKind::Ymodem,
                {kBlock, "\x04"},
                "\x06"
                "C$ ",
                4,
                false},
        EndCase{"YmodemBatchEnd", TransferKind::Ymodem, {kBlock, "\x04", kBatchEnd}, "$ ", 0, true},
        EndCase{"YmodemCancelled", TransferKind::Ymodem, {kBatchEnd}, "\x18\x18", 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

using namespace std::string_literals;

// The closing of a ZMODEM download as events in order: host bytes ('H') and
// writes of the receiver ('R'). What the receiver and the screen got, and
// which of the receiver's writes reached the host, fed whole and one byte at
// a time.
struct ClosingEvent {
    char who;
    std::string bytes;
};
struct ClosingCase {
    const char* name;
    std::vector<ClosingEvent> events;
    std::string receiver, screen;
    std::string passed; // one '1' or '0' per write of the receiver
};

const std::string kFin = "**\x18"
                         "B0800000000022d\r\x8a";
const std::string kTelnetFin = "**\x18"
                               "B0800000000022d\r\0\x8a"s;
const std::string kData = "\x18Jdata\x18k";

TEST(ReceiverEnd, TakesTheClosingWhateverItsOrder) {
    const ClosingCase cases[] = {
        {"Whole",
         {{'H', kData + kFin}, {'R', kFin}, {'H', "OO"}, {'H', "st0at\r\n$ "}},
         kData + kFin + "OO",
         "st0at\r\n$ ",
         "1"},
        {"OoAndShellTogether",
         {{'H', kFin}, {'R', kFin}, {'H', "OOst0at\r\n$ "}},
         kFin + "OO",
         "st0at\r\n$ ",
         "1"},
        // The "OO" dropped by the host's tty: the shell speaks next, and
        // the receiver's repeated ZFIN must not reach it.
        {"OoLost",
         {{'H', kFin}, {'R', kFin}, {'H', "st0at\r\n$ "}, {'R', kFin}, {'R', kFin}},
         kFin,
         "st0at\r\n$ ",
         "100"},
        // The sender did not hear the first answer and says ZFIN again.
        {"FinRepeated",
         {{'H', kFin}, {'R', kFin}, {'H', kFin}, {'R', kFin}, {'H', "OO"}, {'R', kFin}},
         kFin + kFin + "OO",
         "",
         "110"},
        // The repeat crossed the answer: the "OO" comes right after it, and
        // the receiver's answer to the repeat would reach the shell.
        {"RepeatCrossedTheAnswer",
         {{'H', kFin}, {'R', kFin}, {'H', kFin + "OO"}, {'R', kFin}},
         kFin + kFin + "OO",
         "",
         "10"},
        {"TelnetNulAndXon",
         {{'H', kTelnetFin + "\x11"}, {'R', kFin}, {'H', "OO$ "}},
         kTelnetFin + "\x11OO",
         "$ ",
         "1"},
        // Output that only starts like a header is the shell's, all of it.
        {"LooksLikeAHeader", {{'H', kFin}, {'R', kFin}, {'H', "**x\r\n"}}, kFin, "**x\r\n", "1"},
        // Before the sender's ZFIN nothing is held back.
        {"NoFinYet",
         {{'H', kData + "OO$ "},
          {'R', "\x18"
                "Bzrpos"}},
         kData + "OO$ ",
         "",
         "1"},
    };
    for (const ClosingCase& c : cases) {
        for (const bool bytewise : {false, true}) {
            ReceiverEnd end;
            std::string receiver, screen, passed;
            for (const ClosingEvent& e : c.events) {
                if (e.who == 'R') {
                    passed += end.Sent(e.bytes.data(), e.bytes.size()) ? '1' : '0';
                } else if (bytewise) {
                    for (const char b : e.bytes) {
                        end.Received(&b, 1, receiver, screen);
                    }
                } else {
                    end.Received(e.bytes.data(), e.bytes.size(), receiver, screen);
                }
            }
            const std::string at = std::string(c.name) + (bytewise ? " bytewise" : " whole");
            EXPECT_EQ(receiver, c.receiver) << at;
            EXPECT_EQ(screen, c.screen) << at;
            EXPECT_EQ(passed, c.passed) << at;
        }
    }
}

} // namespace
