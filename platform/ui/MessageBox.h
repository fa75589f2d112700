#pragma once

// The one message-box service. Tests script it (ScriptedMessageBoxes): every
// box is recorded and answered from a queue, so no test blocks on a modal box.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform::ui {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// Answers by number, as the callers compare them (IdOk 1 ... IdNo 7).
enum Answer { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

struct MessageBoxOptions {
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    int defaultButton = 0; // 0 the first button, 1 the second, 2 the third
};

// Shows a modal box and returns the answer. Text and caption are shown as
// plain text, never interpreted.
int messageBox(QWidget* owner, std::string_view text, std::string_view caption,
               MessageBoxOptions options = {});

// The system beep; recorded when scripted.
void beep(unsigned type = 0);

struct RecordedBox {
    std::string text;
    std::string caption;
    MessageBoxOptions options;
    int answer;
};

// While one of these exists, boxes are not shown: each is recorded and gets
// the next queued answer, or its default button when the queue is empty.
class ScriptedMessageBoxes {
public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes();
    void queueAnswer(int answer) { answers_.push_back(answer); }
    // Called as each box is recorded, to look at the program's state at
    // the moment the box would stand in front of it.
    std::function<void(const RecordedBox&)> onBox;
    const std::vector<RecordedBox>& boxes() const { return boxes_; }
    int beeps() const { return beeps_; }
    void clear() {
        boxes_.clear();
        beeps_ = 0;
    }

    static ScriptedMessageBoxes* active();

private:
    friend int messageBox(QWidget*, std::string_view, std::string_view, MessageBoxOptions);
    friend void beep(unsigned);
    std::deque<int> answers_;
    std::vector<RecordedBox> boxes_;
    int beeps_ = 0;
    ScriptedMessageBoxes* previous_;
};

} // namespace platform::ui
