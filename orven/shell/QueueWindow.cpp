/*
 * Shows the transfer queue in a table and turns selections and dropped paths into queue items for
 * the workers. The queue is shared with the workers, so it is read and changed under
 * workers_->mutex(), which is not recursive: methods that lock it must not be called with it held.
 * A timer runs tick(), which brings the table, the totals and the closing log line up to date. The
 * workers connect with a copy of the profile that add() stored, so nothing starts before the first
 * add(). A connection that meets an existing file asks through askExisting(), which waits for the
 * window's thread to show the question.
 */
#include "QueueWindow.h"

#include "BrowsingConnection.h"
#include "Commands.h"
#include "ListBox.h"
#include "MainWindow.h"
#include "SftpBrowsing.h"

#include "control/FtpSession.h"
#include "listing/FtpQueueConnection.h"
#include "listing/RemoteListing.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"
#include "transfer/FileActions.h"
#include "transfer/SftpQueueConnection.h"
#include "ui/OrvenUi.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <future>

namespace orven {

namespace {

// A queue connection of the profile's kind; SFTP ones ask through the window.
std::unique_ptr<QueueConnection> makeQueueConnection(SessionProfile profile) {
    if (profile.protocol == SessionProfile::Protocol::Sftp) {
        return std::make_unique<SftpQueueConnection>(std::move(profile), false);
    }
    return std::make_unique<FtpQueueConnection>(std::move(profile));
}

} // namespace

namespace {

// The order has to match the header names in headerData(); ColumnCount is the number of columns
// and has to stay last.
enum Column { Direction, Local, Remote, Size, State, Rate, Left, ColumnCount };

// The bytes are decoded as UTF-8; sequences that are not valid come out as replacement characters,
// so the text is for display and not for opening files.
QString local8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Divides by 1024 until the value fits its unit: 1023 gives "1023 B" and 1536 gives "1.5 KB". It
// stops at TB, so larger amounts just get a larger number.
QString bytesText(double bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int u = 0;
    while (bytes >= 1024 && u < 4) {
        bytes /= 1024;
        ++u;
    }
    return u == 0 ? QStringLiteral("%1 B").arg(static_cast<qint64>(bytes))
                  : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(units[u]));
}

// Hours appear only when there are any: 125 gives "2:05" and 3725 gives "1:02:05".
QString timeText(std::int64_t seconds) {
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A QPointer turns null when the window is destroyed, for instance together with its owner, so
// queueWindow() then makes a new one instead of using a dead pointer.
QPointer<QueueWindow> g_window;

} // namespace

QueueModel::QueueModel(TransferQueue& queue, std::mutex& lock, QObject* parent)
    : QAbstractTableModel(parent), queue_(queue), lock_(lock) {}

// Reports the count of the last refresh() and not the queue's present size: Qt requires row
// changes to be announced, and the queue can change between two refreshes.
int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* names[] = {"", "Local", "Remote", "Size", "State", "Rate", "Time left"};
    return QString::fromLatin1(names[section]);
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    // Taken after the role test, so the view's many requests for fonts, colours and the like do
    // not compete with the workers for the lock.
    std::lock_guard<std::mutex> lock(lock_);
    const auto row = static_cast<std::size_t>(index.row());
    // The queue may have become shorter since the last refresh(), so a row the view still shows
    // can be gone.
    if (row >= queue_.items().size()) {
        return {};
    }
    const QueueItem& i = queue_.items()[row];
    const bool running = i.state == ItemState::Running;
    switch (index.column()) {
    case Direction:
        return i.direction == QueueDirection::Download ? QStringLiteral("<--")
                                                       : QStringLiteral("-->");
    case Local:
        return local8(i.localPath);
    case Remote:
        return local8(i.remotePath);
    case Size:
        return i.size ? bytesText(static_cast<double>(*i.size)) : QString();
    case State: {
        QString s = QString::fromLatin1(itemStateText(i.state));
        // The size can be unknown or 0, and the second would divide by zero. The percentage is
        // rounded down: 512 of 2048 bytes gives 25%, 1023 of 1024 gives 99%.
        if (running && i.size && *i.size > 0) {
            s += QStringLiteral(" %1%").arg(i.bytes * 100 / *i.size);
        }
        if (!i.reason.empty()) {
            s += QStringLiteral(": ") + local8(i.reason);
        }
        return s;
    }
    case Rate:
        // A finished item keeps showing its rate; the other states have none to show.
        return running || i.state == ItemState::Done ? bytesText(i.rate) + QStringLiteral("/s")
                                                     : QString();
    case Left:
        // Needs a known size, a rate above 0 to divide by and something left to send. Rounding up
        // avoids "0:00" while bytes remain: 1000 bytes at 300 a second are 3.33 seconds, shown as
        // "0:04".
        if (running && i.rate > 0 && i.size && *i.size > i.bytes) {
            return timeText(static_cast<std::int64_t>(
                std::ceil(static_cast<double>(*i.size - i.bytes) / i.rate)));
        }
        return {};
    default:
        return {};
    }
}

