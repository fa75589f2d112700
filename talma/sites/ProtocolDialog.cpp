/*
 * Offers the protocol names in a list and copies the selected one into the caller's string on OK.
 * RunProtocolDialog then saves whatever that string holds.
 */
#include "ProtocolDialog.h"

#include "EightBitText.h"
#include "SiteList.h"
#include "ui_PROTOCOLOPTIONS.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SettingsReport.h"

namespace talma {

ProtocolDialog::ProtocolDialog(std::string& protocol, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PROTOCOLOPTIONS>()), protocol_(protocol) {
    ui_->setupUi(this);
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->button2, &QPushButton::clicked, this, &QDialog::reject);
    for (const char* name : kProtocolNames) {
        ui_->list500->addItem(QString::fromLatin1(name));
    }
    // A name that matches no entry leaves the list without a selection made here, and accept
    // refuses to close until there is one.
    if (const int index = FindProtocol(protocol_); index >= 0) {
        ui_->list500->setCurrentRow(index);
    }
}

ProtocolDialog::~ProtocolDialog() = default;

void ProtocolDialog::accept() {
    const auto selected = ui_->list500->selectedItems();
    if (selected.isEmpty()) {
        platform::ui::beep(0);
        return;
    }
    protocol_ = ToEightBit(selected.front()->text(), 255);
    QDialog::accept();
}

bool RunProtocolDialog(QWidget* parent, std::string& protocol, const std::string& iniPath) {
    bool ok = false;
    {
        // The inner scope destroys the dialog before the settings are written and reported.
        ProtocolDialog dialog(protocol, parent);
        ok = dialog.exec() == QDialog::Accepted;
    }
    platform::ProfileFile ini(iniPath.empty() ? TalmaIniPath() : iniPath);
    // After Cancel the string still holds the name passed in, so that name is written.
    SaveProtocolName(ini, protocol);
    platform::ui::reportSettingsWrites(parent, ini, "Settings");
    return ok;
}

} // namespace talma
