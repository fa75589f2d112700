#include "CommandLine.h"

#include "BrowsingConnection.h"

#include "listing/UnattendedTree.h"
#include "platform/core/AsyncSocket.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "transfer/UnattendedRun.h"
#include "ui/OrvenUi.h"

#include <QGuiApplication>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace orven {

namespace {

std::optional<int>& unattendedResult() {
    static std::optional<int> result;
    return result;
}

bool g_batch = false;

// The unattended run's view of the windows: every box's text also goes to
// standard error for the script or timer job that started us; in a run
// that must not wait, boxes are taken as read and prompts as cancelled.
class UnattendedUi : public OrvenUi {
public:
    explicit UnattendedUi(bool quiet) : inner_(ui()), quiet_(quiet) { setUi(this); }
    ~UnattendedUi() override { setUi(&inner_); }
    UnattendedUi(const UnattendedUi&) = delete;
    UnattendedUi& operator=(const UnattendedUi&) = delete;

    void logLine(std::string_view line) override { inner_.logLine(line); }
    bool prompt(PromptKind kind, std::string_view text, unsigned helpContext,
                std::string& answer) override {
        return !quiet_ && inner_.prompt(kind, text, helpContext, answer);
    }
    int messageBox(std::string_view text, unsigned flags) override {
        std::fprintf(stderr, "ORVEN: %.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
        return quiet_ ? IDOK : inner_.messageBox(text, flags);
    }
    void beep() override { inner_.beep(); }
    void setBusy(bool busy) override { inner_.setBusy(busy); }

private:
    OrvenUi& inner_;
    bool quiet_;
};

} // namespace

bool batchRun() {
    return g_batch;
}

bool takeBatchSwitch(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "-batch") == 0) {
            g_batch = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    if (kept < argc) {
        argv[kept] = nullptr;
    }
    argc = kept;
    return g_batch;
}

int runUnattended(const std::string& commandLine) {
    // Off screen, or with -batch, nobody answers a box or a prompt: boxes are
    // taken as read (their texts go to the error output), prompts as
    // cancelled.
    const bool quiet = g_batch || QGuiApplication::platformName() == QLatin1String("offscreen");
    UnattendedUi unattendedUi(quiet);
    std::unique_ptr<platform::ui::ScriptedMessageBoxes> boxes;
    std::unique_ptr<platform::ui::ScriptedPrompts> prompts;
    if (quiet) {
        if (!platform::ui::ScriptedMessageBoxes::active()) {
            boxes = std::make_unique<platform::ui::ScriptedMessageBoxes>();
        }
        if (!platform::ui::ScriptedPrompts::active()) {
            prompts = std::make_unique<platform::ui::ScriptedPrompts>();
        }
    }
    // Counted: harmless when the program start has already started them.
    platform::StartSockets();
    setUnattendedTreeRunner(&runUnattendedTree);
    const int result = runCommandLine(browsingConnection(), commandLine);
    if (boxes) {
        for (const auto& box : boxes->boxes()) {
            std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
        }
    }
    unattendedResult() = result;
    return result;
}

int unattendedExitStatus(int loopCode) {
    const auto& result = unattendedResult();
    if (!result) {
        return loopCode;
    }
    return *result == 1 ? 0 : static_cast<int>(lastUnattendedOutcome());
}

bool isUnattendedStart(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    std::size_t i = 0;
    for (const char* sw : {"-i", "-p"}) {
        if (i < words.size() && words[i].compare(0, 2, sw) == 0) {
            i += 2;
        }
    }
    std::string rest;
    for (; i < words.size(); ++i) {
        rest += (rest.empty() ? "" : " ") + words[i];
    }
    return rest.size() > 3;
}

void chooseHeadlessPlatform(int argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("QT_QPA_PLATFORM")) {
        return;
    }
    if (g_batch && isUnattendedStart(argc, argv)) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return;
    }
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) {
        return;
    }
    if (isUnattendedStart(argc, argv)) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

} // namespace orven
