#pragma once

// The "Address" dialog: edits one site's name, host, protocol (telnet or SSH,
// with the user SSH logs in as) and port. The port is either the protocol's
// own (23 for telnet, 22 for SSH) or a number or service name typed in the
// port field. Below them the site's emulation module and character set, each
// "(default)" for what the program and the module would choose.

#include "platform/core/SerialLine.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class ADRESS;
}

namespace talma {

class SiteRecord;

// A module of the module directory, as the dialogs offer it.
struct EmulationChoice {
    std::string name;     // what the module calls itself
    std::string fileName; // without directory
};

class AddressDialog : public QDialog {
    Q_OBJECT
public:
    // site may be null: the dialog then shows empty fields and stores nothing.
    // modules: the choices of the emulation list besides "(default)".
    explicit AddressDialog(SiteRecord* site, QWidget* parent = nullptr,
                           const std::vector<EmulationChoice>& modules = {});
    ~AddressDialog() override;

    void accept() override;

private:
    void showProtocol();
    void fillTerminalChoices(const std::vector<EmulationChoice>& modules);
    void fillSerialChoices(const platform::SerialSettings& settings);
    std::unique_ptr<Ui::ADRESS> ui_;
    SiteRecord* site_;
};

} // namespace talma
