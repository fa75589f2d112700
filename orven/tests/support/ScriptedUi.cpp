/*
 * Records what the logic logs, asks and shows in public containers and takes replies from the
 * front of queues the test fills beforehand, so a question never waits for a person. The query
 * methods look at the log and the prompts as they are now: clearing log restarts the counts.
 */
#include "ScriptedUi.h"

#include <algorithm>

namespace orven::test {

ScriptedUi::ScriptedUi() {
    setUi(this);
}

ScriptedUi::~ScriptedUi() {
    // Another UI may have been installed since; that one stays.
    if (&ui() == this) {
        setUi(nullptr);
    }
}

void ScriptedUi::logLine(std::string_view line) {
    log.emplace_back(line);
    // The line is already in log when the hook runs, so a hook that queries this object finds it.
    if (onLog) {
        onLog(line);
    }
}

bool ScriptedUi::prompt(PromptKind kind, std::string_view text, unsigned help,
                        std::string& answer) {
    prompts.push_back({kind, std::string(text), help});
    if (answers.empty()) {
        return false;
    }
    const std::optional<std::string> next = answers.front();
    answers.pop_front();
    // A queued nullopt is used up as one cancel and leaves answer untouched.
    if (!next) {
        return false;
    }
    answer = *next;
    return true;
}

int ScriptedUi::messageBox(std::string_view text, unsigned flags) {
    boxes.emplace_back(text);
    boxFlags.push_back(flags);
    if (boxAnswers.empty()) {
        return IDOK;
    }
    const int a = boxAnswers.front();
    boxAnswers.pop_front();
    return a;
}

bool ScriptedUi::logged(std::string_view line) const {
    return count(line) > 0;
}

int ScriptedUi::count(std::string_view line) const {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

bool ScriptedUi::mentions(std::string_view part) const {
    return mentionCount(part) > 0;
}

int ScriptedUi::mentionCount(std::string_view part) const {
    // Counts lines, not occurrences: a line holding part twice adds one.
    return static_cast<int>(std::count_if(log.begin(), log.end(), [part](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

std::string ScriptedUi::joined() const {
    std::string s;
    for (const auto& l : log) {
        s += l + "\n";
    }
    return s;
}

std::vector<std::string> ScriptedUi::promptTexts() const {
    std::vector<std::string> texts;
    for (const Prompt& p : prompts) {
        texts.push_back(p.text);
    }
    return texts;
}

std::vector<unsigned> ScriptedUi::promptHelps() const {
    std::vector<unsigned> helps;
    for (const Prompt& p : prompts) {
        helps.push_back(p.help);
    }
    return helps;
}

} // namespace orven::test