bool QueueModel::refresh() {
    int rows = 0;
    std::uint64_t generation = 0;
    {
        // Count and generation are read under one lock so that they belong together. It is
        // released before any signal goes out, because the view answers by calling data(), which
        // takes the same mutex.
        std::lock_guard<std::mutex> lock(lock_);
        rows = static_cast<int>(queue_.items().size());
        generation = queue_.generation();
    }
    if (generation == shownGeneration_) {
        return false;
    }
    shownGeneration_ = generation;
    // A changed count resets the model, which also drops the view's selection. With the same count
    // only the contents are announced, so the selection and the scroll position survive progress
    // updates.
    if (rows != shownRows_) {
        beginResetModel();
        shownRows_ = rows;
        endResetModel();
    } else if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
    }
    return true;
}

// Turns a shown row into the item's id, which still names the same item after the rows have
// shifted; a row past the end gives 0.
std::uint64_t QueueModel::idAt(int row) const {
    std::lock_guard<std::mutex> lock(lock_);
    const auto r = static_cast<std::size_t>(row);
    return r < queue_.items().size() ? queue_.items()[r].id : 0;
}

QueueWindow::QueueWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setWindowTitle(QString::fromLatin1(kQueueCaption));
    workers_ = std::make_unique<QueueWorkers>(queue_, [this] {
        SessionProfile copy;
        {
            // add() can replace the profile at any time, so it is copied under the lock; the
            // connection is then built without holding up the queue.
            std::lock_guard<std::mutex> lock(workers_->mutex());
            copy = *profile_;
        }
        std::unique_ptr<QueueConnection> c = makeQueueConnection(std::move(copy));
        c->setExistingAsker([this](const ExistingQuestion& q) { return askExisting(q); });
        return c;
    });
    workers_->finished = [this] { tick(); };
    model_ = new QueueModel(queue_, workers_->mutex(), this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->verticalHeader()->hide();
    // Every row the same height: a queue of 100,000 files lays out at once.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setWordWrap(false);
    totals_ = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* text, auto action) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    button("&Remove", [this] { removeSelected(); });
    button("Re&try", [this] { retrySelected(); });
    button("Move to &top", [this] { moveSelectedToTop(); });
    // Kept in a member because setPaused() changes its caption.
    pause_ = button("&Pause", [this] { setPaused(!queue_.paused()); });
    button("&Cancel", [this] { cancelRunning(); });
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addWidget(totals_);
    layout->addLayout(buttons);
    resize(720, 320);
    // The view follows the queue at most five times a second: a queue of
    // thousands of small files costs the window no more than one.
    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
}

QueueWindow::~QueueWindow() {
    // Has to come before stop(): a worker may be waiting in askExisting() for an answer that this
    // thread, busy here, can no longer give. The flag ends that wait.
    closing_ = true;
    workers_->stop();
}

// While a function is set here it answers in place of the message box; an empty one brings the box
// back.
std::function<std::optional<ExistingAnswer>(const std::string&)>& QueueWindow::answerForTesting() {
    static std::function<std::optional<ExistingAnswer>(const std::string&)> f;
    return f;
}

