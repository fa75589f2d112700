#include "AddressDialog.h"

#include "EightBitText.h"
#include "ServicePort.h"
#include "SiteRecord.h"
#include "ui_ADRESS.h"

#include <algorithm>

namespace talma {

AddressDialog::AddressDialog(SiteRecord* site, QWidget* parent,
                             const std::vector<EmulationChoice>& modules)
    : QDialog(parent), ui_(std::make_unique<Ui::ADRESS>()), site_(site) {
    ui_->setupUi(this);
    fillTerminalChoices(modules);
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->button2, &QPushButton::clicked, this, &QDialog::reject);
    const bool ssh = site_ && site_->Protocol() == SiteProtocol::Ssh;
    const bool standard = !site_ || site_->Port() == (ssh ? kSshPort : kTelnetPort);
    if (site_) {
        ui_->edit200->setText(FromEightBit(site_->Name()));
        ui_->edit210->setText(FromEightBit(site_->Address()));
        ui_->edit440->setText(FromEightBit(site_->User()));
    }
    ui_->radio420->setChecked(!ssh);
    ui_->radio430->setChecked(ssh);
    ui_->radio400->setChecked(standard);
    ui_->radio410->setChecked(!standard);
    if (!standard) {
        ui_->edit230->setText(QString::number(site_->Port()));
    }
    connect(ui_->radio430, &QRadioButton::toggled, this, [this] { showProtocol(); });
    // A port typed in the field is the site's port, whichever protocol is
    // chosen after it.
    connect(ui_->edit230, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            ui_->radio410->setChecked(true);
        }
    });
    showProtocol();
}

void AddressDialog::fillTerminalChoices(const std::vector<EmulationChoice>& modules) {
    const QString defaultText = QStringLiteral("(default)");
    ui_->combo450->addItem(defaultText, QString());
    for (const EmulationChoice& m : modules) {
        ui_->combo450->addItem(QString::fromStdString(m.name + " (" + m.fileName + ")"),
                               QString::fromStdString(m.fileName));
    }
    const QString module = site_ ? QString::fromStdString(site_->Emulation()) : QString();
    int at = ui_->combo450->findData(module);
    if (at < 0) {
        // A module the directory no longer holds stays the site's until changed.
        ui_->combo450->addItem(module, module);
        at = ui_->combo450->count() - 1;
    }
    ui_->combo450->setCurrentIndex(at);

    for (const SiteCharacterSet set : {SiteCharacterSet::Default, SiteCharacterSet::Utf8,
                                       SiteCharacterSet::Cp437, SiteCharacterSet::Latin1}) {
        ui_->combo460->addItem(QString::fromLatin1(CharacterSetText(set)), static_cast<int>(set));
    }
    const SiteCharacterSet set = site_ ? site_->CharacterSet() : SiteCharacterSet::Default;
    ui_->combo460->setCurrentIndex(std::max(0, ui_->combo460->findData(static_cast<int>(set))));
}

void AddressDialog::showProtocol() {
    // The first service choice is the chosen protocol's own port.
    const bool ssh = ui_->radio430->isChecked();
    ui_->radio400->setText(ssh ? QStringLiteral("SSH (&22)") : QStringLiteral("&Telnet"));
    ui_->edit440->setEnabled(ssh);
    ui_->label440->setEnabled(ssh);
}

AddressDialog::~AddressDialog() = default;

void AddressDialog::accept() {
    if (site_) {
        site_->SetName(ToEightBit(ui_->edit200->text(), kSiteTextLength));
        site_->SetAddress(ToEightBit(ui_->edit210->text(), kSiteTextLength));
        const bool ssh = ui_->radio430->isChecked();
        site_->SetProtocol(ssh ? SiteProtocol::Ssh : SiteProtocol::Telnet);
        site_->SetUser(ssh ? ToEightBit(ui_->edit440->text(), kSiteTextLength) : std::string());
        if (ui_->radio400->isChecked()) {
            site_->SetPort(ssh ? kSshPort : kTelnetPort);
        } else {
            site_->SetPort(PortFromText(ToEightBit(ui_->edit230->text(), 200)));
        }
        site_->SetEmulation(ui_->combo450->currentData().toString().toStdString());
        site_->SetCharacterSet(static_cast<SiteCharacterSet>(ui_->combo460->currentData().toInt()));
    }
    QDialog::accept();
}

} // namespace talma
