/*
 * Shows the download folder and the auto-start switch and stores them on OK. The fields are filled
 * once, at construction; Browse only changes the text of the folder field, and nothing is written
 * until accept has checked it. Cancel therefore leaves the settings as they were.
 */
#include "TransferSettingsDialog.h"

#include "FileDialogs.h"
#include "ui_TRANSFERSETTINGS.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "transfer/TransferSettings.h"

namespace talma {

TransferSettingsDialog::TransferSettingsDialog(QWidget* parent, platform::ProfileFile& ini)
    : QDialog(parent), ui_(std::make_unique<Ui::TRANSFERSETTINGS>()), ini_(ini) {
    ui_->setupUi(this);
    const TransferSettings s = ReadTransferSettings(ini_);
    ui_->edit250->setText(QString::fromLocal8Bit(s.downloadFolder));
    ui_->check252->setChecked(s.autoStart);
    connect(ui_->button251, &QPushButton::clicked, this, &TransferSettingsDialog::Browse);
    // accept is virtual, so the click reaches the override below although the base class is named.
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
TransferSettingsDialog::~TransferSettingsDialog() = default;

void TransferSettingsDialog::Browse() {
    FileDialogRequest r;
    r.title = "Download folder";
    r.directory = true;
    r.proposedName = ui_->edit250->text().toLocal8Bit().toStdString();
    const std::vector<std::string> chosen = ChooseFiles(this, r);
    // An empty list means nothing was chosen, and the typed folder stays.
    if (!chosen.empty()) {
        ui_->edit250->setText(QString::fromLocal8Bit(chosen.front()));
    }
}

void TransferSettingsDialog::accept() {
    const std::string folder = ui_->edit250->text().trimmed().toLocal8Bit().toStdString();
    // "/srv/in", "~", "~/in" and an empty field pass; "in" and "~bob/in" do not. On refusal
    // QDialog::accept is not reached, so the dialog stays open for a correction.
    const bool full =
        folder.empty() || folder[0] == '/' || folder == "~" || folder.rfind("~/", 0) == 0;
    if (!full) {
        platform::ui::MessageBoxOptions o;
        o.icon = platform::ui::Icon::Warning;
        platform::ui::messageBox(this,
                                 "The download folder must be a full path, starting with / or ~/.",
                                 "File transfers", o);
        ui_->edit250->setFocus();
        return;
    }
    ini_.writeString(kTransferSection, "DownloadFolder", folder);
    ini_.writeString(kTransferSection, "AutoStart", ui_->check252->isChecked() ? "1" : "0");
    QDialog::accept();
}

} // namespace talma
