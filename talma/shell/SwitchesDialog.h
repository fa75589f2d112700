#pragma once

#include "TalmaSettings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SWITCHES;
}

namespace talma {

// "Switches": the keep-alive mode, terminate on disconnect, the start-up
// dialog and whether the window size is reported to the host. OK writes the
// keys in that order and changes the switches; Cancel changes nothing.
class SwitchesDialog : public QDialog {
    Q_OBJECT
public:
    SwitchesDialog(QWidget* parent, Switches& switches, platform::ProfileFile& ini);
    ~SwitchesDialog() override;

    void accept() override;

private:
    std::unique_ptr<Ui::SWITCHES> ui_;
    Switches& switches_;
    platform::ProfileFile& ini_;
};

} // namespace talma