namespace {

// "Overwrite / Overwrite if newer / ..." over the queue's window; Overwrite
// is the default button.
std::optional<ExistingAnswer> askInBox(QWidget* parent, const std::string& text) {
    if (const auto& f = QueueWindow::answerForTesting()) {
        return f(text);
    }
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kQueueCaption),
                    QString::fromUtf8(text.c_str()), QMessageBox::NoButton, parent);
    struct Choice {
        const char* text;
        ExistingChoice choice;
    };
    const Choice choices[] = {{"&Overwrite", ExistingChoice::Overwrite},
                              {"If &newer", ExistingChoice::OverwriteIfNewer},
                              {"If si&ze differs", ExistingChoice::OverwriteIfSizeDiffers},
                              {"&Resume", ExistingChoice::Resume},
                              {"Re&name", ExistingChoice::Rename},
                              {"&Skip", ExistingChoice::Skip}};
    std::vector<QPushButton*> buttons;
    for (const Choice& c : choices) {
        buttons.push_back(box.addButton(QString::fromLatin1(c.text), QMessageBox::ActionRole));
    }
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(buttons.front());
    // The box takes ownership of the check box; it is still alive when its state is read after
    // exec(), since the box lives to the end of this function.
    auto* all = new QCheckBox(QStringLiteral("&Apply to all in this queue"));
    box.setCheckBox(all);
    box.exec();
    // Cancel, Escape and closing the box match none of the choices and end in nullopt.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return ExistingAnswer{choices[i].choice, all->isChecked()};
        }
    }
    (void)cancel;
    return std::nullopt;
}

} // namespace

// Must be called from a thread other than the window's, since it blocks until that thread has run
// the question. nullopt means that the user cancelled or the window is closing.
std::optional<ExistingAnswer> QueueWindow::askExisting(const ExistingQuestion& q) {
    // One question at a time. If three workers meet existing files and the first answer applies to
    // all, the other two get the mutex afterwards, find answerForAll_ and return without a box.
    std::lock_guard<std::mutex> one(askMutex_);
    if (answerForAll_) {
        return answerForAll_;
    }
    std::string text = q.target + " is there already";
    if (q.existing.size) {
        text += " (" + std::to_string(*q.existing.size) + " bytes";
        if (q.source.size) {
            text += "; the new one " + std::to_string(*q.source.size);
        }
        text += ")";
    }
    text += ".";
    // Shared between this call and the queued one: when closing ends the wait early, the promise
    // must still exist for whichever of the two finishes last.
    auto answer = std::make_shared<std::promise<std::optional<ExistingAnswer>>>();
    std::future<std::optional<ExistingAnswer>> future = answer->get_future();
    QMetaObject::invokeMethod(
        this, [this, answer, text] { answer->set_value(askInBox(this, text)); },
        Qt::QueuedConnection);
    // Waits in steps of 100 ms instead of for good, so that closing_ is noticed.
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (closing_) {
            return std::nullopt;
        }
    }
    std::optional<ExistingAnswer> a = future.get();
    // Only a real choice is remembered; a cancelled question leaves the next one to be asked.
    if (a && a->applyToAll) {
        answerForAll_ = a;
    }
    return a;
}

void QueueWindow::tick() {
    // Both refresh() and totalsText() lock the queue's mutex themselves, so they run before it is
    // taken below. The totals are rebuilt only when the queue's generation has changed.
    if (model_->refresh()) {
        totals_->setText(totalsText());
    }
    std::lock_guard<std::mutex> lock(workers_->mutex());
    // Logs the summary once per run: reported_ stays set until startWorkers() clears it, however
    // often the timer fires.
    if (!reported_ && !workers_->running() && !queue_.hasWork()) {
        reported_ = true;
        logMessage(queueSummary(queue_));
    }
}

QString QueueWindow::totalsText() const {
    std::lock_guard<std::mutex> lock(workers_->mutex());
    // A steady clock is used, so changing the system time does not disturb the measured rate.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - epoch_)
                                 .count();
    const QueueTotals t = queue_.totals(now);
    QString text = QStringLiteral("%1 of %2 done").arg(t.done).arg(t.items);
    // Cancelled items are counted among the failed: 2 failed and 1 cancelled read ", 3 failed".
    if (t.failed + t.cancelled) {
        text += QStringLiteral(", %1 failed").arg(t.failed + t.cancelled);
    }
    if (t.skipped) {
        text += QStringLiteral(", %1 skipped").arg(t.skipped);
    }
    text += QStringLiteral(" - %1 of %2")
                .arg(bytesText(static_cast<double>(t.bytesDone)))
                .arg(bytesText(static_cast<double>(t.bytesTotal)));
    if (t.rate > 0) {
        text += QStringLiteral(", %1/s").arg(bytesText(t.rate));
    }
    // An estimate is of interest only while an item waits or runs.
    if (t.secondsLeft && t.waiting + t.running > 0) {
        text += QStringLiteral(", %1 left").arg(timeText(*t.secondsLeft));
    }
    if (queue_.paused()) {
        text += QStringLiteral(" (paused)");
    }
    return text;
}

