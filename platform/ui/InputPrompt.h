#pragma once

// One-line input prompts (plain text, hidden text, or an editable combo of
// choices). Tests script them with ScriptedPrompts like message boxes.

#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform::ui {

struct PromptRequest {
    std::string caption;
    std::string prompt;
    std::string initial;
    bool hidden = false;              // password entry
    std::vector<std::string> choices; // non-empty: an editable combo box
    std::size_t maxLength = 0;        // 0: no limit
    std::string helpFile;             // with helpContext: F1 and a Help button
    unsigned helpContext = 0;
};

// The text entered, or nothing when the user cancelled.
std::optional<std::string> prompt(QWidget* owner, const PromptRequest& request);

class ScriptedPrompts {
public:
    ScriptedPrompts();
    ~ScriptedPrompts();
    // nullopt answers as Cancel. With the queue empty every prompt is cancelled.
    void queueAnswer(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }
    const std::vector<PromptRequest>& requests() const { return requests_; }
    static ScriptedPrompts* active();

private:
    friend std::optional<std::string> prompt(QWidget*, const PromptRequest&);
    std::deque<std::optional<std::string>> answers_;
    std::vector<PromptRequest> requests_;
    ScriptedPrompts* previous_;
};

} // namespace platform::ui
