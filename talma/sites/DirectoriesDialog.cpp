/*
 * The constructor fills the controls from [Terminal] and accept writes them back, each with its
 * own ProfileFile on the path kept in iniPath_. An empty path is resolved once, before the first
 * read, so loading and saving use the same file. Cancel ends the dialog without writing.
 */
#include "DirectoriesDialog.h"

#include "SiteList.h"
#include "ui_PATH_OPTIONS.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/SettingsReport.h"

#include <QButtonGroup>

namespace talma {

namespace {

constexpr const char* kSection = "Terminal";
// One more than kDirectoryLength: the size given to readString counts the terminating zero, the
// length used for cutting does not.
constexpr std::size_t kDirectorySize = 1025;
constexpr int kDirectoryLength = 1024;

QString readDirectory(const platform::ProfileFile& ini, const char* key) {
    std::string value;
    ini.readString(kSection, key, ".", value, kDirectorySize);
    return QString::fromStdString(value);
}

// Paths are UTF-8; cut whole characters so the value fits the reader's buffer.
std::string fieldText(const QLineEdit* edit) {
    QString text = edit->text();
    // The limit is in UTF-8 bytes, so the text is measured again after each cut. Of 600 two-byte
    // letters (1200 bytes) 88 are chopped and 512 remain.
    while (text.toUtf8().size() > kDirectoryLength) {
        text.chop(1);
    }
    return text.toStdString();
}

} // namespace

DirectoriesDialog::DirectoriesDialog(QWidget* parent, std::string iniPath)
    : QDialog(parent), ui_(std::make_unique<Ui::PATH_OPTIONS>()),
      iniPath_(iniPath.empty() ? TalmaIniPath() : std::move(iniPath)) {
    ui_->setupUi(this);
    // The two radios sit in different frames; the group keeps them exclusive.
    radios_ = new QButtonGroup(this);
    radios_->addButton(ui_->radio360);
    radios_->addButton(ui_->radio365);
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->button2, &QPushButton::clicked, this, &QDialog::reject);

    const platform::ProfileFile ini(iniPath_);
    // A missing UseSharedDirectory key reads as 0, so the private list is then the checked choice.
    const bool shared = UseSharedSiteList(ini);
    ui_->radio365->setChecked(shared);
    ui_->radio360->setChecked(!shared);
    ui_->edit235->setText(readDirectory(ini, "SharedDirectory"));
    ui_->edit240->setText(readDirectory(ini, "PrivateDirectory"));
    ui_->edit370->setText(readDirectory(ini, "DLLDirectory"));
}

DirectoriesDialog::~DirectoriesDialog() = default;

void DirectoriesDialog::accept() {
    platform::ProfileFile ini(iniPath_);
    // The results of the four writes are not looked at one by one; reportSettingsWrites judges
    // them together through ini and so has to come last.
    ini.writeString(kSection, "UseSharedDirectory", ui_->radio365->isChecked() ? "1" : "0");
    ini.writeString(kSection, "SharedDirectory", fieldText(ui_->edit235));
    ini.writeString(kSection, "PrivateDirectory", fieldText(ui_->edit240));
    ini.writeString(kSection, "DLLDirectory", fieldText(ui_->edit370));
    // Only the file holds these: the dialog stays open for another try.
    if (platform::ui::reportSettingsWrites(this, ini, "Settings")) {
        QDialog::accept();
    }
}

bool RunDirectoriesDialog(QWidget* parent, const std::string& iniPath) {
    DirectoriesDialog dialog(parent, iniPath);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace talma
