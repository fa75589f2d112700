#pragma once

// The "Protocol options" dialog. No protocol runs behind the choice; the
// upload command only uses the name as its file dialog's title.

#include "ProtocolChoice.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class PROTOCOLOPTIONS;
}

namespace talma {

class ProtocolDialog : public QDialog {
    Q_OBJECT
public:
    // protocol receives the selected name when the dialog ends with OK.
    explicit ProtocolDialog(std::string& protocol, QWidget* parent = nullptr);
    ~ProtocolDialog() override;

    void accept() override; // beeps and stays open when nothing is selected

private:
    std::unique_ptr<Ui::PROTOCOLOPTIONS> ui_;
    std::string& protocol_;
};

// Runs the dialog, then writes Protocol to [TALMA] of iniPath (TALMA.INI in
// the settings home when empty) whatever the result. True after OK.
bool RunProtocolDialog(QWidget* parent, std::string& protocol, const std::string& iniPath = {});

} // namespace talma
