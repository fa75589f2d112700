// Blocks, block streams, the layer queues and the terminal layer's sending.

#include "LayerTestSupport.h"

#include "layers/BlockStream.h"
#include "layers/TelnetLayer.h"
#include "layers/TerminalLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace talma;
using namespace layertest;

namespace {

// Checks how bytes are stored in blocks, read back through a stream and passed between layers. The
// early tests drive DataBlock and BlockStream directly; the later ones put a TerminalLayer on top
// of a FakeLower and look at the queues, the recording window and what the fake was sent. Layers
// notify their neighbours by posted messages, so a test runs drainPosted before it looks at their
// effect. The terminal layer owns the fake, so the raw pointer a test keeps is good only while
// that layer lives.
BlockPtr block(const std::string& s) {
    return MakeBlock(s.data(), s.size());
}

TEST(DataBlock, CopiesItsBytesOrCarriesNone) {
    const std::string s = "hello";
    DataBlock b(s.data(), s.size());
    EXPECT_EQ(b.Size(), 5);
    EXPECT_EQ(b.Length(), 5);
    EXPECT_EQ(bytes(b), "hello");
    // Different addresses show that the block holds its own copy, so a caller may reuse its buffer
    // afterwards.
    EXPECT_NE(static_cast<const void*>(b.Data()), static_cast<const void*>(s.data()));

    // A length of zero gives a null Data even though the source pointer is valid.
    DataBlock empty(s.data(), 0);
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.Length(), 0);
}

TEST(DataBlock, PartialSendDropsFromTheFront) {
    // A send that took 3 of 10 bytes leaves the last 7 to go first.
    DataBlock b("0123456789", 10);
    b.DropFront(3);
    EXPECT_EQ(bytes(b), "3456789");
    // Size stays at the 10 bytes the block was made with, though 7 are left to send.
    EXPECT_EQ(b.Size(), 10);
    // Dropping more than the 7 bytes left empties the block instead of running past its end.
    b.DropFront(100);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Data(), nullptr);
}

TEST(BlockStream, ReadsBlocksAsOneStreamPassingEmptyOnes) {
    BlockStream s;
    s.Append(block("abcde"));
    s.Append(block(""));
    s.Append(block("fghijkl"));
    EXPECT_EQ(s.Available(), 12u);
    std::string got;
    std::uint8_t c;
    // Twelve reads cover 5 + 0 + 7 bytes; the empty block in the middle must not look like the end
    // of the stream.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(s.ReadByte(c));
        got += static_cast<char>(c);
    }
    EXPECT_EQ(got, "abcdefghijkl");
    EXPECT_FALSE(s.ReadByte(c));
    EXPECT_EQ(s.Available(), 0u);
}

TEST(BlockStream, EmptyStreamReadsNothing) {
    BlockStream s;
    std::uint8_t c;
    char buf[4];
    EXPECT_FALSE(s.ReadByte(c));
    EXPECT_EQ(s.Read(buf, sizeof buf), 0u);
    s.Append(block(""));
    EXPECT_EQ(s.Available(), 0u);
    EXPECT_FALSE(s.ReadByte(c));
    // A block appended after everything was read is read next.
    s.Append(block("x"));
    EXPECT_EQ(s.Available(), 1u);
    ASSERT_TRUE(s.ReadByte(c));
    EXPECT_EQ(c, 'x');
}

TEST(BlockStream, KeepsThreeReadBlocksAheadOfTheCurrentOne) {
    BlockStream s;
    for (int i = 0; i < 7; ++i) {
        s.Append(block(std::string(3, static_cast<char>('a' + i))));
    }
    char buf[18];
    ASSERT_EQ(s.Read(buf, sizeof buf), 18u); // six blocks read, the seventh current
    // Of the seven blocks a, b and c are gone; d, e and f are kept as read, and g is current at
    // index 3, which makes four.
    EXPECT_EQ(s.BlockCount(), 4u);
    EXPECT_EQ(s.CurrentIndex(), 3);
    EXPECT_EQ(s.Available(), 3u);
    ASSERT_EQ(s.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "ggg");
}

