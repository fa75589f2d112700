#include "CommandLine.h"

#include "platform/core/AsyncSocket.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "transfer/UnattendedRun.h"

#include <QGuiApplication>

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

} // namespace

int runUnattended(const std::string& commandLine) {
    // Off screen nobody can answer a box or a prompt: boxes are taken as read
    // (and their texts go to the error output for the script that started
    // us), prompts as cancelled.
    std::unique_ptr<platform::ui::ScriptedMessageBoxes> boxes;
    std::unique_ptr<platform::ui::ScriptedPrompts> prompts;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        if (!platform::ui::ScriptedMessageBoxes::active()) {
            boxes = std::make_unique<platform::ui::ScriptedMessageBoxes>();
        }
        if (!platform::ui::ScriptedPrompts::active()) {
            prompts = std::make_unique<platform::ui::ScriptedPrompts>();
        }
    }
    // Counted: harmless when the program start has already started them.
    platform::StartSockets();
    const int result = runCommandLine(commandLine);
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
    return *result == 1 ? 0 : 1;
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
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) {
        return;
    }
    if (isUnattendedStart(argc, argv)) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

} // namespace orven
