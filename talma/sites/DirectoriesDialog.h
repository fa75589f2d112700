#pragma once

// The "Directories" dialog: where the private and the shared site list live,
// which of them is used first, and where the emulation modules are found.
// Ok writes UseSharedDirectory, SharedDirectory, PrivateDirectory and
// DLLDirectory to [Terminal]; the values apply the next time they are read.

#include <QDialog>

#include <memory>
#include <string>

class QButtonGroup;

namespace Ui {
class PATH_OPTIONS;
}

namespace talma {

class DirectoriesDialog : public QDialog {
    Q_OBJECT
public:
    // iniPath defaults to TALMA.INI in the settings home.
    explicit DirectoriesDialog(QWidget* parent = nullptr, std::string iniPath = {});
    ~DirectoriesDialog() override;

    void accept() override;

private:
    std::unique_ptr<Ui::PATH_OPTIONS> ui_;
    QButtonGroup* radios_;
    std::string iniPath_;
};

// Runs the dialog on iniPath (TALMA.INI in the settings home when empty);
// true after Ok.
bool RunDirectoriesDialog(QWidget* parent, const std::string& iniPath = {});

} // namespace talma