// Locks the queue for each row through idAt(), so callers collect the ids before they take the
// mutex themselves.
std::vector<std::uint64_t> QueueWindow::selectedIds() const {
    std::vector<std::uint64_t> ids;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows()) {
        ids.push_back(model_->idAt(i.row()));
    }
    return ids;
}

void QueueWindow::removeSelected() {
    const std::vector<std::uint64_t> ids = selectedIds();
    {
        std::lock_guard<std::mutex> lock(workers_->mutex());
        for (std::uint64_t id : ids) {
            queue_.remove(id);
        }
    }
    view_->clearSelection();
    tick();
}

void QueueWindow::retrySelected() {
    const std::vector<std::uint64_t> ids = selectedIds();
    {
        std::lock_guard<std::mutex> lock(workers_->mutex());
        for (std::uint64_t id : ids) {
            queue_.retry(id);
        }
    }
    // The workers may have ended with the rest of the queue, so putting items back is not enough.
    // Called outside the block above, when the mutex is free again.
    startWorkers();
    tick();
}

void QueueWindow::moveSelectedToTop() {
    const std::vector<std::uint64_t> ids = selectedIds();
    {
        std::lock_guard<std::mutex> lock(workers_->mutex());
        // Last first, so the selection keeps its order at the top.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            queue_.moveToTop(*it);
        }
    }
    // Moving items leaves the row count as it was, so the model is not reset and the selection
    // would stay on the same row numbers, which now show other items.
    view_->clearSelection();
    tick();
}

void QueueWindow::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(workers_->mutex());
        queue_.setPaused(paused, 0);
    }
    // The caption names what the next click does, not the present state.
    pause_->setText(paused ? QStringLiteral("&Go on") : QStringLiteral("&Pause"));
    if (!paused) {
        startWorkers();
    }
    tick();
}

void QueueWindow::cancelRunning() {
    workers_->cancelRunning();
}

void QueueWindow::startWorkers() {
    // Before the first add() there is no server to connect to, and the connection factory
    // dereferences profile_.
    if (!profile_) {
        return;
    }
    // Lets tick() log a summary for this run too.
    reported_ = false;
    // The number of connections is read at each start, so a changed option counts from the next
    // one.
    workers_->start(programOptions().queueConnections);
    workers_->wake();
}

// Takes only the session's profile: the transfers run on connections of their own and leave the
// browsing session free.
void QueueWindow::add(const Selection& s, const FtpSession& connection) {
    add(s, connection.profile());
}

void QueueWindow::add(const Selection& s, const SessionProfile& profile) {
    {
        std::lock_guard<std::mutex> lock(workers_->mutex());
        // askExisting() holds askMutex_ while it waits for this thread to answer, so the mutex is
        // taken here only when the queue reports no work.
        if (!queue_.hasWork()) {
            // A queue that had ended starts again: "apply to all" was for it.
            std::lock_guard<std::mutex> one(askMutex_);
            answerForAll_.reset();
        }
        profile_ = std::make_unique<SessionProfile>(profile);
    }
    const auto join = [](const std::string& dir, const std::string& name) {
        return joinTreePath(dir, name);
    };
    std::vector<QueueItem> items;
    // Paths are joined now, so a later change of directory in either pane does not affect items
    // already queued.
    for (const std::string& f : s.files) {
        QueueItem i;
        i.direction = s.upload ? QueueDirection::Upload : QueueDirection::Download;
        i.localPath = join(s.localDir, f);
        i.remotePath = join(s.remoteDir, f);
        items.push_back(std::move(i));
    }
    if (!items.empty()) {
        std::lock_guard<std::mutex> lock(workers_->mutex());
        queue_.add(std::move(items));
    }
    if (!s.directories.empty()) {
        // The trees are walked on a connection of their own (the browsing one
        // stays as it is), into a queue of their own, then added whole.
        const std::unique_ptr<QueueConnection> connection = makeQueueConnection(*profile_);
        QueueConnection& walker = *connection;
        std::string error;
        // A failed connection loses only the directories; the single files queued above still go
        // ahead.
        if (!walker.open(error)) {
            messageBox(error + "\nConnect failed to " + profile_->host);
        } else {
            for (const std::string& d : s.directories) {
                // No worker knows this queue, so the slow walk over the server's directories needs
                // no lock and does not hold up running transfers.
                TransferQueue found;
                TreeQueued queued;
                const std::string local = join(s.localDir, d);
                const std::string remote = join(s.remoteDir, d);
                queueTree(walker, found,
                          s.upload ? QueueDirection::Upload : QueueDirection::Download, local,
                          remote, queued);
                for (const std::string& link : queued.links) {
                    logMessagef("%s is a link: listed, not followed", link.c_str());
                }
                for (const TreeWalk::Failure& f : queued.failures) {
                    logMessagef("%s: %s", f.path.c_str(), f.reason.c_str());
                }
                std::vector<QueueItem> more = found.items();
                // Held to the end of this round only, so each tree can start transferring while
                // the next one is walked.
                std::lock_guard<std::mutex> lock(workers_->mutex());
                queue_.add(std::move(more));
            }
            walker.close();
        }
    }
    show();
    raise();
    startWorkers();
    tick();
}

