/*
 * Copies a site record into the dialog's widgets on opening and back into the record on OK. The
 * protocol radio buttons steer the rest: showProtocol enables the groups that belong to the chosen
 * protocol, and accept reads the same buttons to decide which fields count. The combo boxes carry
 * the stored value as item data beside the visible text, so the fill methods and accept must agree
 * on the type of that data. edit210 holds the host or the device, depending on the protocol.
 */
#include "AddressDialog.h"

#include "EightBitText.h"
#include "ServicePort.h"
#include "SiteRecord.h"
#include "ui_ADRESS.h"

#include "platform/ssh/SshConfig.h"
#include "platform/ssh/SshForwarding.h"
#include "platform/ui/MessageBox.h"

#include <QIntValidator>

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
    const bool serial = site_ && site_->Protocol() == SiteProtocol::Serial;
    // The protocol's own port is preselected without a site, for a serial site, and when the
    // stored port matches: SSH on 22 is standard, telnet on 22 is not. False therefore implies a
    // site, which lets the setText below read site_ without a null check.
    const bool standard = !site_ || serial || site_->Port() == (ssh ? kSshPort : kTelnetPort);
    if (site_) {
        ui_->edit200->setText(FromEightBit(site_->Name()));
        ui_->edit210->setText(FromEightBit(
            site_->Protocol() == SiteProtocol::Serial ? site_->Device() : site_->Address()));
        ui_->edit440->setText(FromEightBit(site_->User()));
        ui_->check520->setChecked(site_->AgentForwarding());
        ui_->edit530->setText(QString::fromStdString(site_->LocalForwards()));
        ui_->edit540->setText(QString::fromStdString(site_->RemoteForwards()));
        ui_->edit550->setText(QString::fromStdString(site_->JumpHosts()));
        // Zero shows as an empty field, and accept turns an empty field back into 0, because toInt
        // gives 0 for it.
        if (site_->KeepAliveSeconds() > 0) {
            ui_->edit560->setText(QString::number(site_->KeepAliveSeconds()));
        }
    }
    ui_->radio420->setChecked(!ssh && !serial);
    ui_->radio430->setChecked(ssh);
    ui_->radio435->setChecked(serial);
    fillSerialChoices(site_ ? site_->Serial() : platform::SerialSettings());
    ui_->radio400->setChecked(standard);
    ui_->radio410->setChecked(!standard);
    if (!standard) {
        ui_->edit230->setText(QString::number(site_->Port()));
    }
    // Connected after the buttons got their first state, so filling the dialog does not run
    // showProtocol; the call at the end does. Two buttons are enough, since a change between two
    // of the three protocols toggles at least one of them.
    connect(ui_->radio430, &QRadioButton::toggled, this, [this] { showProtocol(); });
    connect(ui_->radio435, &QRadioButton::toggled, this, [this] { showProtocol(); });
    ui_->edit560->setValidator(new QIntValidator(1, 86400, ui_->edit560));
    // A port typed in the field is the site's port, whichever protocol is
    // chosen after it.
    connect(ui_->edit230, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires for typing but not for setText, so the stored port loaded above does
        // not come through here. Clearing the field leaves the port choice as it was.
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
    // The search goes by the item data, the file name, and not by the label, so modules that call
    // themselves the same stay distinct.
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

// Fills the five lists first and selects afterwards, because pick finds an entry by its data. The
// data are ints, with enums cast, and accept casts them back.
void AddressDialog::fillSerialChoices(const platform::SerialSettings& l) {
    using P = platform::SerialSettings::Parity;
    using F = platform::SerialSettings::Flow;
    std::size_t count = 0;
    const int* speeds = platform::SerialSpeeds(count);
    for (std::size_t i = 0; i < count; ++i) {
        ui_->combo470->addItem(QString::number(speeds[i]), speeds[i]);
    }
    for (const int bits : {8, 7, 6, 5}) {
        ui_->combo480->addItem(QString::number(bits), bits);
    }
    for (const auto& [p, text] :
         {std::pair{P::None, "None"}, std::pair{P::Even, "Even"}, std::pair{P::Odd, "Odd"},
          std::pair{P::Mark, "Mark"}, std::pair{P::Space, "Space"}}) {
        ui_->combo490->addItem(QString::fromLatin1(text), static_cast<int>(p));
    }
    ui_->combo500->addItem(QStringLiteral("1"), 1);
    ui_->combo500->addItem(QStringLiteral("2"), 2);
    for (const auto& [f, text] : {std::pair{F::None, "None"}, std::pair{F::RtsCts, "RTS/CTS"},
                                  std::pair{F::XonXoff, "XON/XOFF"}}) {
        ui_->combo510->addItem(QString::fromLatin1(text), static_cast<int>(f));
    }
    // A value that is not offered falls back to the first entry: for 3 stop bits findData returns
    // -1, max makes it 0, and the box shows 1.
    const auto pick = [](QComboBox* box, int value) {
        box->setCurrentIndex(std::max(0, box->findData(value)));
    };
    pick(ui_->combo470, l.speed);
    pick(ui_->combo480, l.dataBits);
    pick(ui_->combo490, static_cast<int>(l.parity));
    pick(ui_->combo500, l.stopBits);
    pick(ui_->combo510, static_cast<int>(l.flow));
}

// Adapts the widgets to the chosen protocol. The SSH and serial fields are only enabled or
// disabled, not cleared, so what was typed for SSH is still there after switching to telnet and
// back.
void AddressDialog::showProtocol() {
    // The first service choice is the chosen protocol's own port.
    const bool ssh = ui_->radio430->isChecked();
    const bool serial = ui_->radio435->isChecked();
    ui_->radio400->setText(ssh ? QStringLiteral("SSH (&22)") : QStringLiteral("&Telnet"));
    ui_->edit440->setEnabled(ssh);
    ui_->label440->setEnabled(ssh);
    // A serial site's address is its device; it has no port.
    ui_->groupService->setEnabled(!serial);
    ui_->groupForwarding->setEnabled(ssh);
    ui_->groupSerial->setEnabled(serial);
    // QLineEdit cuts text that exceeds a new limit, so a change of protocol can shorten what the
    // field already holds.
    ui_->edit210->setMaxLength(serial ? static_cast<int>(SiteRecord::kMaxDeviceLength)
                                      : kSiteTextLength);
    ui_->groupAddress->setTitle(serial ? QStringLiteral("Device &address (/dev/ttyUSB0)")
                                       : QStringLiteral("Network &address or hostname"));
}

// Defined here because unique_ptr needs the complete Ui::ADRESS to delete it, and the header only
// declares that class.
AddressDialog::~AddressDialog() = default;

// Checks first and stores second: a refused SSH entry returns before the record is touched and
// before QDialog::accept closes the dialog. For telnet and serial the SSH fields are neither
// checked nor kept.
void AddressDialog::accept() {
    if (ui_->radio430->isChecked()) {
        // A forward that is not of the form is said here, before it is kept.
        std::vector<std::string> bad;
        platform::ssh::ParseForwards(ui_->edit530->text().toStdString(), bad);
        platform::ssh::ParseForwards(ui_->edit540->text().toStdString(), bad);
        const std::string jumps = ui_->edit550->text().simplified().toStdString();
        // An empty field means no jump hosts and passes. Each failed check returns at once, so one
        // box appears at a time, jump hosts before forwards.
        if (!jumps.empty() && platform::ssh::ParseJumpHosts(jumps).empty()) {
            platform::ui::messageBox(this,
                                     "\"" + jumps +
                                         "\" are no jump hosts: write [user@]host[:port], "
                                         "several separated by commas.",
                                     "Address", {platform::ui::Icon::Warning});
            return;
        }
        if (!bad.empty()) {
            platform::ui::messageBox(this,
                                     "\"" + bad.front() +
                                         "\" is not a forward: write [address:]port:host:port, "
                                         "for example 8080:localhost:80.",
                                     "Address", {platform::ui::Icon::Warning});
            return;
        }
    }
    if (site_) {
        site_->SetName(ToEightBit(ui_->edit200->text(), kSiteTextLength));
        site_->SetAddress(ToEightBit(ui_->edit210->text(), kSiteTextLength));
        const bool ssh = ui_->radio430->isChecked();
        const bool serial = ui_->radio435->isChecked();
        site_->SetProtocol(ssh      ? SiteProtocol::Ssh
                           : serial ? SiteProtocol::Serial
                                    : SiteProtocol::Telnet);
        // The SSH settings are emptied for the other protocols, so a site changed to telnet keeps
        // no user, forwards, jump hosts or keep-alive from before.
        site_->SetUser(ssh ? ToEightBit(ui_->edit440->text(), kSiteTextLength) : std::string());
        site_->SetAgentForwarding(ssh && ui_->check520->isChecked());
        site_->SetLocalForwards(ssh ? ui_->edit530->text().simplified().toStdString() : "");
        site_->SetRemoteForwards(ssh ? ui_->edit540->text().simplified().toStdString() : "");
        site_->SetJumpHosts(ssh ? ui_->edit550->text().simplified().toStdString() : "");
        site_->SetKeepAliveSeconds(ssh ? ui_->edit560->text().toInt() : 0);
        if (serial) {
            // SetAddress above cut the same field to kSiteTextLength; the device is read again
            // from the field with its own limit.
            site_->SetDevice(ToEightBit(ui_->edit210->text(), SiteRecord::kMaxDeviceLength));
            platform::SerialSettings l;
            l.speed = ui_->combo470->currentData().toInt();
            l.dataBits = ui_->combo480->currentData().toInt();
            l.parity =
                static_cast<platform::SerialSettings::Parity>(ui_->combo490->currentData().toInt());
            l.stopBits = ui_->combo500->currentData().toInt();
            l.flow =
                static_cast<platform::SerialSettings::Flow>(ui_->combo510->currentData().toInt());
            site_->SetSerial(l);
        }
        // A serial line has no port: the site keeps the one it had.
        if (!serial && ui_->radio400->isChecked()) {
            site_->SetPort(ssh ? kSshPort : kTelnetPort);
        } else if (!serial) {
            // A service name is resolved now and only its number is stored, so "smtp" comes back
            // as 25 when the dialog opens again.
            site_->SetPort(PortFromText(ToEightBit(ui_->edit230->text(), 200)));
        }
        site_->SetEmulation(ui_->combo450->currentData().toString().toStdString());
        site_->SetCharacterSet(static_cast<SiteCharacterSet>(ui_->combo460->currentData().toInt()));
    }
    QDialog::accept();
}

} // namespace talma
