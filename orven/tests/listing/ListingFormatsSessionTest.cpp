// The further listing formats over a real loopback connection: a LIST
// answer read with them when the host type was left to detection, and
// exactly as the type's rule reads it when the type was set by hand.

#include "ListingSessionFixture.h"
#include "support/Exchange.h"

#include "control/ControlHooks.h"
#include "listing/HostTypes.h"
#include "listing/ListingCache.h"
#include "listing/RemoteListing.h"
#include "peers/ScriptedPeer.h"
#include "profiles/SessionProfile.h"

namespace orven::test {
namespace {

using peers::ScriptedPeer;

class ListingFormatsSessionTest : public ListingSessionFixture {};

TEST_F(ListingFormatsSessionTest, OnlyForATypeLeftToDetection) {
    currentProfile().passiveMode = true;
    const std::string listing = "-rw-r--r-- 1 u g 1 Jan 10 12:34 listed\r\n"
                                "      12345    JUL-25-2009  10:32:17   vx file.txt\r\n"
                                "+i1,m824255902,/,\tdev\r\n";
    const std::vector<std::string> ruleOnly = {"listed"};
    for (const HostType type : {host::AutomaticDetect, host::Unix}) {
        SCOPED_TRACE(type);
        currentProfile().hostType = type;
        remoteCommandFlags().reset();
        listingCache().clear();
        ScriptedPeer data;
        data.accept().send(listing).close();
        data.start();
        Exchange peer(conn);
        if (type == host::AutomaticDetect) {
            peer.server().expectLine("FEAT").send("500 no\r\n");
        }
        peer.server().expectLine("PWD").send("257 \"/\"\r\n");
        if (type == host::AutomaticDetect) {
            peer.server().expectLine("SYST").send("215 UNIX Type: L8\r\n");
        }
        peer.server()
            .expectLine("HELP")
            .send("214 x\r\n")
            .expectLine("PASV")
            .send(pasvReply(data.port()) + "\r\n")
            .expectLine("LIST")
            .send("150 here\r\n")
            .run([&](int) { data.finish(); })
            .send("226 done\r\n");
        ASSERT_NE(peer.connect(), -1) << ui.joined();
        controlHooks().logonCompleted(conn, type);
        conn.setLastTypeSent('A');
        listRemoteDirectory(conn);
        const RemoteLists& l = remoteLists();
        if (type == host::AutomaticDetect) {
            EXPECT_EQ(currentProfile().hostType, host::Unix);
            EXPECT_EQ(l.files, (std::vector<std::string>{"listed", "vx file.txt"}));
            EXPECT_EQ(l.directories, (std::vector<std::string>{"..", "dev"}));
            ASSERT_EQ(l.fileDetails.size(), 2u);
            EXPECT_EQ(l.fileDetails[1].size, 12345u);
            // A type chosen by hand afterwards reads the stored listing by
            // its rule alone.
            reparseRemoteListing(conn);
            EXPECT_EQ(remoteLists().files, ruleOnly);
            EXPECT_EQ(remoteLists().directories, (std::vector<std::string>{".."}));
        } else {
            EXPECT_EQ(l.files, ruleOnly);
            EXPECT_EQ(l.directories, (std::vector<std::string>{".."}));
        }
        EXPECT_TRUE(peer.close());
        EXPECT_TRUE(data.finish()) << data.error();
    }
}

} // namespace
} // namespace orven::test
