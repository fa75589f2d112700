/*
 * Asks the user whether to go on with a certificate and registers that question with the session.
 * The constructor puts the text, icon and three buttons together and keeps the button pointers;
 * answer() compares the clicked button with them, so it has a meaning only after exec() has
 * returned. The registered function builds a new dialog for each question and runs it modally.
 */
#include "CertificateDialog.h"

#include <QPushButton>

namespace orven {

std::string certificateQuestionText(const std::string& hostPort, const CertificateInfo& info,
                                    bool changed) {
    std::string text;
    if (changed) {
        text = "WARNING: the certificate of " + hostPort +
               " is NOT the one you trusted before. Someone may be listening in on this "
               "connection. Trust it only if you know that the server's certificate was "
               "changed.\n\n";
    }
    text += "The certificate of " + hostPort + " could not be verified";
    // With a problem "expired" the sentence ends in ": expired.", without one just in a full stop.
    text += info.problem.empty() ? ".\n\n" : ": " + info.problem + ".\n\n";
    text += "Subject: " + info.subject + "\n";
    text += "Issuer: " + info.issuer + "\n";
    text += "Valid from " + info.notBefore + " to " + info.notAfter + "\n";
    text += "SHA-256 fingerprint:\n" + info.fingerprint;
    return text;
}

CertificateDialog::CertificateDialog(const std::string& hostPort, const CertificateInfo& info,
                                     bool changed, QWidget* parent)
    : QMessageBox(parent) {
    setWindowTitle(changed ? tr("Certificate changed") : tr("Unknown certificate"));
    setIcon(changed ? QMessageBox::Critical : QMessageBox::Warning);
    setText(QString::fromStdString(certificateQuestionText(hostPort, info, changed)));
    // Both trust buttons have the same role, so the role can't tell them apart; answer() has to
    // compare pointers.
    once_ = addButton(tr("Trust &once"), QMessageBox::AcceptRole);
    always_ = addButton(tr("&Always trust"), QMessageBox::AcceptRole);
    cancel_ = addButton(QMessageBox::Cancel);
    // Enter and Escape both end in Cancel, so trust takes a deliberate choice.
    setDefaultButton(static_cast<QPushButton*>(cancel_));
    setEscapeButton(cancel_);
}

QAbstractButton* CertificateDialog::buttonFor(TrustAnswer answer) const {
    switch (answer) {
    case TrustAnswer::TrustOnce:
        return once_;
    case TrustAnswer::AlwaysTrust:
        return always_;
    case TrustAnswer::Cancel:
        break;
    }
    return cancel_;
}

TrustAnswer CertificateDialog::answer() const {
    const QAbstractButton* pressed = clickedButton();
    if (pressed == once_) {
        return TrustAnswer::TrustOnce;
    }
    if (pressed == always_) {
        return TrustAnswer::AlwaysTrust;
    }
    return TrustAnswer::Cancel;
}

void installCertificateDialog(std::function<QWidget*()> owner) {
    setCertificateQuestion(
        [owner = std::move(owner)](const std::string& hostPort, const CertificateInfo& info,
                                   bool changed) {
            // The owner is asked for at each question, not at installation; an empty function
            // gives a dialog without a parent.
            CertificateDialog dialog(hostPort, info, changed, owner ? owner() : nullptr);
            dialog.exec();
            return dialog.answer();
        });
}

} // namespace orven
