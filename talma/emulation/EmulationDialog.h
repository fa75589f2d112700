#pragma once

// EMULDLG, "Select emulation": the modules found in the module directory,
// their Setup, and OK to load the one selected.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace talma {

class EmulationWindow;

class EmulationDialog : public QDialog {
    Q_OBJECT
public:
    struct Item {
        std::string name;     // at most 50 characters
        std::string fileName; // without directory
        bool hasSetup = false;
        int major = 0;
    };

    EmulationDialog(EmulationWindow& subject, QWidget* owner);
    ~EmulationDialog() override;

    const std::vector<Item>& Items() const { return items_; }
    QListWidget* List() const { return list_; }
    QPushButton* SetupButton() const { return setup_; }

    void SelectionChanged();
    void Setup();
    void Ok();

    // Runs the dialog modally. Tests install a runner that works the
    // dialog's controls instead and returns the result.
    static int Run(EmulationDialog& dialog);
    using Runner = std::function<int(EmulationDialog&)>;
    static void SetRunnerForTests(Runner runner);

private:
    void Scan();

    EmulationWindow& subject_;
    std::vector<Item> items_;
    QListWidget* list_ = nullptr;
    QPushButton* setup_ = nullptr;
};

} // namespace talma
