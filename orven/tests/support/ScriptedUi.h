#pragma once

// The one stand-in for the windows in the orven tests: it records what the
// logic logs, asks and shows, and answers prompts and message boxes from
// queues. It installs itself as the OrvenUi while it lives.

#include "ui/OrvenUi.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven::test {

class ScriptedUi : public OrvenUi {
public:
    struct Prompt {
        PromptKind kind;
        std::string text;
        unsigned help;
    };

    ScriptedUi();
    ~ScriptedUi() override;
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    void logLine(std::string_view line) override;
    bool prompt(PromptKind kind, std::string_view text, unsigned help,
                std::string& answer) override;
    int messageBox(std::string_view text, unsigned flags) override;
    void beep() override { ++beeps; }
    void setBusy(bool on) override { busy = on; }

    // A line logged exactly so, and how often.
    bool logged(std::string_view line) const;
    int count(std::string_view line) const;
    // A line holding part, and how many do.
    bool mentions(std::string_view part) const;
    int mentionCount(std::string_view part) const;
    // Every line, one per line (for failure messages).
    std::string joined() const;
    // The prompts' texts and help contexts, in order.
    std::vector<std::string> promptTexts() const;
    std::vector<unsigned> promptHelps() const;

    std::vector<std::string> log;
    // Answers to the prompts in turn; nullopt (or none left): the user cancels.
    std::deque<std::optional<std::string>> answers;
    // Answers to the message boxes in turn (IDOK, IDYES ...); none left: IDOK.
    std::deque<int> boxAnswers;
    std::vector<Prompt> prompts;
    std::vector<std::string> boxes;
    std::vector<unsigned> boxFlags;
    std::function<void(std::string_view)> onLog;
    int beeps = 0;
    bool busy = false;
};

} // namespace orven::test
