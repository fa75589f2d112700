#pragma once

// The window's transfer queue: directories and big selections from the
// panes go here and run on connections of their own while the panes go on
// browsing; "Transfer Queue" shows it (a window beside the main one, so the
// main window's layout is as it always was), with each item's direction,
// paths, size, state, rate and time left, the whole queue's totals, and
// Remove, Retry, Move to top, Pause and Cancel.

#include "transfer/QueueWorkers.h"
#include "transfer/TransferQueue.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace orven {

class FtpSession;
struct SessionProfile;

// More selected files than this go to the queue.
inline constexpr std::size_t kSingleFileSelection = 1024;

inline constexpr const char* kQueueCaption = "Transfer Queue";

// The queue's rows, read under the workers' lock.
class QueueModel : public QAbstractTableModel {
public:
    QueueModel(TransferQueue& queue, std::mutex& lock, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // Shows what changed since the last call (one reset when rows came or
    // went, else one change of the visible cells); false when nothing did.
    bool refresh();
    std::uint64_t idAt(int row) const;

private:
    TransferQueue& queue_;
    std::mutex& lock_;
    std::uint64_t shownGeneration_ = static_cast<std::uint64_t>(-1);
    int shownRows_ = 0;
};

class QueueWindow : public QWidget {
public:
    explicit QueueWindow(QWidget* owner);
    ~QueueWindow() override;

    TransferQueue& queue() { return queue_; }
    QueueWorkers& workers() { return *workers_; }
    QueueModel& model() { return *model_; }

    // Queues the selection of a pane: whole directories (walked on a
    // connection of their own for a remote tree) and files; starts the
    // queue. connection gives the profile the queue logs on with.
    struct Selection {
        bool upload = false;
        std::string localDir;  // the local pane's directory
        std::string remoteDir; // the remote pane's directory
        std::vector<std::string> directories;
        std::vector<std::string> files;
    };
    void add(const Selection& selection, const FtpSession& connection);
    // The same for the profile's connections of its own kind (FTP or SFTP).
    void add(const Selection& selection, const SessionProfile& profile);

    // The buttons' actions on the selected rows.
    void removeSelected();
    void retrySelected();
    void moveSelectedToTop();
    void setPaused(bool paused);
    void cancelRunning();

    // The question about a download's target that is there already, asked
    // once for the queue when the answer says "apply to all"; on a worker's
    // thread, it waits for the window's answer.
    std::optional<ExistingAnswer> askExisting(const ExistingQuestion& q);
    // Tests answer the question instead of the box.
    static std::function<std::optional<ExistingAnswer>(const std::string& text)>&
    answerForTesting();

    // Totals in a line: "3 of 12 done, 1 failed - 1.2 MB/s, 0:14 left".
    QString totalsText() const;
    QTableView* view() const { return view_; }

private:
    std::vector<std::uint64_t> selectedIds() const;
    void startWorkers();
    void tick();

    TransferQueue queue_;
    std::unique_ptr<QueueWorkers> workers_;
    QueueModel* model_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* totals_ = nullptr;
    QPushButton* pause_ = nullptr;
    QTimer* timer_ = nullptr;
    std::unique_ptr<SessionProfile> profile_;
    std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    bool reported_ = true; // the end of the last run was logged
    std::mutex askMutex_;  // one question at a time
    std::optional<ExistingAnswer> answerForAll_;
    std::atomic<bool> closing_{false};
};

// "-->" or "<--" with a directory selected in the pane's directory list, or
// with more files selected than the single-file path takes: the selection
// goes to the queue (true). false leaves it to the single-file path.
bool queueSelection(bool upload);
// Files to be sent from the desktop (dropped) that include a directory:
// they go to the queue (true).
bool queueDroppedPaths(const std::vector<std::string>& paths);

// The main window's queue window, made on first use.
QueueWindow& queueWindow();
// Whether it exists and holds items (for tests and the menus).
QueueWindow* existingQueueWindow();

} // namespace orven
