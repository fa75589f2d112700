#pragma once

// Shared pieces of the transfer tests: a fake view of the windows, the
// session fixture with a local folder and small socket helpers for the
// server side of active data connections.

#include "support/SessionFixture.h"

#include "control/FtpSession.h"
#include "transfer/TransferView.h"
#include "ui/OrvenUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orven::test {

class FakeView : public TransferView {
public:
    void openTransferStatus(const std::string& text, std::uint64_t expected) override {
        opened.push_back(text);
        expectedSizes.push_back(expected);
    }
    void showByteCount(bool, std::int64_t total) override {
        if (total >= 0) {
            lastCount = total;
        }
    }
    void closeTransferStatus() override { ++closed; }
    void yield() override {
        ++yields;
        if (onYield) {
            onYield();
        }
    }
    void showTransferMode(char mode) override { modes.push_back(mode); }
    void transferErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
    std::vector<std::string> selectedFiles(bool remote) override {
        return remote ? remoteSelection : localSelection;
    }
    void addLocalFile(const std::string& name) override { added.push_back(name); }
    void listLocalDirectory() override { ++localListings; }
    void refreshRemoteDirectory() override { ++remoteListings; }
    std::string remoteDirectory() override { return remoteDir; }
    ResumeChoice askResume(const ResumeQuestion& q) override {
        questions.push_back(q);
        const ResumeChoice c = resumeAnswers.empty() ? ResumeChoice::Skip : resumeAnswers.front();
        if (!resumeAnswers.empty()) {
            resumeAnswers.pop_front();
        }
        return c;
    }

    std::vector<std::string> opened, errorBoxes, added, localSelection, remoteSelection;
    std::vector<std::uint64_t> expectedSizes;
    std::vector<char> modes;
    std::int64_t lastCount = -1;
    int closed = 0, yields = 0, localListings = 0, remoteListings = 0;
    std::string remoteDir = "/pub";
    std::function<void()> onYield;
    std::deque<ResumeChoice> resumeAnswers; // then Skip
    std::vector<ResumeQuestion> questions;
};

// A clean session with quiet options and a fake view; a temporary directory
// for local files, which is also the current one.
class TransferFixture : public SessionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the control connection to a scripted peer and marks it logged on.
    void connectTo(std::uint16_t port);
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string readFile(const std::string& name) const;
    void writeFile(const std::string& name, const std::string& bytes) const;

    FakeView view;
    std::string dir;
    std::string startDir;
};

// "227 Entering Passive Mode (127,0,0,1,h,l)." for a port on loopback.
std::string pasvReply(std::uint16_t port, const std::string& address = "127,0,0,1");

// Server side of an active connection, for ScriptedPeer::run steps.
std::string readLineFd(int fd);
bool sendAllFd(int fd, const std::string& bytes);
// Reads the PORT line, answers it, and returns the port it names (0 when unreadable).
std::uint16_t answerPort(int fd, const std::string& reply = "200 PORT command successful.\r\n");
// Connects from a local address (such as 127.0.0.2) to 127.0.0.1:port.
int connectFrom(const char* source, std::uint16_t port);
// Waits until the other side closes (true) or the time runs out.
bool waitClosed(int fd, int ms = 10000);

std::string randomBytes(std::size_t n, unsigned seed = 1);

} // namespace orven::test
