// The serial driver under the terminal layer, on a pseudo-terminal pair
// made by socat with a shell on the other end.

#include "layers/SerialDriver.h"

#include "LayerTestSupport.h"

#include "layers/TerminalLayer.h"
#include "peers/RealServers.h"

#include <gtest/gtest.h>

using namespace layertest;

namespace {

// The terminal layer owns the driver, and the driver member is a plain pointer into it that is
// good no longer than terminal itself. Status reaches window and text reaches received while a
// test pumps events, so a check made without pumping sees the state as it was.
class SerialRig {
public:
    SerialRig() {
        app();
        window.onMessage = [this](unsigned m, platform::WParam) {
            if (m == talma::WM_TERM_DATA) {
                char buf[2049];
                // Reads until nothing is left, so text longer than one buffer is still collected
                // whole.
                while (const std::size_t n = terminal->Received().Read(buf, sizeof buf)) {
                    received.append(buf, n);
                }
            }
        };
        auto d = std::make_unique<talma::SerialDriver>(&window);
        // The pointer is taken before the move below leaves d empty.
        driver = d.get();
        platform::SerialSettings s;
        s.speed = 115200;
        driver->SetSettings(s);
        terminal = std::make_unique<talma::TerminalLayer>(std::move(d), &window);
    }
    ~SerialRig() {
        terminal.reset();
        drainPosted();
    }
    int status(platform::WParam w) const { return window.count(talma::WM_CONN_STATUS, w); }
    bool waitReceived(const std::string& what) {
        return pumpUntil([&] { return received.find(what) != std::string::npos; }, 15000);
    }

    // Declared before the layers, so the recording ui is in place when they are built and outlives
    // them.
    RecordingUi ui;
    RecordingWindow window;
    talma::SerialDriver* driver = nullptr;
    std::unique_ptr<talma::TerminalLayer> terminal;
    std::string received;
};

TEST(SerialDriver, AShellOverTheLineWhichIsOursAloneUntilClosed) {
    peers::SerialShell line;
    if (!line.start()) {
        GTEST_SKIP() << line.skipReason();
    }
    SerialRig rig;
    rig.terminal->Open({line.device(), 0, ""});
    ASSERT_TRUE(pumpUntil([&] { return rig.status(1) == 1; })) << rig.ui.boxes.size();
    EXPECT_TRUE(rig.driver->IsOpen());
    // An echo of the typed line still has the two quotes in it, so "hello" in one piece has to be
    // the shell's output.
    rig.terminal->SendText("echo he''llo\r");
    ASSERT_TRUE(rig.waitReceived("hello")) << rig.received;
    // The streamed text is evaluated when the check fails and not otherwise, so front() is never
    // called on an empty list.
    EXPECT_TRUE(rig.ui.boxes.empty()) << rig.ui.boxes.front().text;

    // A second opener is refused while the session runs, and gets the line
    // once it is closed.
    platform::SerialLine other;
    std::string error;
    EXPECT_FALSE(other.Open(line.device(), {}, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    rig.terminal->Close(3);
    // Checked without pumping: the line has been let go by the time Close returns, and the second
    // opener gets it at once.
    EXPECT_FALSE(rig.driver->IsOpen());
    EXPECT_TRUE(other.Open(line.device(), {}, error)) << error;
    other.Close();

    // Keys typed while closed go nowhere; the next session starts clean.
    rig.terminal->SendText("echo typed-while-closed\r");
    pumpFor(100);
    EXPECT_EQ(rig.driver->DownCount(), 0);
    rig.terminal->Open({line.device(), 0, ""});
    // The count runs over the rig's whole life, so the second session shows as 2.
    ASSERT_TRUE(pumpUntil([&] { return rig.status(1) == 2; }));
    rig.received.clear();
    rig.terminal->SendText("echo ag''ain\r");
    ASSERT_TRUE(rig.waitReceived("again")) << rig.received;
    EXPECT_EQ(rig.received.find("typed-while-closed"), std::string::npos) << rig.received;
}

TEST(SerialDriver, ALineThatGoesAwayEndsTheSessionWithAMessage) {
    peers::SerialShell line;
    if (!line.start()) {
        GTEST_SKIP() << line.skipReason();
    }
    SerialRig rig;
    rig.terminal->Open({line.device(), 0, ""});
    ASSERT_TRUE(pumpUntil([&] { return rig.status(1) == 1; }));
    line.kill();
    ASSERT_TRUE(pumpUntil([&] { return rig.status(0) == 1; }));
    EXPECT_FALSE(rig.driver->IsOpen());
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_NE(rig.ui.boxes[0].text.find("was lost"), std::string::npos) << rig.ui.boxes[0].text;
    EXPECT_EQ(rig.ui.boxes[0].caption, "Serial line");
}

// One path exists but is no terminal, the other does not exist. The box must carry both the reason
// and the device, and count() without a wParam shows that no status of any value was posted.
TEST(SerialDriver, DevicesThatCannotBeOpenedAreSaidAndPostNothing) {
    struct Case {
        const char* device;
        const char* says;
    };
    for (const Case c :
         {Case{"/dev/null", "not a terminal"}, Case{"/nonexistent/ttyUSB9", "No such file"}}) {
        SerialRig rig;
        rig.terminal->Open({c.device, 0, ""});
        // Gives a late message time to arrive before the zero count is checked.
        pumpFor(50);
        ASSERT_EQ(rig.ui.boxes.size(), 1u) << c.device;
        EXPECT_NE(rig.ui.boxes[0].text.find(c.says), std::string::npos) << rig.ui.boxes[0].text;
        EXPECT_NE(rig.ui.boxes[0].text.find(c.device), std::string::npos);
        EXPECT_EQ(rig.window.count(talma::WM_CONN_STATUS), 0);
    }
}

} // namespace
