// The telnet layer: parser table, option answers, terminal-type report,
// doubling and echo downward, block sizes upward, input split anywhere.

#include "LayerTestSupport.h"

#include "layers/TelnetLayer.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace talma;
using namespace layertest;

namespace {

// "FF FB 01" -> bytes; text in quotes is taken as it is: "'ab' FF".
std::string h(const std::string& spec) {
    // Words are split at whitespace, so quoted text cannot hold a space: 'login:' works, while
    // text with spaces must be given as a plain literal. Every unquoted word goes through
    // std::stoi in base 16, which throws if the word does not start with a hex number.
    std::string out;
    std::istringstream in(spec);
    std::string word;
    while (in >> word) {
        if (word.front() == '\'') {
            out += word.substr(1, word.size() - 2);
        } else {
            out += static_cast<char>(std::stoi(word, nullptr, 16));
        }
    }
    return out;
}

// Results are compared in this form so that a failed check prints readable bytes. The loop
// variable is unsigned char because a negative char would be widened with its sign, and FF would
// come out as FFFFFFFF. Two digits, a space and the terminator fill buf exactly.
std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// The telnet layer between a fake driver and a fake top layer; the test
// runs its handlers directly and collects what it queued.
class TelnetRig {
public:
    // Each layer owns the one below it, so top_ keeps the whole chain alive. The raw pointers have
    // to be taken before the moves, since a moved-from unique_ptr is empty.
    TelnetRig() {
        app();
        auto lower = std::make_unique<FakeLower>();
        lower_ = lower.get();
        auto telnet = std::make_unique<TelnetLayer>(std::move(lower));
        telnet_ = telnet.get();
        top_ = std::make_unique<FakeUpper>(std::move(telnet));
    }

    TelnetLayer& telnet() { return *telnet_; }
    FakeLower& lower() { return *lower_; }

    // Delivered in receives of at most 4097 bytes, as the driver does.
    void Receive(const std::string& s) {
        // Ten thousand bytes arrive as 4097, 4097 and 1806, with one message for each. An empty
        // string still makes one pass and delivers a block of length zero, so Receive("") can be
        // used just to run the handler and collect what is queued.
        for (std::size_t at = 0; at < s.size() || at == 0; at += 4097) {
            const std::size_t n = std::min<std::size_t>(4097, s.size() - at);
            lower_->EnqueueUp(MakeBlock(s.data() + at, n));
            telnet_->SendMessage(WM_LAYER_UP);
            if (n == 0) {
                break;
            }
        }
        Collect();
    }
    void Type(const std::string& s) {
        top_->Type(s);
        telnet_->SendMessage(WM_LAYER_DOWN);
        Collect();
    }
    // Empties both queues and appends to the totals, which keep growing until a test clears them.
    // Type and Receive end with this call; after calling the layer's own methods directly, a test
    // must call it before looking at sent or screen.
    void Collect() {
        while (auto b = telnet_->DequeueUp()) {
            upBlocks.push_back(b->Length());
            screen += bytes(*b);
        }
        while (auto b = telnet_->DequeueDown()) {
            sentBlocks.push_back(bytes(*b));
            sent += sentBlocks.back();
        }
    }

    std::string screen;
    std::string sent;
    std::vector<std::size_t> upBlocks;
    // Keeps the block boundaries that sent loses; an empty block shows here as an empty string.
    std::vector<std::string> sentBlocks;

private:
    FakeLower* lower_;
    TelnetLayer* telnet_;
    std::unique_ptr<FakeUpper> top_;
};

struct ReceiveCase {
    const char* name;
    std::string input;
    std::string screen;
    std::string sent;
    // True makes the test call Open() first, which turns local echo on. False leaves the layer as
    // constructed, with echo off.
    bool echoBefore;
    bool echoAfter;
};

class TelnetReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TelnetReceive, GivesScreenBytesAndAnswers) {
    const auto& c = GetParam();
    TelnetRig rig;
    rig.telnet().SetTerminalType("VT100");
    if (c.echoBefore) {
        rig.telnet().Open({"h", 23});
    }
    // Makes sure the case starts from the echo state it names; otherwise a command that changes
    // nothing could pass as one that set echoAfter.
    ASSERT_EQ(rig.telnet().LocalEcho(), c.echoBefore);
    rig.Receive(c.input);
    EXPECT_EQ(hex(rig.screen), hex(c.screen));
    EXPECT_EQ(hex(rig.sent), hex(c.sent));
    EXPECT_EQ(rig.telnet().LocalEcho(), c.echoAfter);
}

