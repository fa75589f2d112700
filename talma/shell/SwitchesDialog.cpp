/*
 * Shows the program's switches as radio buttons and check boxes, and reads them back when the user
 * confirms. The constructor merely reads the caller's Switches object; accept() writes the ini
 * file and changes that same shared object, key by key, so the caller sees the new values as soon
 * as the dialog returns. Cancel goes to QDialog::reject and touches neither.
 */
#include "SwitchesDialog.h"

#include "ui_SWITCHES.h"

namespace talma {

SwitchesDialog::SwitchesDialog(QWidget* parent, Switches& switches, platform::ProfileFile& ini)
    : QDialog(parent), ui_(std::make_unique<Ui::SWITCHES>()), switches_(switches), ini_(ini) {
    // Creates the controls, so it has to come before the lines that set them.
    ui_->setupUi(this);
    (switches.keepAlive == 1   ? ui_->radio203
     : switches.keepAlive == 2 ? ui_->radio204
                               : ui_->radio213)
        ->setChecked(true);
    ui_->check205->setChecked(switches.terminateOnDisconnect);
    (switches.showSitelist == 1   ? ui_->radio206
     : switches.showSitelist == 2 ? ui_->radio208
                                  : ui_->radio218)
        ->setChecked(true);
    // On and by-module both show as checked; accept() tells them apart again.
    ui_->check219->setChecked(switches.reportWindowSize != Switches::ReportSizeOff);
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Stands here because the unique_ptr needs the complete Ui::SWITCHES to delete it.
SwitchesDialog::~SwitchesDialog() = default;

void SwitchesDialog::accept() {
    const int keepAlive = ui_->radio203->isChecked() ? 1 : ui_->radio204->isChecked() ? 2 : 0;
    ini_.writeInt(kTerminalSection, "KeepAlive", keepAlive);
    switches_.keepAlive = keepAlive;
    const bool terminate = ui_->check205->isChecked();
    ini_.writeString(kTerminalSection, "TerminateOnDisconnect", BoolText(terminate));
    switches_.terminateOnDisconnect = terminate;
    const int startup = ui_->radio206->isChecked() ? 1 : ui_->radio208->isChecked() ? 2 : 0;
    ini_.writeInt(kTerminalSection, "ShowSitelist", startup);
    switches_.showSitelist = startup;
    // A file whose user never turned the report on keeps its three keys; a
    // report left on for the xterm-class module's sites stays so.
    const bool reportSize = ui_->check219->isChecked();
    // By-module with the box still checked stays by-module; off and then checked becomes on.
    const int report = !reportSize ? Switches::ReportSizeOff
                       : switches_.reportWindowSize == Switches::ReportSizeByModule
                           ? Switches::ReportSizeByModule
                           : Switches::ReportSizeOn;
    if (report != switches_.reportWindowSize) {
        ini_.writeInt(kTerminalSection, kReportWindowSizeKey, report);
    }
    switches_.reportWindowSize = report;
    QDialog::accept();
}

} // namespace talma
