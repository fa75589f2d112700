#pragma once

// The question about a server certificate that the trust store does not
// vouch for: subject, issuer, validity and SHA-256 fingerprint, with "Trust
// once", "Always trust" and "Cancel". A certificate that replaced one the
// user trusted for the host is announced as a warning first.

#include "control/TlsLayer.h"

#include <QMessageBox>

#include <functional>
#include <string>

namespace orven {

class CertificateDialog : public QMessageBox {
public:
    CertificateDialog(const std::string& hostPort, const CertificateInfo& info, bool changed,
                      QWidget* parent = nullptr);

    QAbstractButton* buttonFor(TrustAnswer answer) const;
    // What the button pressed means (Cancel for the close box and Escape).
    TrustAnswer answer() const;

private:
    QAbstractButton* once_ = nullptr;
    QAbstractButton* always_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

// The dialog's text.
std::string certificateQuestionText(const std::string& hostPort, const CertificateInfo& info,
                                    bool changed);

// Makes the session ask with this dialog over the window owner() gives.
void installCertificateDialog(std::function<QWidget*()> owner);

} // namespace orven