// The terminal-type report as one string: IAC SB, option 18, code 00, the name, IAC SE. It must
// match the name that the parameterized test sets.
const std::string kReport = h("FF FA 18 00 'VT100' FF F0");

// FB, FC, FD and FE are WILL, WONT, DO and DONT. An accepted WILL is answered with DO and an
// accepted DO with WILL; a refusal is DONT or WONT. WILL ECHO and DONT ECHO turn local echo off,
// WONT ECHO and DO ECHO turn it on. The report is triggered by SE outside a skipped
// subnegotiation, which is why a lone FF F0 sends it too. In a skipped one FF FF stays inside, but
// another command ends it and is obeyed: in FF FA 1F 01 02 FF FD 01 'C' the DO ECHO is answered
// and C is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetReceive,
    ::testing::Values(
        ReceiveCase{"WillEcho", h("FF FB 01"), "", h("FF FD 01"), true, false},
        ReceiveCase{"WontEcho", h("FF FC 01"), "", h("FF FE 01"), false, true},
        ReceiveCase{"DoEcho", h("FF FD 01"), "", h("FF FB 01"), false, true},
        ReceiveCase{"DontEcho", h("FF FE 01"), "", h("FF FC 01"), true, false},
        ReceiveCase{"DoTerminalTypeThenSend", h("FF FD 18 FF FA 18 01 FF F0"), "",
                    h("FF FB 18") + kReport, true, true},
        ReceiveCase{"WillTerminalType", h("FF FB 18"), "", h("FF FD 18"), false, false},
        ReceiveCase{"WontTerminalType", h("FF FC 18"), "", h("FF FE 18"), true, true},
        ReceiveCase{"DontTerminalType", h("FF FE 18"), "", h("FF FC 18"), false, false},
        // Unsupported options are refused as RFC 854 has it.
        ReceiveCase{"DoWindowSize", h("FF FD 1F"), "", h("FF FC 1F"), true, true},
        ReceiveCase{"WillSuppressGoAhead", h("FF FB 03"), "", h("FF FE 03"), true, true},
        ReceiveCase{"WontOther", h("FF FC 05"), "", h("FF FE 05"), true, true},
        ReceiveCase{"DontOther", h("FF FE 05"), "", h("FF FC 05"), true, true},
        ReceiveCase{"WillAuthenticationAndEncrypt", h("FF FB 25 FF FB 26"), "",
                    h("FF FE 25 FF FE 26"), true, true},
        ReceiveCase{"RepeatedRequestsAreAnsweredAgain", h("FF FB 01 FF FB 01"), "",
                    h("FF FD 01 FF FD 01"), true, false},
        ReceiveCase{"DoubledIacIsOneDataByte", h("61 62 63 FF FF 64"), h("61 62 63 FF 64"), "",
                    true, true},
        ReceiveCase{"GoAheadIsDropped", h("FF F9 78"), h("78"), "", true, true},
        ReceiveCase{"OtherCommandsAreDropped", h("'a' FF F1 FF F2 FF F3 FF F4 FF F5 FF F6 'b'"),
                    "ab", "", true, true},
        ReceiveCase{"LoneSeSendsTheReport", h("FF F0 'x'"), "x", kReport, true, true},
        ReceiveCase{"TerminalTypeCodeIsNotCompared", h("FF FA 18 07 FF F0"), "", kReport, true,
                    true},
        // Subnegotiations of other options never reach the screen.
        ReceiveCase{"ForeignSubnegotiationIsSkipped", h("FF FA 1F 00 50 00 18 FF F0 'A'"), "A", "",
                    true, true},
        ReceiveCase{"ForeignSubnegotiationWithDoubledIac", h("FF FA 1F FF FF 01 FF F0 'B'"), "B",
                    "", true, true},
        ReceiveCase{"ForeignSubnegotiationEndedByACommand", h("FF FA 1F 01 02 FF FD 01 'C'"), "C",
                    h("FF FB 01"), false, true},
        ReceiveCase{"PlainTextWithCrLf", "login: \r\n", "login: \r\n", "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetLayer, TerminalTypeReportIsThreeBlocks) {
    TelnetRig rig;
    rig.telnet().SetTerminalType("ANSI");
    rig.Receive(h("FF FA 18 01 FF F0"));
    // Prefix, name and suffix are separate blocks, so the name is at index 1. The test of cycling
    // names below relies on that.
    EXPECT_EQ(rig.sentBlocks, (std::vector<std::string>{h("FF FA 18 00"), "ANSI", h("FF F0")}));
    // With no name the middle block is empty (the driver drops it).
    rig.sentBlocks.clear();
    rig.telnet().SetTerminalType("");
    rig.Receive(h("FF FA 18 01 FF F0"));
    EXPECT_EQ(rig.sentBlocks, (std::vector<std::string>{h("FF FA 18 00"), "", h("FF F0")}));
}

TEST(TelnetLayer, CommandCutBetweenDeliveriesIsAnsweredWhenComplete) {
    TelnetRig rig;
    rig.Receive(h("'x' FF FD"));
    EXPECT_EQ(rig.sent, "");
    // The x has already gone up, while the parser remembers the DO and waits for its option byte.
    // This state has to outlive the delivery.
    EXPECT_EQ(rig.telnet().Parser().GetState(), TelnetParser::State::Option);
    rig.Receive(h("01 'y'"));
    EXPECT_EQ(hex(rig.sent), hex(h("FF FB 01")));
    EXPECT_EQ(rig.screen, "xy");
}

// Everything at once, with commands everywhere a split could cut them.
const std::string kMixed =
    h("'Hello' FF FD 18 FF FB 01 'ab' FF FF 'c' FF FA 18 01 FF F0 0D 0A FF F9 'login:' FF FB 03 "
      "FF FA 1F 00 50 FF FF 18 FF F0 'x' FF FD 1F FF FC 01 FF FE 18 'y' FF FA 20 01 FF FD 01 'z' "
      "FF F0 FF");

TEST(TelnetLayer, InputSplitAtEveryByteGivesTheSameOutputAndAnswers) {
    TelnetRig whole;
    whole.telnet().SetTerminalType("VT100");
    // The end of kMixed is the delicate part: DO ECHO cuts short the subnegotiation of option 20,
    // so z is shown, the FF F0 after it counts as a lone SE and sends a second report, and the
    // last FF waits for a command that never comes. The screen gets Hello, ab, FF, c, CR LF,
    // login:, x, y and z.
    whole.Receive(kMixed);
    // Without these two checks, a layer that produced nothing at all would agree with itself at
    // every split.
    ASSERT_FALSE(whole.screen.empty());
    ASSERT_FALSE(whole.sent.empty());

    // Running from 1 to size minus 1 keeps both parts non-empty. A new rig for each split keeps
    // parser state and echo from carrying over.
    for (std::size_t at = 1; at < kMixed.size(); ++at) {
        TelnetRig split;
        split.telnet().SetTerminalType("VT100");
        split.Receive(kMixed.substr(0, at));
        split.Receive(kMixed.substr(at));
        EXPECT_EQ(hex(split.screen), hex(whole.screen)) << "split at " << at;
        EXPECT_EQ(hex(split.sent), hex(whole.sent)) << "split at " << at;
        EXPECT_EQ(split.telnet().LocalEcho(), whole.telnet().LocalEcho()) << "split at " << at;
    }

    TelnetRig bytewise;
    bytewise.telnet().SetTerminalType("VT100");
    for (char c : kMixed) {
        bytewise.Receive(std::string(1, c));
    }
    EXPECT_EQ(hex(bytewise.screen), hex(whole.screen));
    EXPECT_EQ(hex(bytewise.sent), hex(whole.sent));
}

TEST(TelnetLayer, NewConnectionStartsTheParserAfresh) {
    TelnetRig rig;
    rig.Receive(h("'a' FF FA 1F 01")); // the host went away inside a subnegotiation
    // Open() must reset the parser. Otherwise hello would count as content of the unfinished
    // subnegotiation and be skipped, leaving only the a on the screen.
    rig.telnet().Open({"h", 23});
    rig.Receive("hello");
    EXPECT_EQ(rig.screen, "ahello");
}

TEST(TelnetLayer, DataGoesUpInBlocksOfAtMostTenThousand) {
    TelnetRig rig;
    const std::string part(4097, 'q');
    // The blocks are queued by hand because Receive() sends a message after each one. Here a
    // single message has to drain all three, and the 3 * 4097 = 12291 bytes are regrouped into
    // 10000 and 2291.
    rig.lower().EnqueueUp(MakeBlock(part.data(), part.size()));
    rig.lower().EnqueueUp(MakeBlock(part.data(), part.size()));
    rig.lower().EnqueueUp(MakeBlock(part.data(), part.size()));
    rig.telnet().SendMessage(WM_LAYER_UP);
    rig.Collect();
    EXPECT_EQ(rig.upBlocks, (std::vector<std::size_t>{10000, 2291}));
    EXPECT_EQ(rig.screen, std::string(3 * 4097, 'q'));
}

TEST(TelnetLayer, DeliveryOfOnlyCommandsSendsNoEmptyBlockUp) {
    TelnetRig rig;
    rig.Receive(h("FF FD 01 FF FB 03"));
    // The check is on upBlocks because an empty block would add nothing to screen and go unnoticed
    // there.
    EXPECT_TRUE(rig.upBlocks.empty());
}

TEST(TelnetLayer, TypedBytesAreEchoedOnlyWithLocalEcho) {
    TelnetRig rig;
    rig.Type("ab");
    EXPECT_EQ(rig.sent, "ab");
    EXPECT_EQ(rig.screen, ""); // echo off at construction
    rig.telnet().Open({"h", 23});
    // Open() is also passed on to the layer below, once and with the same host.
    EXPECT_EQ(rig.lower().opened, std::vector<std::string>{"h"});
    rig.Type("cd\r\n");
    EXPECT_EQ(rig.sent, "abcd\r\n"); // CR and LF go down untouched
    EXPECT_EQ(rig.screen, "cd\r\n");
    rig.Receive(h("FF FB 01")); // the host echoes from now on
    rig.Type("e");
    EXPECT_EQ(rig.screen, "cd\r\n");
}

TEST(TelnetLayer, TypedIacIsDoubledDownAndEchoedOnce) {
    TelnetRig rig;
    rig.telnet().Open({"h", 23});
    rig.Type(h("'a' FF 'b' FF FF"));
    // Doubling belongs to the wire only. The echo goes straight to the screen without passing the
    // parser, so it must carry each 255 once.
    EXPECT_EQ(hex(rig.sent), hex(h("'a' FF FF 'b' FF FF FF FF")));
    EXPECT_EQ(hex(rig.screen), hex(h("'a' FF 'b' FF FF")));
    // A block of 255s that outgrows one block when doubled still goes whole.
    rig.sent.clear();
    rig.Type(std::string(40000, '\xFF'));
    // Only the joined bytes are compared, so the layer is free to choose where it splits the
    // doubled data.
    EXPECT_EQ(rig.sent, std::string(80000, '\xFF'));
}

TEST(TelnetLayer, HostileInputStaysBounded) {
    TelnetRig rig;
    // A megabyte of 0xFF: pairs of data bytes 255, no answers.
    const std::string ff(1 << 20, '\xFF');
    rig.Receive(ff);
    // 2^20 bytes make 2^19 pairs. As 4097 is odd, deliveries cut pairs in two, and the count comes
    // out right only if a trailing FF is held over to the next delivery.
    EXPECT_EQ(rig.screen.size(), 1u << 19);
    EXPECT_EQ(rig.screen, std::string(1 << 19, '\xFF'));
    EXPECT_EQ(rig.sent, "");
    // An option flood is answered one for one.
    std::string flood;
    for (int i = 0; i < 20000; ++i) {
        flood += h("FF FD");
        // The option byte runs through all values, 255 included. After FF FD even an FF is taken
        // as the option and not as a new IAC, or there would be fewer than 20000 answers.
        flood += static_cast<char>(i % 256);
    }
    rig.Receive(flood);
    EXPECT_EQ(rig.sentBlocks.size(), 20000u);
    // A subnegotiation without its end swallows data but holds nothing.
    rig.screen.clear();
    rig.Receive(h("FF FA 1F") + std::string(1 << 20, 'z'));
    EXPECT_EQ(rig.screen, "");
    EXPECT_EQ(rig.telnet().Parser().GetState(), TelnetParser::State::Skip);
    rig.Receive(h("FF F0 'ok'"));
    EXPECT_EQ(rig.screen, "ok");
    // A lone IAC at the end of a delivery waits for its command.
    rig.Receive(h("'p' FF"));
    EXPECT_EQ(rig.telnet().Parser().GetState(), TelnetParser::State::Command);
    rig.Receive(h("FF"));
    // The two FFs came in separate deliveries and still make one data byte. The ok is left from
    // the step before, as screen was not cleared.
    EXPECT_EQ(hex(rig.screen), hex(h("'okp' FF")));
}

} // namespace

