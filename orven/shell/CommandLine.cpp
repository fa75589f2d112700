#include "CommandLine.h"

#include "BrowsingConnection.h"

#include "listing/UnattendedTree.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/StopSignals.h"
#include "platform/core/SystemFacts.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "transfer/ProgressMeter.h"
#include "transfer/SftpUnattended.h"
#include "transfer/Transfers.h"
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
bool g_quietMeter = false;
bool g_verbose = false;
bool g_transferSwitches = false;
int g_stopSignal = 0;
std::string g_linkLeftToWindow;

// The unattended run's view of the windows: every box's text also goes to
// standard error for the script or timer job that started us; in a run
// that must not wait, boxes are taken as read and prompts as cancelled.
class UnattendedUi : public OrvenUi {
public:
    UnattendedUi(bool quiet, ProgressMeter* meter) : inner_(ui()), quiet_(quiet), meter_(meter) {
        setUi(this);
    }
    ~UnattendedUi() override { setUi(&inner_); }
    UnattendedUi(const UnattendedUi&) = delete;
    UnattendedUi& operator=(const UnattendedUi&) = delete;

    void logLine(std::string_view line) override {
        // -v: the exchange with the server as it happens, on a line of its own.
        if (g_verbose) {
            if (meter_) {
                meter_->endLine();
            }
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stderr);
        }
        inner_.logLine(line);
    }
    bool prompt(PromptKind kind, std::string_view text, unsigned helpContext,
                std::string& answer) override {
        return !quiet_ && inner_.prompt(kind, text, helpContext, answer);
    }
    int messageBox(std::string_view text, unsigned flags) override {
        if (meter_) {
            meter_->endLine();
        }
        std::fprintf(stderr, "ORVEN: %.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
        return quiet_ ? IDOK : inner_.messageBox(text, flags);
    }
    void beep() override { inner_.beep(); }
    void setBusy(bool busy) override { inner_.setBusy(busy); }

private:
    OrvenUi& inner_;
    bool quiet_;
    ProgressMeter* meter_;
};

void writeToStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

bool batchRun() {
    return g_batch;
}

bool takeTransferSwitches(int& argc, char** argv) {
    UnattendedFiles& files = unattendedFiles();
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        std::string* file = a == "-o" || a == "--output"        ? &files.output
                            : a == "-T" || a == "--upload-file" ? &files.upload
                                                                : nullptr;
        if (file) {
            g_transferSwitches = true;
            if (i + 1 >= argc || argv[i + 1][0] == 0) {
                ok = false;
                continue;
            }
            *file = argv[++i];
        } else if (a == "-q" || a == "-s" || a == "--silent") {
            g_transferSwitches = true;
            g_quietMeter = true;
        } else if (a == "-v" || a == "--verbose") {
            g_transferSwitches = true;
            g_verbose = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    if (kept < argc) {
        argv[kept] = nullptr;
    }
    argc = kept;
    return ok;
}

std::string linkLeftToWindow() {
    return g_linkLeftToWindow;
}

bool transferSwitchesGiven() {
    return g_transferSwitches;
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
    // The meter goes to a terminal only: a script's pipe or log gets none.
    std::unique_ptr<ProgressMeter> meter;
    if (!g_quietMeter && platform::isTerminal(2)) {
        meter = std::make_unique<ProgressMeter>(writeToStandardError, platform::terminalColumns(2));
    }
    UnattendedUi unattendedUi(quiet, meter.get());
    // Ctrl+C or a kill stops the transfer at the server and keeps what came.
    platform::StopSignals stopSignals([](int signal) {
        g_stopSignal = signal;
        abortRunningTransfer(browsingConnection());
        stopRunningSftp();
    });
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
    // One link alone, with someone to show a window to: a directory it
    // names opens in the window rather than failing as a download.
    const bool loneLink =
        commandLine.find(' ') == std::string::npos &&
        (commandLine.rfind("ftp://", 0) == 0 || commandLine.rfind("ftpes://", 0) == 0 ||
         commandLine.rfind("ftps://", 0) == 0);
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const bool desktop = set("DISPLAY") || set("WAYLAND_DISPLAY");
    setDirectoriesToWindow(!g_batch && desktop && loneLink && !transferSwitchesGiven());
    const int result = runCommandLine(browsingConnection(), commandLine);
    setDirectoriesToWindow(false);
    meter.reset();
    if (lastUnattendedOutcome() == UnattendedOutcome::NamesDirectory) {
        g_linkLeftToWindow = commandLine + "/";
        return result;
    }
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
    if (g_stopSignal != 0) {
        return 128 + g_stopSignal;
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
    using platform::environmentSet;
    if (environmentSet("QT_QPA_PLATFORM")) {
        return;
    }
    if (g_batch && isUnattendedStart(argc, argv)) {
        platform::setEnvironmentValue("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    if (environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY")) {
        return;
    }
    if (isUnattendedStart(argc, argv)) {
        platform::setEnvironmentValue("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace orven
