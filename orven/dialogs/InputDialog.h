#pragma once

// The one-line prompts DLG_INPUT, DLG_INPUT_PASSWORD and DLG_INPUT1.

#include "ui/OrvenUi.h"

#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;
class QComboBox;
class QLabel;

namespace orven {

class InputDialog : public QDialog {
    Q_OBJECT
public:
    // choices fill the combo of the directory prompt before the initial text.
    InputDialog(PromptKind kind, const std::string& prompt, const std::string& initial,
                unsigned helpContext, const std::vector<std::string>& choices,
                QWidget* parent = nullptr);

    // The typed text, at most 69 characters.
    std::string answer() const;
    PromptKind kind() const { return kind_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void help();

    PromptKind kind_;
    unsigned helpContext_;
    QLabel* prompt_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QComboBox* combo_ = nullptr;
};

// Runs the prompt modally over the main window; scripted prompts of the
// platform answer instead while a test has them. The answer is cut to 69
// characters.
bool runInputPrompt(PromptKind kind, std::string_view prompt, unsigned helpContext,
                    std::string& answer, QWidget* owner);

} // namespace orven