// TRANSMIT-BINARY: what is sent for a request, the host's answers, the
// release, and the host's own offers with and without a holder.
struct BinaryCase {
    const char* name;
    bool request;       // RequestBinary() before the host speaks
    std::string answer; // what the host sends then
    bool release;       // ReleaseBinary() after that
    std::string sent;   // everything the layer sent
    // receive is the direction from the host, switched by its WILL and WONT; transmit is the
    // layer's own, switched by the host's DO and DONT. pending means that something the layer sent
    // still awaits an answer.
    bool receive, transmit, pending;
};

class TelnetBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(TelnetBinary, NegotiatesBothDirections) {
    const auto& c = GetParam();
    TelnetRig rig;
    if (c.request) {
        rig.telnet().RequestBinary();
        rig.Collect();
    }
    rig.Receive(c.answer);
    if (c.release) {
        rig.telnet().ReleaseBinary();
        rig.Collect();
    }
    EXPECT_EQ(hex(rig.sent), hex(c.sent));
    EXPECT_EQ(rig.telnet().BinaryReceive(), c.receive);
    EXPECT_EQ(rig.telnet().BinaryTransmit(), c.transmit);
    EXPECT_EQ(rig.telnet().BinaryPending(), c.pending);
}

// The layer asks with DO 00 and WILL 00, and the host agrees with WILL 00 and DO 00. Sent without
// a request before it, kAgree is the host's own offer.
const std::string kAsk = h("FF FD 00 FF FB 00");
const std::string kAgree = h("FF FB 00 FF FD 00");