// Returns false when nothing was queued, either for want of a connection or because the selection
// is too small, and leaves the selection to the caller.
bool queueSelection(bool upload) {
    MainWindow* main = mainWindow();
    FtpSession& s = browsingConnection();
    const bool sftp = sftpBrowsing() != nullptr;
    // An SFTP session counts as connected even though the FTP session is not.
    if (!main || (!s.connected() && !sftp)) {
        return false;
    }
    ListBox* dirs = main->list(upload ? cmd::LocalDirList : cmd::RemoteDirList);
    ListBox* files = main->list(upload ? cmd::LocalFileList : cmd::RemoteFileList);
    QueueWindow::Selection sel;
    sel.upload = upload;
    if (dirs) {
        for (int index : dirs->selectedItems()) {
            // The entry's bytes are used and not its shown text, which may hold replacement
            // characters and would then name no real directory.
            const std::string name = dirs->entryBytes(index);
            if (isUsableTreeName(name)) {
                sel.directories.push_back(name);
            }
        }
    }
    const std::vector<int> chosen = files ? files->selectedItems() : std::vector<int>();
    // One usable directory is enough for the queue; files alone need more than
    // kSingleFileSelection.
    if (sel.directories.empty() && chosen.size() <= kSingleFileSelection) {
        return false;
    }
    for (int index : chosen) {
        sel.files.push_back(entryName(files->entryBytes(index)));
    }
    sel.localDir = platform::currentDirectory();
    sel.remoteDir = remoteLists().directory;
    // In SFTP browsing the FTP session is not the one in use, so the profile comes from
    // currentProfile().
    if (sftp) {
        queueWindow().add(sel, currentProfile());
    } else {
        queueWindow().add(sel, s);
    }
    return true;
}

bool queueDroppedPaths(const std::vector<std::string>& paths) {
    FtpSession& s = browsingConnection();
    const bool sftp = sftpBrowsing() != nullptr;
    // A path whose status cannot be read does not count as a directory and is queued as a file
    // further down.
    const bool anyDirectory = std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
        platform::FileStatus st;
        return platform::fileStatus(p, st) && st.isDirectory;
    });
    if ((!s.connected() && !sftp) || (!anyDirectory && paths.size() <= kSingleFileSelection)) {
        return false;
    }
    // Each dropped path by its own folder: a file or a tree goes into the
    // remote pane's directory under its name.
    for (const std::string& p : paths) {
        // Splits at the last slash: "/data/set/a.txt" gives the folder "/data/set" and the name
        // "a.txt", while a bare "a.txt" is taken from the current directory, ".".
        const std::size_t slash = p.find_last_of('/');
        QueueWindow::Selection sel;
        sel.upload = true;
        sel.localDir = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
        sel.remoteDir = remoteLists().directory;
        const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        platform::FileStatus st;
        (platform::fileStatus(p, st) && st.isDirectory ? sel.directories : sel.files)
            .push_back(name);
        if (sftp) {
            queueWindow().add(sel, currentProfile());
        } else {
            queueWindow().add(sel, s);
        }
    }
    return true;
}

// Creates the window on first use as a child of the main window, which then owns it.
QueueWindow& queueWindow() {
    if (!g_window) {
        g_window = new QueueWindow(mainWindow());
    }
    return *g_window;
}

// Never creates the window, so callers can look at the queue without opening it; null when there
// is none.
QueueWindow* existingQueueWindow() {
    return g_window;
}

} // namespace orven
