#include "AdvancedDialog.h"

#include "ui_DLG_ADV_CONNECT.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"

#include <QKeyEvent>

#include <algorithm>

namespace orven {

namespace {

// Counts bytes in the local encoding, not characters: text() cuts an 80-byte entry to 78.
constexpr int kFieldChars = 78;

QString local(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size()));
}

std::string text(const QLineEdit* e) {
    std::string s = e->text().toLocal8Bit().toStdString();
    if (s.size() > static_cast<std::size_t>(kFieldChars)) {
        s.resize(static_cast<std::size_t>(kFieldChars));
    }
    return s;
}

// A field that does not hold a number reads as 0.
long number(const QLineEdit* e) {
    return platform::leadingNumber(e->text().trimmed().toStdString());
}

} // namespace

AdvancedDialog::AdvancedDialog(SessionProfile& working, QWidget* parent)
    : QDialog(parent), working_(working), ui_(std::make_unique<Ui::DLG_ADV_CONNECT>()) {
    ui_->setupUi(this);
    ui_->e835->setText(QString::number(working_.retries));
    ui_->e4040->setText(QString::number(working_.timeout));
    ui_->e843->setText(QString::number(working_.keepAlive));
    ui_->e909->setText(local(working_.initCommand));
    ui_->k836->setChecked(working_.passiveMode);
    ui_->c839->setCurrentIndex(static_cast<int>(working_.passiveCommand));
    ui_->k120->setChecked(working_.useFirewall);
    ui_->c841->setCurrentIndex(static_cast<int>(working_.encryption));
    ui_->k842->setChecked(working_.clearData);

    FirewallSettings& fw = firewallSettings();
    int type = 1;
    int firewallPort = working_.port;
    platform::ProfileFile& f = settingsFile();
    if (!f.readString(kFirewallSection, "HOST", "", kFieldChars + 1).empty()) {
        fw.host = f.readString(kFirewallSection, "HOST", "", kFieldChars + 1);
        fw.userId = f.readString(kFirewallSection, "UID", "", kFieldChars + 1);
        const std::string stored = f.readString(kFirewallSection, "PWD", "", 512);
        const std::string pwd = stored.empty()
                                    ? std::string()
                                    : unscramblePassword(kFirewallSection, fw.userId, stored);
        if (!pwd.empty()) {
            fw.password = pwd;
            ui_->k113->setChecked(true);
        }
        if (working_.port < 10) {
            working_.port = kDefaultPort;
        }
        firewallPort = f.readInt(kFirewallSection, "PORT", working_.port);
        type = f.readInt(kFirewallSection, "FIRETYPE", 1);
    }
    ui_->e117->setText(QString::number(working_.port));
    ui_->e106->setText(local(fw.host));
    ui_->e108->setText(local(fw.userId));
    ui_->e109->setText(local(fw.password));
    ui_->e118->setText(QString::number(firewallPort));
    QRadioButton* radios[] = {ui_->r901, ui_->r902, ui_->r903, ui_->r904};
    radios[type >= 0 && type <= 3 ? type : 1]->setChecked(true);

    enableFirewallFields();
    enableDataChoice();
    if (working_.protocol == SessionProfile::Protocol::Sftp) {
        // Passive transfers, firewalls, TLS and FTP commands mean nothing over SSH.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 ui_->l909, ui_->e909, ui_->k836, ui_->l839, ui_->c839, ui_->k120, ui_->l841,
                 ui_->c841, ui_->k842, ui_->gFirewall, ui_->gType}) {
            w->setVisible(false);
        }
    }
    // Implicit TLS has a port of its own: the standard one follows the
    // choice, a port the user set stays.
    connect(ui_->c841, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool implicit = index == static_cast<int>(SessionProfile::Encryption::Implicit);
        const long port = number(ui_->e117);
        if (implicit && port == kDefaultPort) {
            ui_->e117->setText(QString::number(kImplicitTlsPort));
        } else if (!implicit && port == kImplicitTlsPort) {
            ui_->e117->setText(QString::number(kDefaultPort));
        }
        enableDataChoice();
    });
    connect(ui_->k120, &QCheckBox::clicked, this, &AdvancedDialog::enableFirewallFields);
    connect(ui_->b1, &QPushButton::clicked, this, &AdvancedDialog::accept);
    connect(ui_->b2, &QPushButton::clicked, this, &AdvancedDialog::reject);
    connect(ui_->b9041, &QPushButton::clicked, this,
            [] { platform::ui::showHelp(helpFilePath(), 35); });
}

// Defined here, where the generated Ui class is complete, as the unique_ptr needs that to delete
// it.
AdvancedDialog::~AdvancedDialog() = default;

void AdvancedDialog::enableFirewallFields() {
    const bool on = ui_->k120->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->gFirewall, ui_->gType, ui_->e106,
                                                      ui_->e108, ui_->e109, ui_->e118, ui_->r901,
                                                      ui_->r902, ui_->r903, ui_->r904, ui_->k113}) {
        w->setEnabled(on);
    }
}

void AdvancedDialog::enableDataChoice() {
    // Clear or protected data is a choice only when some form of TLS is selected.
    ui_->k842->setEnabled(ui_->c841->currentIndex() !=
                          static_cast<int>(SessionProfile::Encryption::None));
}

void AdvancedDialog::accept() {
    working_.retries = static_cast<std::int16_t>(std::clamp<long>(number(ui_->e835), 0, 20));
    working_.keepAlive = static_cast<int>(std::clamp<long>(number(ui_->e843), 0, kMaxKeepAlive));
    const long timeout = std::clamp<long>(number(ui_->e4040), 0, 0x7FFF);
    working_.timeout = static_cast<std::int16_t>(timeout == 0 ? kDefaultTimeout : timeout);
    const long port = number(ui_->e117);
    working_.port =
        port >= 10 && port <= 0xFFFF ? static_cast<int>(port) : defaultPortOf(working_.protocol);
    working_.initCommand = text(ui_->e909);
    working_.passiveMode = ui_->k836->isChecked();
    working_.encryption = encryptionFromNumber(ui_->c841->currentIndex());
    working_.clearData = ui_->k842->isChecked();
    const int command = ui_->c839->currentIndex();
    working_.passiveCommand = command == 1   ? SessionProfile::PassiveCommand::Epsv
                              : command == 2 ? SessionProfile::PassiveCommand::Automatic
                                             : SessionProfile::PassiveCommand::Pasv;
    if (ui_->k120->isChecked()) {
        working_.useFirewall = true;
        FirewallSettings& fw = firewallSettings();
        fw.host = text(ui_->e106);
        fw.userId = text(ui_->e108);
        fw.password = text(ui_->e109);
        QRadioButton* radios[] = {ui_->r901, ui_->r902, ui_->r903, ui_->r904};
        fw.type = 1;
        for (int i = 0; i < 4; ++i) {
            if (radios[i]->isChecked()) {
                fw.type = i;
            }
        }
        working_.firewallType = static_cast<std::int16_t>(fw.type);
        const long fwPort = number(ui_->e118);
        fw.port = fwPort >= 28 && fwPort <= 0xFFFF ? static_cast<int>(fwPort) : kDefaultPort;
        writeFirewallSettings(fw, ui_->k113->isChecked());
        reportSettingsWrites();
        working_.port = fw.port;
    } else {
        working_.useFirewall = false;
    }
    QDialog::accept();
}

void AdvancedDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        platform::ui::showHelp(helpFilePath(), 30);
        return;
    }
    // Passing on the other keys keeps the dialog's usual handling of Enter and Escape.
    QDialog::keyPressEvent(e);
}

} // namespace orven