// Answers to the layer's own request are not answered again, so Agreed and Refused send only kAsk.
// A release clears both directions at once but stays pending until the host confirms. In
// HostOffersWhileHeld the first WILL settles receive and the second changes nothing; no DO has
// come, so transmit is still pending. A WONT after agreement is a real change and gets a DONT,
// while transmit stays on.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetBinary,
    ::testing::Values(
        BinaryCase{"Agreed", true, kAgree, false, kAsk, true, true, false},
        BinaryCase{"Unanswered", true, "", false, kAsk, false, false, true},
        BinaryCase{"Refused", true, h("FF FC 00 FF FE 00"), false, kAsk, false, false, false},
        BinaryCase{"OneWayOnly", true, h("FF FB 00 FF FE 00"), false, kAsk, true, false, false},
        BinaryCase{"ReleaseTurnsOffWhatWasAgreed", true, kAgree, true,
                   kAsk + h("FF FE 00 FF FC 00"), false, false, true},
        BinaryCase{"HostOffersWhileHeld", true, h("FF FB 00 FF FB 00"), false, kAsk, true, false,
                   true},
        // Without a holder the option is refused like any other.
        BinaryCase{"HostOfferRefusedWithoutHolder", false, kAgree, false, h("FF FE 00 FF FC 00"),
                   false, false, false},
        BinaryCase{"HostSwitchesOffDuringTransfer", true, kAgree + h("FF FC 00"), false,
                   kAsk + h("FF FE 00"), false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetLayer, BinaryRequestsNestAndEchoCanBeSuspended) {
    TelnetRig rig;
    rig.telnet().Open({"h", 23});
    rig.telnet().RequestBinary();
    // Requests are counted: the second sends nothing, and only the release that matches the first
    // goes out on the wire.
    rig.telnet().RequestBinary();
    rig.Receive(kAgree);
    rig.telnet().ReleaseBinary();
    rig.Collect();
    EXPECT_EQ(hex(rig.sent), hex(kAsk)); // still held once
    EXPECT_TRUE(rig.telnet().BinaryReceive());
    rig.telnet().ReleaseBinary();
    rig.telnet().ReleaseBinary(); // one too many changes nothing
    rig.Collect();
    EXPECT_EQ(hex(rig.sent), hex(kAsk + h("FF FE 00 FF FC 00")));

    rig.sent.clear();
    // Suspending leaves the local echo that Open() turned on as it is, so echo returns when the
    // suspension ends without any new negotiation.
    rig.telnet().SetEchoSuspended(true);
    rig.Type("zz");
    EXPECT_EQ(rig.sent, "zz");
    EXPECT_EQ(rig.screen, "");
    rig.telnet().SetEchoSuspended(false);
    rig.Type("y");
    EXPECT_EQ(rig.screen, "y");
}

TEST(TelnetLayer, EightBitSessionKeepsBinaryAcrossTransfers) {
    TelnetRig rig;
    // Set before the connection: nothing goes until it opens.
    rig.telnet().SetEightBitSession(true);
    rig.Collect();
    EXPECT_EQ(rig.sent, "");
    rig.telnet().Open({"h", 23});
    rig.Receive(kAgree);
    EXPECT_EQ(hex(rig.sent), hex(kAsk));
    EXPECT_TRUE(rig.telnet().BinaryReceive() && rig.telnet().BinaryTransmit());
    // A transfer's request and release change nothing on the wire.
    rig.telnet().RequestBinary();
    rig.telnet().ReleaseBinary();
    rig.Collect();
    EXPECT_EQ(hex(rig.sent), hex(kAsk));
    EXPECT_TRUE(rig.telnet().BinaryReceive() && rig.telnet().BinaryTransmit());
    // Typed 8-bit text goes as it is, 255 doubled.
    rig.sent.clear();
    rig.Type(h("C3 A9 FF 'a'"));
    EXPECT_EQ(hex(rig.sent), hex(h("C3 A9 FF FF 'a'")));
    // Off in the session, while a transfer still holds it: still binary;
    // the transfer's release ends it.
    rig.sent.clear();
    rig.telnet().RequestBinary();
    rig.telnet().SetEightBitSession(false);
    rig.Collect();
    EXPECT_EQ(rig.sent, "");
    rig.telnet().ReleaseBinary();
    rig.Collect();
    EXPECT_EQ(hex(rig.sent), hex(h("FF FE 00 FF FC 00")));
    // On again in the session: asked at once.
    rig.sent.clear();
    // The host confirms the release before the setting comes back on. The confirmations get no
    // answer, so sent then holds the new request alone.
    rig.Receive(h("FF FC 00 FF FE 00"));
    rig.telnet().SetEightBitSession(true);
    rig.Collect();
    EXPECT_EQ(hex(rig.sent), hex(kAsk));
}

TEST(TelnetLayer, HostRefusingBinaryKeepsThePlainSession) {
    TelnetRig rig;
    rig.telnet().SetEightBitSession(true);
    rig.telnet().Open({"h", 23});
    // Agreed, then taken back by the host for its side.
    rig.Receive(kAgree + h("FF FC 00 'login:'"));
    EXPECT_FALSE(rig.telnet().BinaryReceive());
    EXPECT_TRUE(rig.telnet().BinaryTransmit());
    EXPECT_FALSE(rig.telnet().BinaryPending());
    EXPECT_EQ(rig.screen, "login:");
    EXPECT_EQ(hex(rig.sent), hex(kAsk + h("FF FE 00")));
    // A transfer asks again for the refused side only, and its release
    // returns to what the session had.
    rig.sent.clear();
    // Transmit is still agreed, so only DO 00 goes out. The release then sends DONT 00 for receive
    // and leaves transmit on, because the session still holds it.
    rig.telnet().RequestBinary();
    rig.Receive(h("FF FB 00"));
    EXPECT_TRUE(rig.telnet().BinaryReceive());
    rig.telnet().ReleaseBinary();
    rig.Collect();
    EXPECT_EQ(hex(rig.sent), hex(h("FF FD 00 FF FE 00")));
    EXPECT_TRUE(rig.telnet().BinaryTransmit());
    // Refused outright: the session goes on in plain text.
    rig.sent.clear();
    // The WONT merely confirms the DONT that the release sent and gets no answer. The DONT takes
    // away transmit, which was on, so it is acknowledged with WONT: one answer for two commands.
    rig.Receive(h("FF FC 00 FF FE 00 'ok'"));
    EXPECT_FALSE(rig.telnet().BinaryReceive() || rig.telnet().BinaryTransmit());
    EXPECT_EQ(hex(rig.sent), hex(h("FF FC 00")));
    EXPECT_EQ(rig.screen, "login:ok");
}

TEST(TelnetLayer, WindowSizeReport) {
    struct Case {
        int cols, rows;
        std::string report;
    };
    // Columns come first, then rows, each as two bytes with the high byte first, and any FF is
    // doubled. So 255 is 00 FF FF and 511, hex 01FF, is 01 FF FF. Each number must lie in 1 to
    // 65535; otherwise the report is empty.
    const Case cases[] = {
        {.cols = 80, .rows = 24, .report = h("FF FA 1F 00 50 00 18 FF F0")},
        {.cols = 255, .rows = 511, .report = h("FF FA 1F 00 FF FF 01 FF FF FF F0")},
        {.cols = 65535, .rows = 1, .report = h("FF FA 1F FF FF FF FF 00 01 FF F0")},
        {.cols = 0, .rows = 24, .report = ""},
        {.cols = 80, .rows = 0, .report = ""},
        {.cols = 65536, .rows = 24, .report = ""},
        {.cols = 80, .rows = 70000, .report = ""},
        {.cols = -1, .rows = 24, .report = ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(TelnetLayer::WindowSizeReport(c.cols, c.rows)), hex(c.report))
            << c.cols << "x" << c.rows;
    }
}

// NAWS with the switch on: a sequence of steps (host bytes, a new screen
// size, the switch) and everything the layer sent.
struct NawsStep {
    std::string host;
    bool resize = false; // to cols x rows
    // Read only when resize is true.
    int cols = 0, rows = 0;
    // -1 leaves the switch as it is.
    int report = -1; // the switch, when 0 or 1
};

struct NawsCase {
    const char* name;
    bool open; // the session opened with the switch on
    std::vector<NawsStep> steps;
    std::string sent;
    bool agreed;
};

class TelnetNaws : public ::testing::TestWithParam<NawsCase> {};

TEST_P(TelnetNaws, ReportsTheSize) {
    const auto& c = GetParam();
    TelnetRig rig;
    // Size and switch are set before Open(), so the offer can go out on opening and the size is
    // known once the host agrees. Before the connection neither call sends anything.
    rig.telnet().SetWindowSize(80, 24);
    rig.telnet().SetReportWindowSize(true);
    if (c.open) {
        rig.telnet().Open({"h", 23});
    }
    for (const NawsStep& step : c.steps) {
        // Within a step the order is fixed: switch, size, host bytes. A step without host bytes
        // still ends in Receive(""), which collects what the switch or the resize queued.
        if (step.report >= 0) {
            rig.telnet().SetReportWindowSize(step.report == 1);
        }
        if (step.resize) {
            rig.telnet().SetWindowSize(step.cols, step.rows);
        }
        rig.Receive(step.host);
    }
    EXPECT_EQ(hex(rig.sent), hex(c.sent));
    EXPECT_EQ(rig.telnet().WindowSizeAgreed(), c.agreed);
}

// Used as host input, kWillNaws is the host offering its own size; in the expected output it is
// the layer's offer. In k80x24, 00 50 is 80 and 00 18 is 24.
const std::string kDoNaws = h("FF FD 1F");
const std::string kWillNaws = h("FF FB 1F");
const std::string k80x24 = h("FF FA 1F 00 50 00 18 FF F0");

// A DO that follows the layer's offer is the agreement and brings the size, not a second WILL.
// Afterwards only a changed size is sent: 132 is 00 84 and 50 is 00 32, while a repeated size or a
// repeated DO sends nothing. A size of 0 or 65536 is held back until a usable one arrives. DONT is
// answered with WONT only after agreement. In the last case the first WONT withdraws the open
// offer and the second refuses the host's DO.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetNaws,
    ::testing::Values(
        NawsCase{.name = "OfferedAtOpenAndAgreed",
                 .open = true,
                 .steps = {{.host = kDoNaws}},
                 .sent = kWillNaws + k80x24,
                 .agreed = true},
        NawsCase{.name = "HostAsksFirst",
                 .open = false,
                 .steps = {{.host = kDoNaws}},
                 .sent = kWillNaws + k80x24,
                 .agreed = true},
        NawsCase{.name = "EveryChangeIsSentOnce",
                 .open = true,
                 .steps = {{.host = kDoNaws},
                           {.resize = true, .cols = 132, .rows = 24},
                           {.resize = true, .cols = 132, .rows = 24},
                           {.resize = true, .cols = 132, .rows = 50},
                           {.host = kDoNaws}},
                 .sent = kWillNaws + k80x24 + h("FF FA 1F 00 84 00 18 FF F0") +
                         h("FF FA 1F 00 84 00 32 FF F0"),
                 .agreed = true},
        NawsCase{.name = "SizesTheOptionCannotCarryAreNeverSent",
                 .open = true,
                 .steps = {{.resize = true, .cols = 0, .rows = 24},
                           {.host = kDoNaws},
                           {.resize = true, .cols = 80, .rows = 65536},
                           {.resize = true, .cols = 255, .rows = 255}},
                 .sent = kWillNaws + h("FF FA 1F 00 FF FF 00 FF FF FF F0"),
                 .agreed = true},
        NawsCase{.name = "RefusedOffer",
                 .open = true,
                 .steps = {{.host = h("FF FE 1F")}, {.resize = true, .cols = 100, .rows = 30}},
                 .sent = kWillNaws,
                 .agreed = false},
        NawsCase{.name = "DontAfterAgreementIsAcknowledged",
                 .open = true,
                 .steps = {{.host = kDoNaws},
                           {.host = h("FF FE 1F")},
                           {.resize = true, .cols = 100, .rows = 30}},
                 .sent = kWillNaws + k80x24 + h("FF FC 1F"),
                 .agreed = false},
        NawsCase{.name = "HostOfferingItsOwnSizeIsRefused",
                 .open = true,
                 .steps = {{.host = kWillNaws}},
                 .sent = kWillNaws + h("FF FE 1F"),
                 .agreed = false},
        NawsCase{
            .name = "SwitchedOffInTheSession",
            .open = true,
            .steps = {{.host = kDoNaws}, {.report = 0}, {.resize = true, .cols = 100, .rows = 30}},
            .sent = kWillNaws + k80x24 + h("FF FC 1F"),
            .agreed = false},
        NawsCase{.name = "SwitchedOffThenTheHostAsks",
                 .open = true,
                 .steps = {{.report = 0}, {.host = kDoNaws}},
                 .sent = kWillNaws + h("FF FC 1F") + h("FF FC 1F"),
                 .agreed = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetLayer, TerminalTypesCycleWithTheLastRepeatedOnce) {
    TelnetRig rig;
    rig.telnet().SetTerminalTypes({"XTERM-256COLOR", "XTERM", "VT100"});
    const std::string send = h("FF FA 18 01 FF F0");
    std::vector<std::string> names;
    // Three names make a cycle of four answers, as the last is given twice so that the host can
    // see the end of the list. Nine requests cover two cycles and the first name of a third.
    for (int i = 0; i < 9; ++i) {
        rig.sentBlocks.clear();
        rig.Receive(send);
        ASSERT_EQ(rig.sentBlocks.size(), 3u);
        names.push_back(rig.sentBlocks[1]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"XTERM-256COLOR", "XTERM", "VT100", "VT100",
                                               "XTERM-256COLOR", "XTERM", "VT100", "VT100",
                                               "XTERM-256COLOR"}));
    // A new session and a new list start from the first name.
    rig.telnet().Open({"h", 23});
    EXPECT_EQ(rig.telnet().TerminalType(), "XTERM-256COLOR");
    rig.Receive(send);
    // One request has already moved the position past the first name, so the new list has to reset
    // it.
    rig.telnet().SetTerminalTypes({"ANSI"});
    rig.sentBlocks.clear();
    // Two requests give six blocks, with the names at 1 and 4. A list of one name simply repeats
    // it.
    rig.Receive(send + send);
    EXPECT_EQ(rig.sentBlocks[1], "ANSI");
    EXPECT_EQ(rig.sentBlocks[4], "ANSI");
}
