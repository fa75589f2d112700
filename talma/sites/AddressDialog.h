#pragma once

// The "Address" dialog: edits one site's name, host and port. The port is
// either telnet (23) or a number or service name typed in the port field.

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
    std::unique_ptr<Ui::ADRESS> ui_;
    SiteRecord* site_;
};

} // namespace talma
