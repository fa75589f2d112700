#pragma once

// The "Address" dialog: edits one site's name, host, protocol (telnet or SSH,
// with the user SSH logs in as) and port. The port is either the protocol's
// own (23 for telnet, 22 for SSH) or a number or service name typed in the
// port field.

#include <QDialog>

#include <memory>

namespace Ui {
class ADRESS;
}

namespace talma {

class SiteRecord;

class AddressDialog : public QDialog {
    Q_OBJECT
public:
    // site may be null: the dialog then shows empty fields and stores nothing.
    explicit AddressDialog(SiteRecord* site, QWidget* parent = nullptr);
    ~AddressDialog() override;

    void accept() override;

private:
    void showProtocol();
    std::unique_ptr<Ui::ADRESS> ui_;
    SiteRecord* site_;
};

} // namespace talma
