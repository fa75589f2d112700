#pragma once

#include "TalmaSettings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SWITCHES;
}

namespace talma {

// "Switches": the keep-alive mode, terminate on disconnect and the start-up
// dialog. OK writes the three keys in that order and changes the switches;
// Cancel changes nothing.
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
