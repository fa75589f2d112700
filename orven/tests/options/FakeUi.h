/*
 * A scripted user interface that installs itself as the current one for as long as it lives.
 */
#pragma once

#include "ui/OrvenUi.h"

#include <deque>
#include <string>
#include <vector>

// Records what the logic shows and answers boxes from a queue.
struct FakeUi : orven::OrvenUi {
    std::vector<std::string> log, boxes;
    std::deque<int> answers;
    FakeUi() { orven::setUi(this); }
    // Leaves no interface installed, not the earlier one, so two objects must not overlap.
    ~FakeUi() override { orven::setUi(nullptr); }
    void logLine(std::string_view l) override { log.emplace_back(l); }
    bool prompt(orven::PromptKind, std::string_view, unsigned, std::string&) override {
        return false;
    }
    int messageBox(std::string_view text, unsigned) override {
        boxes.emplace_back(text);
        // With the queue empty a box counts as confirmed with OK.
        if (answers.empty()) {
            return orven::IDOK;
        }
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void beep() override {}
    void setBusy(bool) override {}
};
