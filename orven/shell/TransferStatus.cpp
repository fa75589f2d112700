#include "TransferStatus.h"

#include "BrowsingConnection.h"
#include "CommandLine.h"
#include "ListBox.h"
#include "LogWindow.h"
#include "MainWindow.h"
#include "PaneCommands.h"
#include "QueueWindow.h"
#include "SftpBrowsing.h"
#include "ShellServices.h"
#include "sftp/SftpConnection.h"
#include "ui_DLG_ABORT.h"

#include "control/FtpSession.h"
#include "dialogs/ResumeDialog.h"
#include "listing/RemoteListing.h"
#include "platform/core/TempFiles.h"
#include "platform/ui/MessageBox.h"
#include "profiles/Settings.h"
#include "transfer/FileActions.h"
#include "transfer/TransferFigures.h"
#include "transfer/Transfers.h"
#include "ui/OrvenUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace orven {

namespace {

// Survives the dialogs, which delete themselves. An invalid rectangle means that no place is known
// and the next dialog is centred.
QRect g_lastPlace;

} // namespace

TransferStatusDialog::TransferStatusDialog(QWidget* owner, const std::string& progressText,
                                           std::uint64_t expectedSize)
    : QDialog(owner), ui_(std::make_unique<Ui::DLG_ABORT>()), expected_(expectedSize) {
    ui_->setupUi(this);
    setModal(false);
    // Closing also destroys the dialog. Callers must hold it by a pointer that notices this, as
    // the view does with its QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    applyDialogPalette(this);
    ui_->progressText->setText(QString::fromStdString(progressText));
    // An expected size of 0 means unknown: no filter is installed, no percentage is computed and
    // the label paints itself as usual.
    if (expected_ > 0) {
        // The bar draws itself only while there is something to measure against.
        ui_->progressBar->installEventFilter(this);
    }
    connect(ui_->cancel, &QPushButton::clicked, this, &TransferStatusDialog::cancelPressed);
    if (g_lastPlace.isValid()) {
        setGeometry(g_lastPlace);
    } else {
        centerWindow(this);
    }
}

// Defined here, where the generated Ui class is complete; the unique_ptr in the header knows only
// a forward declaration and could not delete it there.
TransferStatusDialog::~TransferStatusDialog() = default;

QRect TransferStatusDialog::lastPlace() {
    return g_lastPlace;
}

void TransferStatusDialog::forgetPlace() {
    g_lastPlace = QRect();
}

void TransferStatusDialog::setByteCount(std::int64_t total) {
    ui_->byteCount->setText(QString::number(total));
    if (expected_ > 0) {
        percent_ = transferPercentage(total, expected_);
        ui_->progressBar->setText(QStringLiteral("%1%").arg(percent_));
        // Only asks for a repaint; the bar is drawn by paintBar when the paint event comes through
        // eventFilter.
        ui_->progressBar->update();
    }
}

void TransferStatusDialog::clearByteCount() {
    ui_->byteCount->clear();
}

void TransferStatusDialog::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    g_lastPlace = geometry();
    transferStatusClosed(browsingConnection());
    close();
}

void TransferStatusDialog::closeEvent(QCloseEvent* e) {
    if (!finished_) {
        finished_ = true;
        g_lastPlace = geometry();
        transferStatusClosed(browsingConnection());
    }
    if (MainWindow* main = mainWindow()) {
        main->update();
    }
    e->accept();
}

void TransferStatusDialog::reject() {
    // Escape takes the same way as the Cancel button. The base class would hide the dialog at
    // once, even when the transfer wants it to stay.
    cancelPressed();
}

void TransferStatusDialog::cancelPressed() {
    if (SftpConnection* s = sftpBrowsing(); s && s->busy()) {
        s->cancel(); // the transfer ends at once, and the window's SFTP side with it
        finish();
        return;
    }
    // During an upload the server is asked to abort and the sending stops.
    if (transferStatusCancel(browsingConnection())) {
        finish();
    }
}

bool TransferStatusDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->progressBar && event->type() == QEvent::Paint && expected_ > 0) {
        paintBar(ui_->progressBar);
        // Returning true keeps the label from painting itself over the bar; paintBar therefore has
        // to draw the text too.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TransferStatusDialog::paintBar(QLabel* bar) {
    QPainter p(bar);
    // The width is rounded down to a multiple of 100 so that each percent is a whole number of
    // pixels. A label 250 wide gives a bar of 200, and 37 percent fills 200 / 100 * 37 = 74 of
    // them. At 100 percent or more the bar is full, so a total beyond the expected size does not
    // draw past its end.
    const int width = bar->width() / 100 * 100;
    const int height = bar->height();
    int filled = 0;
    if (percent_ >= 100) {
        filled = width;
    } else if (percent_ > 0) {
        filled = width / 100 * static_cast<int>(percent_);
    }
    if (filled > 0) {
        p.fillRect(0, 0, filled, height, QColor(192, 192, 192));
    }
    if (percent_ < 100) {
        p.fillRect(filled, 0, width - filled, height, Qt::white);
    }
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, bar->text());
}

