/*
 * Lets control code run in a test without a window: what it reports is recorded, and its questions
 * are answered from a queue the test fills. The session, hooks, profile, options and settings path
 * are reached through free functions, so they outlive a single test. SetUp therefore gives each a
 * fresh value before the body runs, and TearDown closes leftover sockets and drops what the test
 * installed.
 */
#pragma once

// A scripted stand-in for the main window, and a fixture that gives each test
// a fresh session, profile and settings file.

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FakeUi : public orven::OrvenUi {
public:
    struct Prompt {
        orven::PromptKind kind;
        std::string text;
        unsigned help;
    };

    void logLine(std::string_view line) override {
        log.emplace_back(line);
        // The line is stored first, so the callback already finds it in log. It runs inside the
        // logging call, which lets a test act at an exact point of an exchange.
        if (onLog) {
            onLog(line);
        }
    }
    bool prompt(orven::PromptKind kind, std::string_view text, unsigned help,
                std::string& answer) override {
        prompts.push_back({kind, std::string(text), help});
        // An empty queue and a queued nullopt both count as a cancel and leave answer untouched,
        // but only the nullopt is used up. With {nullopt, "x"} the calls give false, then "x",
        // then false from there on.
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) {
                answers.pop_front();
            }
            return false;
        }
        answer = *answers.front();
        answers.pop_front();
        return true;
    }
    int messageBox(std::string_view text, unsigned) override {
        boxes.emplace_back(text);
        return orven::IDOK;
    }
    void beep() override { ++beeps; }
    void setBusy(bool b) override { busy = b; }

    bool logged(std::string_view line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    int count(std::string_view line) const {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
    std::string joined() const {
        std::string s;
        for (const auto& l : log) {
            s += l + "\n";
        }
        return s;
    }

    std::vector<std::string> log;
    std::deque<std::optional<std::string>> answers; // nullopt: the user cancels
    std::vector<Prompt> prompts;
    std::vector<std::string> boxes;
    std::function<void(std::string_view)> onLog;
    int beeps = 0;
    bool busy = false;
};

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does.
        static int argc = 1;
        static char arg0[] = "test";
        static char* argv[] = {arg0, nullptr};
        // Run by hand, the tests still keep out of the real settings home.
        ::setenv("ORVEN_HOME",
                 (std::filesystem::temp_directory_path() / "orven-control-tests").c_str(), 0);
        // Qt allows one application object per process, and several suites may share the program.
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
        orven::setKeyringAllowed(false);
    }

    void SetUp() override {
        ASSERT_EQ(platform::StartSockets(), 0);
        orven::setUi(&ui);
        orven::resetSession();
        orven::controlHooks() = orven::ControlHooks();
        orven::currentProfile() = orven::SessionProfile();
        orven::sessionOptions() = orven::SessionOptions();
        orven::programOptions() = orven::ProgramOptions();
        orven::firewallSettings() = orven::FirewallSettings();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterized tests have slashes in their names, which would read as directories:
        // Cases/Table and Steps/One become Cases-Table-Steps-One.INI.
        std::replace(name.begin(), name.end(), '/', '-');
        iniPath = platform::joinPath(platform::settingsHome("orven"), name + ".INI");
        std::filesystem::remove(iniPath);
        orven::setSettingsPath(iniPath);
        orven::setTimeoutTickForTesting(0);
    }

    void TearDown() override {
        orven::FtpSession& f = orven::session();
        // The handles are read from the session, so this has to come before resetSession; -1 means
        // no socket.
        for (int s : {f.ctrlSocket(), f.dataSocket(), f.listenSocket()}) {
            if (s != -1) {
                platform::closeSocketHandle(s);
            }
        }
        orven::resetSession();
        orven::controlHooks() = orven::ControlHooks();
        // ui is a member of this fixture and dies with it, so the global pointer must be dropped
        // first.
        orven::setUi(nullptr);
        orven::setTimeoutTickForTesting(0);
        platform::StopSockets();
    }

    FakeUi ui;
    std::string iniPath;
};

} // namespace testsupport
