// The emulation host without a window: which modules it takes, the pieces
// it feeds them, the cap on a module that never stops reporting blocks, and
// the settings it hands the shipped module.

#include "emulation/EmulationHost.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace talma {
namespace {

std::string Module(const std::string& name) {
    return platform::joinPath(platform::programDirectory(), "modules/" + name);
}

struct Recorder : ReplyTarget {
    std::string sent;
    void SendData(const char* d, std::size_t n) override { sent.append(d, n); }
};

TEST(EmulationHost, TakesOnlyCompleteModulesOfVersionOneOrLater) {
    using R = EmulationHost::LoadResult;
    const struct {
        const char* file;
        R result;
    } cases[] = {
        {.file = "all/v10.so", .result = R::Loaded},
        {.file = "all/old.so", .result = R::TooOld},
        {.file = "all/noversion.so", .result = R::TooOld},
        {.file = "all/nomapkey.so", .result = R::NotLoaded},
        {.file = "all/missing.so", .result = R::NotLoaded},
    };
    for (const auto& c : cases) {
        ScreenBuffer screen;
        EmulationHost host(screen);
        EXPECT_EQ(host.Load(Module(c.file)), c.result) << c.file;
        EXPECT_EQ(host.HasEmulation(), c.result == R::Loaded) << c.file;
        EXPECT_EQ(host.Feed("ab", 2), c.result == R::Loaded) << c.file;
    }
}

TEST(EmulationHost, FeedsInPiecesTheInterfaceAllowsAndUnloadStops) {
    ScreenBuffer screen;
    EmulationHost host(screen);
    ASSERT_EQ(host.Load(Module("all/v10.so")), EmulationHost::LoadResult::Loaded);
    EXPECT_EQ(host.Name(), "Test One");
    const std::string big(70000, 'x');
    EXPECT_TRUE(host.Feed(big.data(), big.size()));
    platform::SharedLibrary lib; // the same loaded image: its counters
    ASSERT_TRUE(lib.load(Module("all/v10.so")));
    EXPECT_EQ(lib.function<unsigned (*)()>("LargestFeed")(), EmulationHost::MaxFeed);
    host.Unload();
    EXPECT_FALSE(host.HasEmulation());
    EXPECT_FALSE(host.Feed("x", 1));
    EXPECT_EQ(host.Name(), "Test One"); // the last module's name stays
}

TEST(EmulationHost, AModuleThatNeverStopsIsCappedPerPiece) {
    ScreenBuffer screen;
    EmulationHost host(screen);
    ASSERT_EQ(host.Load(Module("runaway/endless.so")), EmulationHost::LoadResult::Loaded);
    EXPECT_TRUE(host.Feed("x", 1));
    EXPECT_EQ(host.BlocksApplied(),
              static_cast<unsigned long long>(EmulationHost::MaxBlocksPerDrain));
    EmulationMessage key{};
    key.message = EMULATION_WM_KEYDOWN;
    host.KeyDown(key);
    EXPECT_EQ(host.BlocksApplied(),
              2ull * static_cast<unsigned long long>(EmulationHost::MaxBlocksPerDrain));
}

TEST(EmulationHost, TheShippedModuleKeepsItsSettingsInTheProgramsHome) {
    EXPECT_EQ(EmulationHost::SettingsFileName("/x/vt100.so"), "VT100.INI");
    platform::ProfileFile vt(platform::settingsHome("talma") + "/VT100.INI");
    ASSERT_TRUE(vt.writeString("VT100", "Answerback", "from the home"));
    ASSERT_TRUE(vt.writeString("VT100", "CRMovesDown", "1"));
    ScreenBuffer screen;
    EmulationHost host(screen);
    Recorder r;
    host.SetReplyTarget(&r);
    ASSERT_EQ(host.Load(platform::joinPath(platform::programDirectory(), "../bin/vt100.so")),
              EmulationHost::LoadResult::Loaded);
    host.Feed("\x05"
              "a\rb",
              4);
    EXPECT_EQ(r.sent, "from the home");
    EXPECT_EQ(screen.Cursor().row, 1); // CR moved down
}

} // namespace
} // namespace talma
