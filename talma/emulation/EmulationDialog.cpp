/*
 * Fills the list of emulations, chooses the row to start on, and acts on the chosen row for Setup
 * and OK. Scan adds to items_ and to the list in step, so a row number is also the index into
 * items_; sorting or filtering the list would break that. The constructor connects the signals
 * before it scans, so selection changes during the scan already reach SelectionChanged. OK
 * replaces the emulation in the subject window.
 */
#include "EmulationDialog.h"

#include "EmulationLibrary.h"
#include "EmulationModules.h"
#include "EmulationWindow.h"
#include "ui_EMULDLG.h"

#include "platform/core/Locations.h"
#include "platform/core/SharedLibrary.h"
#include "platform/ui/DialogControls.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

namespace talma {

namespace {
// Held in a function so that it is made on first use; empty unless a test has set it.
EmulationDialog::Runner& TestRunner() {
    static EmulationDialog::Runner runner;
    return runner;
}

bool EqualsNoCase(const std::string& a, const QString& b) {
    return QString::fromStdString(a).compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

EmulationDialog::EmulationDialog(EmulationWindow& subject, QWidget* owner)
    : QDialog(owner), subject_(subject) {
    Ui::EMULDLG ui;
    ui.setupUi(this);
    list_ = platform::ui::control<QListWidget>(this, 500);
    setup_ = platform::ui::control<QPushButton>(this, 1000);
    auto* ok = platform::ui::control<QPushButton>(this, 1);
    auto* cancel = platform::ui::control<QPushButton>(this, 2);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
    connect(setup_, &QPushButton::clicked, this, [this] { Setup(); });
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Ok(); });
    Scan();
    // Set the Setup button once the dialog runs, as a selection change would.
    QMetaObject::invokeMethod(this, &EmulationDialog::SelectionChanged, Qt::QueuedConnection);
    SelectionChanged();
}

EmulationDialog::~EmulationDialog() = default;

void EmulationDialog::Scan() {
    for (const EmulationModuleFile& m : FindEmulationModules()) {
        // The item goes in before its row, so a selection signal from addItem finds it.
        items_.push_back({m.name, m.fileName, m.hasSetup, m.major});
        list_->addItem(QString::fromStdString(m.name));
    }
    if (subject_.HasEmulation()) {
        const std::string current = subject_.GetEmulationName();
        for (int i = 0; i < list_->count(); ++i) {
            // If two modules share the name, the first one listed is selected.
            if (EqualsNoCase(current, list_->item(i)->text())) {
                list_->setCurrentRow(i);
                break;
            }
        }
    }
    // Nothing chosen yet (a first start): the first xterm-class module, so
    // that a new user gets colours and today's keys.
    for (std::size_t i = 0; list_->currentRow() < 0 && i < items_.size(); ++i) {
        if (items_[i].major >= 2) {
            // Setting the row also ends the loop, whose condition asks for no current row.
            list_->setCurrentRow(static_cast<int>(i));
        }
    }
    // Something is always highlighted, so that OK and Return load what is shown.
    if (list_->currentRow() < 0 && list_->count() > 0) {
        list_->setCurrentRow(0);
    }
}

void EmulationDialog::SelectionChanged() {
    const int row = list_->currentRow();
    // With an empty list the row is -1 and the button is disabled.
    setup_->setEnabled(row >= 0 && row < static_cast<int>(items_.size()) && items_[row].hasSetup);
}

void EmulationDialog::Setup() {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) {
        return;
    }
    platform::SharedLibrary lib;
    const std::string path = EmulationPath(items_[row].fileName);
    if (!lib.load(path)) {
        return;
    }
    // Comes before SetupEmulation, so that the module can reach its settings file while it is set
    // up.
    EmulationHost::GiveSettings(lib, path);
    if (auto setup = lib.function<SetupEmulationProc>("SetupEmulation")) {
        setup(2); // the dialog's window number
    }
}

void EmulationDialog::Ok() {
    const int row = list_->currentRow();
    if (row >= 0 && row < static_cast<int>(items_.size())) {
        // The old module is unloaded before the new one is loaded. With no row chosen, the
        // emulation stays as it is and the dialog still closes as accepted.
        subject_.UnloadEmulation();
        subject_.LoadEmulation(items_[row].fileName);
    }
    accept();
}

int EmulationDialog::Run(EmulationDialog& dialog) {
    if (TestRunner()) {
        return TestRunner()(dialog);
    }
    return dialog.exec();
}

void EmulationDialog::SetRunnerForTests(Runner runner) {
    TestRunner() = std::move(runner);
}

} // namespace talma