void ShellTransferView::openTransferStatus(const std::string& progressText,
                                           std::uint64_t expectedSize) {
    // A dialog left from an earlier transfer is finished first, so its end is reported and its
    // place is saved before the constructor of the new one reads that place.
    if (dialog_) {
        dialog_->finish();
    }
    QWidget* active = QApplication::activeWindow();
    MainWindow* main = mainWindow();
    dialog_ = new TransferStatusDialog(main, progressText, expectedSize);
    dialog_->show();
    // Showing the dialog may take the activation from another window the user is working in; it is
    // given back, except when that was the main window.
    if (active && active != main) {
        active->activateWindow();
    }
}

void ShellTransferView::showByteCount(bool sending, std::int64_t total) {
    if (dialog_) {
        // A negative total means that there is no figure to show: the dialog's count or the pane's
        // counter is emptied instead.
        if (total < 0) {
            dialog_->clearByteCount();
        } else {
            dialog_->setByteCount(total);
        }
        return;
    }
    if (MainWindow* main = mainWindow()) {
        main->setByteCount(sending ? Pane::Local : Pane::Remote,
                           total < 0 ? std::string() : std::to_string(total));
    }
}

void ShellTransferView::closeTransferStatus() {
    if (dialog_) {
        dialog_->finish();
    }
    // The closed dialog is deleted later, from the event loop, and the QPointer would go on
    // pointing to it until then. Clearing it now sends further byte counts to the pane counters.
    dialog_ = nullptr;
}

void ShellTransferView::yield() {
    // Handles waiting events in the middle of a transfer, which is how a press on Cancel gets
    // through. User actions can therefore run inside this call, and the dialog may be gone when it
    // returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ShellTransferView::showTransferMode(char mode) {
    if (MainWindow* main = mainWindow()) {
        main->command(cmd::CheckMode);
    }
}

void ShellTransferView::transferErrorBox(const std::string& text) {
    platform::ui::MessageBoxOptions options;
    options.icon = platform::ui::Icon::Error;
    platform::ui::messageBox(mainWindow(), text, "Transfer", options);
}

std::vector<std::string> ShellTransferView::selectedFiles(bool remote) {
    std::vector<std::string> names;
    MainWindow* main = mainWindow();
    ListBox* box = main ? main->list(remote ? cmd::RemoteFileList : cmd::LocalFileList) : nullptr;
    // Without a window or list the result is empty, the same as with nothing selected.
    if (!box) {
        return names;
    }
    for (int index : box->selectedItems()) {
        // The entry's own bytes: a name the server sent in Latin-1 must go back
        // as it came, not re-encoded as UTF-8.
        names.push_back(box->entryBytes(index));
    }
    return names;
}

void ShellTransferView::addLocalFile(const std::string& name) {
    MainWindow* main = mainWindow();
    if (ListBox* box = main ? main->list(cmd::LocalFileList) : nullptr) {
        bool exact = true;
        const QString text = listText(name, false, &exact);
        // When the displayed text does not stand for the name exactly, the original bytes are
        // stored with the entry, so that selectedFiles can hand them back through entryBytes. An
        // exact text needs no second copy.
        box->addString(text, exact ? std::string() : name);
    }
}

void ShellTransferView::listLocalDirectory() {
    if (const auto& hook = commandHooks().listLocalDirectory) {
        hook();
    }
}

void ShellTransferView::refreshRemoteDirectory() {
    if (sftpBrowsing()) {
        sftpList();
        return;
    }
    orven::refreshRemoteDirectory(browsingConnection());
}

std::string ShellTransferView::remoteDirectory() {
    return remoteLists().directory;
}

ResumeChoice ShellTransferView::askResume(const ResumeQuestion& question) {
    return ResumeDialog::ask(question, mainWindow());
}

void installTransferCommands(CommandHooks& h) {
    static ShellTransferView view;
    setTransferView(&view);
    // Directories and big selections go to the transfer queue; a single
    // file (or up to 1,024) goes as it always did.
    h.sendSelectedFiles = [] {
        if (queueSelection(true)) {
            return;
        }
        sftpBrowsing() ? sftpSendSelected() : sendSelectedFiles(browsingConnection());
    };
    h.receiveSelectedFiles = [] {
        if (queueSelection(false)) {
            return;
        }
        sftpBrowsing() ? sftpReceiveSelected() : receiveSelectedFiles(browsingConnection());
    };
    h.sendDroppedFiles = [](const std::vector<std::string>& files) {
        if (queueDroppedPaths(files)) {
            return;
        }
        sftpBrowsing() ? sftpSendDropped(files) : sendDroppedFiles(browsingConnection(), files);
    };
    h.receiveForDrag = [](const std::vector<std::string>& entries) {
        std::vector<std::string> paths;
        if (sftpBrowsing() || entries.empty()) {
            return paths;
        }
        const std::string folder = platform::createTempDirectory("orven-drag-");
        if (folder.empty()) {
            logMessage("Cannot make a folder for the dragged files");
            return paths;
        }
        paths = receiveIntoFolder(browsingConnection(), entries, folder);
        if (paths.empty()) {
            platform::removeDirectory(folder);
        }
        return paths;
    };
}

} // namespace orven
