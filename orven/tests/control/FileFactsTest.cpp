// SIZE, MDTM, MFMT and REST: what the answers mean, and times both ways.

#include "control/FileFacts.h"

#include "support/Exchange.h"
#include "support/SessionFixture.h"

#include <cstdint>
#include <string>

namespace orven::test {
namespace {

// Each accepted text is parsed and then formatted back, so the two conversions have to undo each
// other on whole seconds. Times count as UTC from 1970: 20240102030405 is 19724 days plus 11045
// seconds, which makes 1704164645. Year 1 lies before that and gives a negative count.
TEST(FactTimeTest, ParsedAndFormatted) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t seconds = 0;
    };
    const Case cases[] = {
        {"20240102030405", true, 1704164645},
        {"20240102030405.123", true, 1704164645}, // the fraction goes
        {"20000229235959", true, 951868799},      // a leap day
        {"19700101000000", true, 0},
        {"19000229000000", false}, // 1900 is no leap year
        {"20241301000000", false},
        {"20240100000000", false},
        {"20240431000000", false},
        {"20240102250000", false},
        {"20240102030460", false},
        {"00010101000000", true, -62135596800},
        {"2024010203040", false},
        {"202401020304056", false},
        {"20240102030405.", false},
        {"2024010203040x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -1, so a parse that returned true without storing a time would fail even
        // on the row whose time is 0.
        std::int64_t s = -1;
        EXPECT_EQ(parseFactTime(c.text, s), c.ok);
        if (c.ok) {
            EXPECT_EQ(s, c.seconds);
            EXPECT_EQ(formatFactTime(s), std::string(c.text).substr(0, 14));
        }
    }
    // A listing's modify fact may name a leap second: it is the next minute.
    std::int64_t s = -1;
    // The third argument admits second 60, which the table above refuses without it. 03:04:60
    // becomes 03:05:00, 55 seconds after 1704164645; second 61 stays refused.
    EXPECT_TRUE(parseFactTime("20240102030460", s, true));
    EXPECT_EQ(s, 1704164700);
    EXPECT_FALSE(parseFactTime("20240102030461", s, true));
}

class FileFactsTest : public SessionFixture {};

// What the server answers decides: only a whole 213 answer gives a fact.
TEST_F(FileFactsTest, AnswersThatGiveAFactAndAnswersThatDoNot) {
    struct SizeCase {
        const char* reply;
        bool ok;
        std::uint64_t size = 0;
    };
    const SizeCase sizes[] = {
        {"213 10", true, 10},
        {"213 18446744073709551615", true, UINT64_MAX},
        {"213 18446744073709551616", false}, // more than 64 bits
        {"213 12abc", false},
        {"213 ", false},
        {"213 -5", false},
        {"550 Could not get file size.", false},
        {"250 10", false},
    };
    Exchange x(conn);
    // The replies are queued in the order of the calls further down, so a check moved there has to
    // move here too.
    for (const SizeCase& c : sizes) {
        x.server().expectLine("SIZE f").send(std::string(c.reply) + "\r\n");
    }
    x.server()
        .expectLine("MDTM f")
        .send("213 20240102030405\r\n")
        .expectLine("MDTM f")
        .send("213 yesterday\r\n")
        .expectLine("MFMT 20240102030405 f")
        .send("213 Modify=20240102030405; f\r\n")
        .expectLine("MFMT 20240102030405 f")
        .send("550 Not allowed.\r\n")
        .expectLine("REST 4")
        .send("350 Restarting at 4.\r\n")
        .expectLine("REST 4")
        .send("502 Command not implemented.\r\n");
    const Socket ctrl = x.connect();
    ASSERT_NE(ctrl, -1);
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.reply);
        // No row expects 7, so a refused answer must leave the caller's variable untouched and an
        // accepted one must replace it.
        std::uint64_t size = 7;
        EXPECT_EQ(remoteSize(conn, "f", size), c.ok);
        EXPECT_EQ(size, c.ok ? c.size : 7u);
    }
    std::int64_t when = 0;
    EXPECT_TRUE(remoteModified(conn, "f", when));
    EXPECT_EQ(when, 1704164645);
    // A 213 code is not enough: the word after it has to parse as a time.
    EXPECT_FALSE(remoteModified(conn, "f", when));
    // The seconds go out as 20240102030405, the reverse of the MDTM answer read above.
    EXPECT_TRUE(setRemoteModified(conn, "f", 1704164645));
    EXPECT_FALSE(setRemoteModified(conn, "f", 1704164645));
    EXPECT_TRUE(restartAt(conn, 4));
    EXPECT_FALSE(restartAt(conn, 4));
    EXPECT_TRUE(x.close());
}

} // namespace
} // namespace orven::test
