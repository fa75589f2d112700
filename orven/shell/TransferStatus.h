#pragma once

// The "Transfer Status" dialog (DLG_ABORT) and the shell's side of the
// transfers: the status dialog or the byte counters, the mode buttons, the
// file lists; plus the hooks that route "-->", "<--", dropped files and the
// unattended run to the transfer code.

#include "Commands.h"

#include "transfer/TransferView.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <memory>

class QLabel;

namespace Ui {
class DLG_ABORT;
}

namespace orven {

// Modeless, over the main window, for the data phase of one transfer.
class TransferStatusDialog : public QDialog {
    Q_OBJECT
public:
    TransferStatusDialog(QWidget* owner, const std::string& progressText,
                         std::uint64_t expectedSize);
    ~TransferStatusDialog() override;

    // Static 104 shows the total; with an expected size static 116 shows the
    // percentage as a bar.
    void setByteCount(std::int64_t total);
    void clearByteCount();
    unsigned percentage() const { return percent_; }
    std::uint64_t expectedSize() const { return expected_; }

    // Closes as by "OK": the place is kept for the next dialog of this run.
    void finish();

    // The place of the last dialog of this run (empty before the first).
    static QRect lastPlace();
    static void forgetPlace(); // tests

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override; // Escape is Cancel

private:
    void cancelPressed();
    void paintBar(QLabel* bar);

    std::unique_ptr<Ui::DLG_ABORT> ui_;
    std::uint64_t expected_ = 0;
    unsigned percent_ = 0;
    bool finished_ = false;
};

// The TransferView of the main window.
class ShellTransferView : public TransferView {
public:
    void openTransferStatus(const std::string& progressText, std::uint64_t expectedSize) override;
    void showByteCount(bool sending, std::int64_t total) override;
    void closeTransferStatus() override;
    void yield() override;
    void showTransferMode(char mode) override;
    void transferErrorBox(const std::string& text) override;
    std::vector<std::string> selectedFiles(bool remote) override;
    void addLocalFile(const std::string& name) override;
    void listLocalDirectory() override;
    void refreshRemoteDirectory() override;
    std::string remoteDirectory() override;
    ResumeChoice askResume(const ResumeQuestion& question) override;

    TransferStatusDialog* dialog() const { return dialog_; }

private:
    QPointer<TransferStatusDialog> dialog_;
};

// Installs the view and fills the transfer hooks.
void installTransferCommands(CommandHooks& hooks);

} // namespace orven