TEST(BlockStream, ReadAndSpansCrossBlocksAndRunsOfEmptyBlocks) {
    // Spans must stay valid although passing empty blocks frees read ones.
    BlockStream s;
    std::string expected;
    // Block i holds i letters when i is a multiple of 3 and is empty otherwise, so the stream
    // opens with three empty blocks and has pairs of them later; the total is 3 + 6 + ... + 39 =
    // 273 bytes.
    for (int i = 0; i < 40; ++i) {
        const std::string part =
            (i % 3 == 0) ? std::string(i, static_cast<char>('A' + i % 26)) : "";
        expected += part;
        s.Append(block(part));
    }
    EXPECT_EQ(s.Available(), expected.size());
    std::string got;
    const std::uint8_t* p = nullptr;
    while (const std::size_t n = s.ReadSpan(p, 7)) {
        got.append(reinterpret_cast<const char*>(p), n);
    }
    EXPECT_EQ(got, expected);
    EXPECT_LE(s.BlockCount(), 4u);
}

TEST(Layers, OneMessageTakesEveryBlockWaitingThenTheNextFindsNone) {
    RecordingWindow window;
    auto lowerOwned = std::make_unique<FakeLower>();
    FakeLower* lower = lowerOwned.get();
    TerminalLayer terminal(std::move(lowerOwned), &window);
    lower->EnqueueUp(block("one"));
    lower->EnqueueUp(block("two"));
    // SendMessage runs the handler before it returns, so the queue is already empty at the next
    // check; the window's messages are counted after a drain.
    terminal.SendMessage(WM_LAYER_UP);
    EXPECT_EQ(lower->UpCount(), 0);
    terminal.SendMessage(WM_LAYER_UP); // harmless
    drainPosted();
    EXPECT_EQ(window.count(WM_TERM_DATA), 2); // one per block
    char buf[16];
    const std::size_t n = terminal.Received().Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "onetwo");
}

TEST(Layers, BlocksQueuedTogetherLeaveAsOneWhileTheyFitABlock) {
    // Option answers of three bytes each must leave in one write, not one
    // small packet each; a full block is never copied into another.
    FakeLower lower;
    lower.EnqueueDown(block("IAC"));
    lower.EnqueueDown(block("ab"));
    lower.EnqueueDown(block(""));
    lower.EnqueueDown(block("cd"));
    const std::string full(DataBlock::kMaxLength, 'f');
    lower.EnqueueDown(block(full));
    lower.EnqueueDown(block("g"));
    // The four blocks before the full one hold 3 + 2 + 0 + 2 = 7 bytes and become one. The return
    // value counts the blocks joined, the empty one included.
    EXPECT_EQ(lower.CoalesceDown(), 4);
    ASSERT_EQ(lower.DownCount(), 3);
    EXPECT_EQ(bytes(*lower.DequeueDown()), "IACabcd");
    EXPECT_EQ(lower.CoalesceDown(), 0); // the full block stays as it is
    EXPECT_EQ(bytes(*lower.DequeueDown()), full);
    EXPECT_EQ(lower.CoalesceDown(), 0);
    EXPECT_EQ(bytes(*lower.DequeueDown()), "g");
    EXPECT_EQ(lower.CoalesceDown(), 0);
}

TEST(Layers, PostsReachTheNeighboursAndSkipMissingOnes) {
    RecordingWindow window;
    auto lowerOwned = std::make_unique<FakeLower>();
    FakeLower* lower = lowerOwned.get();
    TerminalLayer terminal(std::move(lowerOwned), &window);
    EXPECT_EQ(lower->Upper(), &terminal);
    EXPECT_EQ(terminal.Lower(), lower);
    lower->Receive("abc");
    drainPosted();
    EXPECT_EQ(window.count(WM_TERM_DATA), 1);
    terminal.PostUp(); // no Upper: skipped
    lower->PostDown(); // no Lower: skipped
    drainPosted();
    terminal.Open({"host", 23});
    // Both calls are checked without a drain, so they must reach the lower layer before they
    // return, with the 3 unchanged.
    terminal.Close(3);
    EXPECT_EQ(lower->opened, std::vector<std::string>{"host"});
    EXPECT_EQ(lower->closed, std::vector<int>{3});
}

