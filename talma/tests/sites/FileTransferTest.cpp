/*
 * Checks how StartUpload and StartDownload drive a TransferClient. An upload first asks a callback
 * for files, passes them to the client's hook, and sets a status text only when the hook reports a
 * start; a download goes straight to the hook with an empty file list. A recording client keeps
 * the hook calls and status texts for checking afterwards.
 */
#include "sites/FileTransfer.h"

#include <gtest/gtest.h>

namespace talma {
namespace {

struct RecordingClient : TransferClient {
    bool TransferHook(char direction, const std::vector<std::string>& files) override {
        hooks.emplace_back(direction, files);
        // The call is recorded before the answer is given, so a hook that refuses still leaves an
        // entry; the last test counts 2 entries with no transfer started.
        return starts;
    }
    bool starts = true;
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    std::vector<std::pair<char, std::vector<std::string>>> hooks;
    std::vector<std::string> status;
};

TEST(FileTransferTest, UploadAsksForFilesUnderTheProtocolNameAndCallsTheHook) {
    RecordingClient client;
    std::vector<UploadFileRequest> asked;
    const std::vector<std::string> picked = {"/tmp/a.txt", "/tmp/b.bin"};
    EXPECT_TRUE(StartUpload(
        "Ymodem",
        [&](const UploadFileRequest& r) {
            asked.push_back(r);
            return picked;
        },
        client));
    // ASSERT stops the test here if the callback never ran, because asked[0] on an empty vector
    // would be undefined.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Ymodem");
    EXPECT_EQ(asked[0].filterName, "All files");
    EXPECT_EQ(asked[0].filterPattern, "*.*");
    EXPECT_TRUE(asked[0].mustExist);
    EXPECT_TRUE(asked[0].multiple);
    ASSERT_EQ(client.hooks.size(), 1u);
    EXPECT_EQ(client.hooks[0].first, 'U');
    EXPECT_EQ(client.hooks[0].second, picked);
    EXPECT_EQ(client.status, (std::vector<std::string>{"Uploading"}));
}

TEST(FileTransferTest, CancelledUploadDoesNothingAndDownloadNeedsNoFile) {
    RecordingClient client;
    // An empty file list is how the callback reports a cancel: the result is false and the hook is
    // not reached.
    EXPECT_FALSE(StartUpload(
        "Zmodem", [](const UploadFileRequest&) { return std::vector<std::string>{}; }, client));
    EXPECT_TRUE(client.hooks.empty());
    EXPECT_TRUE(client.status.empty());

    StartDownload(client);
    ASSERT_EQ(client.hooks.size(), 1u);
    EXPECT_EQ(client.hooks[0].first, 'D');
    EXPECT_TRUE(client.hooks[0].second.empty());
    EXPECT_EQ(client.status, (std::vector<std::string>{"Downloading"}));
}

// A hook that started nothing (no session, a protocol without a program)
// leaves the status line as it was.
TEST(FileTransferTest, NoStatusWhenTheHookStartsNothing) {
    RecordingClient client;
    client.starts = false;
    EXPECT_FALSE(StartUpload(
        "Telink", [](const UploadFileRequest&) { return std::vector<std::string>{"/a"}; }, client));
    EXPECT_FALSE(StartDownload(client));
    EXPECT_EQ(client.hooks.size(), 2u);
    EXPECT_TRUE(client.status.empty());
}

} // namespace
} // namespace talma
