#pragma once

// "File transfers": the download folder and whether a ZMODEM transfer the
// host begins starts by itself. OK writes both keys of [Transfer]; an empty
// folder stands for the default one. A folder that is not a full path
// (nor starts with ~/) is refused, so that files never land wherever the
// program happened to be started.

#include <QDialog>

#include <memory>

namespace Ui {
class TRANSFERSETTINGS;
}

namespace platform {
class ProfileFile;
}

namespace talma {

class TransferSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TransferSettingsDialog(QWidget* parent, platform::ProfileFile& ini);
    ~TransferSettingsDialog() override;

    void accept() override;

private:
    void Browse();

    std::unique_ptr<Ui::TRANSFERSETTINGS> ui_;
    platform::ProfileFile& ini_;
};

} // namespace talma
