#include "AddressDialog.h"

#include "EightBitText.h"
#include "ServicePort.h"
#include "SiteRecord.h"
#include "ui_ADRESS.h"

namespace talma {

AddressDialog::AddressDialog(SiteRecord* site, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ADRESS>()), site_(site) {
    ui_->setupUi(this);
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->button2, &QPushButton::clicked, this, &QDialog::reject);
    const bool telnet = !site_ || site_->Port() == kTelnetPort;
    if (site_) {
        ui_->edit200->setText(FromEightBit(site_->Name()));
        ui_->edit210->setText(FromEightBit(site_->Address()));
    }
    ui_->radio400->setChecked(telnet);
    ui_->radio410->setChecked(!telnet);
    if (!telnet) {
        ui_->edit230->setText(QString::number(site_->Port()));
    }
}

AddressDialog::~AddressDialog() = default;

void AddressDialog::accept() {
    if (site_) {
        site_->SetName(ToEightBit(ui_->edit200->text(), kSiteTextLength));
        site_->SetAddress(ToEightBit(ui_->edit210->text(), kSiteTextLength));
        if (ui_->radio400->isChecked()) {
            site_->SetPort(kTelnetPort);
        } else {
            site_->SetPort(PortFromText(ToEightBit(ui_->edit230->text(), 200)));
        }
    }
    QDialog::accept();
}

} // namespace talma
