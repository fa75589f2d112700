#pragma once

// "Resume / Overwrite / Skip": a transfer meets a copy of the file that is
// shorter than the whole (what an earlier transfer that broke off left).
// Escape and the close box skip the file, which changes nothing.

#include "transfer/TransferView.h"

#include <QMessageBox>

#include <string>

namespace orven {

class ResumeDialog : public QMessageBox {
public:
    explicit ResumeDialog(const ResumeQuestion& question, QWidget* parent = nullptr);

    QAbstractButton* buttonFor(ResumeChoice choice) const;
    ResumeChoice choice() const;

    // Shows the dialog over owner and returns the answer.
    static ResumeChoice ask(const ResumeQuestion& question, QWidget* owner);

private:
    QAbstractButton* resume_ = nullptr;
    QAbstractButton* overwrite_ = nullptr;
    QAbstractButton* skip_ = nullptr;
};

std::string resumeQuestionText(const ResumeQuestion& question);

} // namespace orven