struct SendCase {
    const char* name;
    std::function<void(TerminalLayer&)> send;
    std::vector<std::string> blocks; // what waits in the DownQueue
};

class TerminalSending : public ::testing::TestWithParam<SendCase> {};

TEST_P(TerminalSending, QueuesTheRightBlocks) {
    app();
    auto lowerOwned = std::make_unique<FakeLower>();
    FakeLower* lower = lowerOwned.get();
    lower->takeDown = true;
    TerminalLayer terminal(std::move(lowerOwned), nullptr);
    GetParam().send(terminal);
    drainPosted();
    // Comparing the whole list tells no block at all, as for a null text, from one empty block, as
    // for an empty text.
    EXPECT_EQ(lower->sentBlocks, GetParam().blocks);
}

// The first byte is the length: 5 bytes follow, but the zero after b ends the string early.
const unsigned char kWithZero[] = {5, 'a', 'b', 0, 'c', 'd'};
// Length 3 with four letters behind it, so w must not be sent; there is no closing zero to stop
// at.
const unsigned char kFull[] = {3, 'x', 'y', 'z', 'w'};

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalSending,
    ::testing::Values(
        SendCase{"SendData",
                 [](TerminalLayer& t) { t.SendData("ab\0c", 4); },
                 {std::string("ab\0c", 4)}},
        SendCase{"SendTextEmptyGivesEmptyBlock", [](TerminalLayer& t) { t.SendText(""); }, {""}},
        SendCase{"SendTextNull", [](TerminalLayer& t) { t.SendText(nullptr); }, {}},
        SendCase{"SendTextLeavesTheZero", [](TerminalLayer& t) { t.SendText("ls\r"); }, {"ls\r"}},
        SendCase{
            "SendStringStopsAtZero", [](TerminalLayer& t) { t.SendString(kWithZero); }, {"ab"}},
        SendCase{"SendStringUsesItsLength", [](TerminalLayer& t) { t.SendString(kFull); }, {"xyz"}},
        SendCase{"SendStringNull", [](TerminalLayer& t) { t.SendString(nullptr); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalLayer, LongDataIsSplitIntoBlocksWithoutLoss) {
    app();
    auto lowerOwned = std::make_unique<FakeLower>();
    FakeLower* lower = lowerOwned.get();
    lower->takeDown = true;
    TerminalLayer terminal(std::move(lowerOwned), nullptr);
    std::string big(200000, '\0');
    // The bytes count up and wrap at 256, so zeros occur throughout and splitting that stopped at
    // a zero would show.
    std::iota(big.begin(), big.end(), 0);
    terminal.SendData(big.data(), big.size());
    drainPosted();
    // Four blocks for 200000 bytes holds while kMaxLength is from 50000 to 66666; another maximum
    // needs another count here.
    ASSERT_EQ(lower->sentBlocks.size(), 4u);
    EXPECT_EQ(lower->sentBlocks[0].size(), DataBlock::kMaxLength);
    EXPECT_EQ(lower->sent, big);
}

TEST(Layers, DestroyingTheTopDestroysTheChainAndItsBlocks) {
    app();
    bool lowerGone = false;
    RecordingWindow window;
    auto lower = std::make_unique<FakeLower>(&lowerGone);
    FakeLower* raw = lower.get();
    auto telnet = std::make_unique<TelnetLayer>(std::move(lower));
    auto terminal = std::make_unique<TerminalLayer>(std::move(telnet), &window);
    // Blocks are left in both queues, and below in the stream too, so the destruction has
    // something to free in each place.
    raw->EnqueueUp(block("left up"));
    raw->EnqueueDown(block("left down"));
    terminal->SendText("queued");
    terminal->Received().Append(block("unread"));
    terminal.reset(); // blocks are freed with their queues (checked under ASan)
    EXPECT_TRUE(lowerGone);
    drainPosted(); // messages to the destroyed layers go nowhere
}

} // namespace
