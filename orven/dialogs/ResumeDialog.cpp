/*
 * Asks what to do with a partly transferred file and turns the pressed button into a ResumeChoice.
 * ask() builds the dialog, runs exec() and only then calls choice(), which depends on the click
 * that exec() recorded.
 */
#include "ResumeDialog.h"

#include <QPushButton>

namespace orven {

std::string resumeQuestionText(const ResumeQuestion& q) {
    const std::string have = std::to_string(q.have), whole = std::to_string(q.whole);
    if (q.upload) {
        return q.remoteName + " on the server holds " + have + " of the " + whole + " bytes of " +
               q.localPath +
               ".\n\nResume the upload from there, overwrite it with the whole file, or skip "
               "this file?";
    }
    return q.localPath + " holds " + have + " of the " + whole + " bytes of " + q.remoteName +
           ".\n\nResume the download from there, overwrite it with the whole file, or skip "
           "this file?";
}

ResumeDialog::ResumeDialog(const ResumeQuestion& question, QWidget* parent) : QMessageBox(parent) {
    setWindowTitle(tr("ORVEN"));
    setIcon(QMessageBox::Question);
    setText(QString::fromStdString(resumeQuestionText(question)));
    // File names go into the text, so it is shown as plain text; a name containing markup would
    // otherwise be rendered.
    setTextFormat(Qt::PlainText);
    // The first button is the default: Resume only for a known beginning,
    // since resuming onto another file mixes two files into one.
    if (question.beginning) {
        resume_ = addButton(tr("&Resume"), QMessageBox::AcceptRole);
        overwrite_ = addButton(tr("&Overwrite"), QMessageBox::DestructiveRole);
    } else {
        overwrite_ = addButton(tr("&Overwrite"), QMessageBox::AcceptRole);
        // The roles differ between the two branches, but choice() compares button pointers, so
        // they don't affect the answer.
        resume_ = addButton(tr("&Resume"), QMessageBox::ActionRole);
    }
    skip_ = addButton(tr("&Skip"), QMessageBox::RejectRole);
    // The cast holds because addButton() with a text and a role creates a QPushButton.
    setDefaultButton(static_cast<QPushButton*>(question.beginning ? resume_ : overwrite_));
    setEscapeButton(skip_);
}

QAbstractButton* ResumeDialog::buttonFor(ResumeChoice choice) const {
    switch (choice) {
    case ResumeChoice::Resume:
        return resume_;
    case ResumeChoice::Overwrite:
        return overwrite_;
    case ResumeChoice::Skip:
        break;
    }
    // Skip leaves the switch by break, so a value outside the enumeration gets this button too.
    return skip_;
}

ResumeChoice ResumeDialog::choice() const {
    // Null when no button was clicked; it then matches neither pointer below and counts as Skip.
    const QAbstractButton* pressed = clickedButton();
    if (pressed == resume_) {
        return ResumeChoice::Resume;
    }
    if (pressed == overwrite_) {
        return ResumeChoice::Overwrite;
    }
    return ResumeChoice::Skip;
}

ResumeChoice ResumeDialog::ask(const ResumeQuestion& question, QWidget* owner) {
    ResumeDialog dialog(question, owner);
    dialog.exec();
    return dialog.choice();
}

} // namespace orven
