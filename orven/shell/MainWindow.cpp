/*
 * Runs the main window: it builds the child widgets from kChildTable, routes their events and
 * passes actions on to command() and the hooks of commandHooks(). The constructor creates menus
 * first, then the children, then fills the lists. Every child has this window as its event filter,
 * so keys and right clicks pass through eventFilter, childKeyOrMouse and listKey before the widget
 * sees them. Geometry, painting and the window's own mouse events go to frames_. The table index
 * ties together kChildTable, the layout's rectangles and children_, so the three must keep the
 * same order. shutdown() does its work once, before the destructor.
 */
#include "MainWindow.h"

#include "ListBox.h"
#include "LogWindow.h"
#include "OptionCommands.h"
#include "ShellServices.h"

#include "platform/core/Locations.h"
#include "platform/core/TempFiles.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/HelpViewer.h"
#include "resources/ShellMenus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace orven {

namespace {

// The window created last; the destructor clears it only if no newer window has taken its place.
MainWindow* g_main = nullptr;

// Both filter limits count bytes in the local 8-bit encoding, not characters, because readFilter
// cuts the text after converting it.
constexpr std::size_t kLocalFilterLength = 12;
constexpr std::size_t kRemoteFilterLength = 19;

// The length is passed explicitly because a string_view need not end in a null character.
QString local(std::string_view s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toLocal(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// A dropped file's path as the file system's bytes: decoding the URL to text
// would turn a name that is not UTF-8 into replacement characters.
std::string localFileBytes(const QUrl& url) {
    // A URL with a host names a share on another machine, and toLocalFile puts the host into the
    // path; the byte-wise way below would lose it.
    if (!url.host().isEmpty()) {
        return toLocal(url.toLocalFile());
    }
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and decoding the percent
    // signs gives the original bytes: "/tmp/caf%E9" ends in the single byte 0xE9, whatever the
    // local encoding is.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

MainWindow* mainWindow() {
    return g_main;
}

// The helper members receive a reference to a window still under construction: children_ is not
// filled until createChildren, so their constructors cannot rely on any child widget.
MainWindow::MainWindow(const ShellSettings& settings, QWidget* parent)
    : QWidget(parent), sortLbx_(settings.sortLbx), ui_(*this, settings.verbose),
      frames_(*this, settings), commands_(*this) {
    // Set before the steps below, so that hooks and commands called from them can already reach
    // this window through mainWindow().
    g_main = this;
    initShellResources();
    setObjectName(QString::fromLatin1(res::kCaption));
    setWindowTitle(QString::fromLatin1(res::kCaption));
    setWindowIcon(QIcon(QStringLiteral(":/orven/ORVEN.xpm")));
    setUi(&ui_);
    setCentringWindow(this);
    // A stored width or height of zero or less becomes 1, so 0 x 400 gives a window of 1 x 400.
    resize(std::max(1, settings.placement.width), std::max(1, settings.placement.height));
    frames_.restoreOuterSize(size());
    frames_.applyRestoredSize();
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);

    // The window creation steps, in their order.
    commands_.buildMenus();
    applyDialogPalette(this);
    createChildren();
    CommandHooks& h = commandHooks();
    applyListFonts();
    // Hooks are optional functions: each one is tested before the call, and an unset one just
    // skips its step.
    if (h.listLocalDirectory) {
        h.listLocalDirectory();
    }
    if (h.listRemoteDirectory) {
        h.listRemoteDirectory();
    }
    command(cmd::CheckMode);
    // The listing file is removed as soon as its name is known, so only the path stays in use. The
    // view file is left in place until shutdown() or the destructor.
    listingTempFile() = platform::createTempFile("DIR");
    if (!listingTempFile().empty()) {
        platform::removeFile(listingTempFile());
    }
    viewTempFile() = platform::createTempFile("DSP");
    // Copies of the two names, taken while the shared ones are still this window's; the destructor
    // works from these.
    ownTempFiles_ = {listingTempFile(), viewTempFile()};
    setAcceptDrops(true);

    commands_.installAccelerators();
}

MainWindow::~MainWindow() {
    // The children go in ~QWidget, after this part of the window is gone; a
    // list box that loses the focus then must not reach command() any more.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
    // After a second window has been created, g_main points to that one and must survive the end
    // of this one.
    if (g_main == this) {
        g_main = nullptr;
    }
    // A window that goes without shutdown() takes its temporary files along
    // too; its own names, since a newer window may have set the shared ones.
    for (const std::string& path : ownTempFiles_) {
        if (!path.empty()) {
            platform::removeFile(path);
        }
    }
}

// Walks kChildTable once: each entry gives a widget of its class, which then gets its id,
// rectangle, focus policy and event filter. The steps after the loop look children up by id or
// index and use the result without a null test, so they need the complete table.
void MainWindow::createChildren() {
    const LayoutResult& layout = frames_.computeFirstLayout();

    for (int i = 0; i < kChildCount; ++i) {
        const ChildSpec& spec = kChildTable[static_cast<std::size_t>(i)];
        const QString text = QString::fromLatin1(spec.text);
        QWidget* w = nullptr;
        switch (spec.cls) {
        case ChildClass::Static: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((spec.style & style::AlignRight ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignTop);
            // Status lines wrap at a word and show the first line only.
            label->setWordWrap(!(spec.style & (style::NoWordWrap | style::AlignRight)));
            label->setText(text);
            w = label;
            break;
        }
        case ChildClass::ScrollBar: {
            auto* bar = new QScrollBar(Qt::Vertical, this);
            // Resting on 1 in the range 0 to 2, the bar can move one step either way. It shows no
            // position; only the two single-step actions scroll the status lines.
            bar->setRange(0, 2);
            bar->setValue(1);
            bar->setFocusPolicy(Qt::NoFocus);
            connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
                if (action == QAbstractSlider::SliderSingleStepSub) {
                    scrollStatus(-1);
                } else if (action == QAbstractSlider::SliderSingleStepAdd) {
                    scrollStatus(+1);
                }
                // Qt emits actionTriggered before it applies the new value, so a reset made right
                // here would be overwritten. The zero timer runs after that, and having the bar as
                // its context cancels it if the bar is destroyed first.
                QTimer::singleShot(0, bar, [bar] { bar->setValue(1); });
            });
            w = bar;
            break;
        }
        case ChildClass::ListBox: {
            auto* list = new ListBox(this);
            list->setSorted(spec.style & style::Sort);
            // For the remote file list the setting overrides the Sort style of the table.
            if (spec.id == cmd::RemoteFileList) {
                list->setSorted(sortLbx_);
            }
            list->setUseTabStops(spec.style & style::UseTabStops);
            list->setHorizontalScrollBarPolicy(
                spec.style & style::HScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            list->setContextMenuPolicy(Qt::NoContextMenu);
            list->setDialogBaseUnitX(layout.baseX);
            // The lambda outlives this pass of the loop, so it captures a copy of the id.
            const int id = spec.id;
            connect(list, &ListBox::notify, this, [this, id](int code) { command(id, code); });
            if (id == cmd::LocalFileList || id == cmd::LocalDirList || id == cmd::RemoteFileList ||
                id == cmd::RemoteDirList) {
                list->setDragSource(id == cmd::RemoteFileList || id == cmd::RemoteDirList,
                                    [] { return platform::currentDirectory(); });
                list->setDragDownloads(id == cmd::RemoteFileList);
            }
            w = list;
            break;
        }
        case ChildClass::Edit: {
            auto* edit = new QLineEdit(text, this);
            edit->setFrame(true);
            // With drops off here, files dropped on the edit go to the window's dropEvent instead
            // of being inserted as text.
            edit->setAcceptDrops(false);
            edit->setContextMenuPolicy(Qt::NoContextMenu);
            w = edit;
            break;
        }
        case ChildClass::Button: {
            const int id = spec.id;
            if (spec.style & style::Radio) {
                auto* radio = new QRadioButton(text, this);
                // Qt would otherwise treat all radio buttons of one parent as a single group and
                // uncheck the others on each click.
                radio->setAutoExclusive(false);
                radio->setFocusPolicy(Qt::ClickFocus);
                // clicked is emitted for the user's clicks but not for setChecked, so setting the
                // button from code does not run the command again.
                connect(radio, &QRadioButton::clicked, this, [this, id] { command(id); });
                w = radio;
            } else {
                auto* button = new QPushButton(text, this);
                button->setAutoDefault(false);
                connect(button, &QPushButton::clicked, this, [this, id] { command(id); });
                w = button;
            }
            break;
        }
        }
        // A negative id marks a child without one; it can be reached only by its table index.
        if (spec.id >= 0) {
            platform::ui::setControlId(w, spec.id);
        }
        const LayoutRect& r = layout.children[static_cast<std::size_t>(i)];
        w->setGeometry(r.x, r.y, r.w, r.h);
        // Tab stops are collected in table order, and moveFocus follows that order. StrongFocus
        // also replaces a policy set above, such as the radio button's ClickFocus.
        if (spec.style & style::TabStop) {
            w->setFocusPolicy(Qt::StrongFocus);
            tabList_.push_back(w);
        } else if (spec.cls == ChildClass::Static) {
            w->setFocusPolicy(Qt::NoFocus);
        }
        w->installEventFilter(this);
        // A scroll area receives its mouse events on the viewport, so a filter on the list alone
        // would miss right clicks.
        if (auto* view = qobject_cast<QAbstractScrollArea*>(w)) {
            view->viewport()->installEventFilter(this);
        }
        children_[static_cast<std::size_t>(i)] = w;
        w->show();
    }
    frames_.applyLabelFont();
    filterEdit(Pane::Local)->setText(local(localFilter_));
    filterEdit(Pane::Remote)->setText(local(remoteFilter_));
    if (frames_.alternate()) {
        button(cmd::Send)->setText(QString::fromLatin1(res::kSendText));
        button(cmd::Receive)->setText(QString::fromLatin1(res::kReceiveText));
    }
    filterEdit(Pane::Local)->setText(local(localFilter_));
    filterEdit(Pane::Remote)->setText(local(remoteFilter_));
    CommandHooks& h = commandHooks();
    if (h.listLocalDirectory) {
        h.listLocalDirectory();
    }
    if (h.updateButtons) {
        for (int id : cmd::kListIds) {
            h.updateButtons(id);
        }
    }
    frames_.createDragBar();
    button(cmd::Connect)->setFocus();
}

// --- Children ---

QWidget* MainWindow::tableChild(int index) const {
    // Null for an index out of range, such as the -1 of tableIndexOf; the typed lookups below pass
    // that null on, since qobject_cast accepts it.
    return index >= 0 && index < kChildCount ? children_[static_cast<std::size_t>(index)] : nullptr;
}

QWidget* MainWindow::control(int id) const {
    return tableChild(childIndexOfId(id));
}

ListBox* MainWindow::list(int id) const {
    return qobject_cast<ListBox*>(control(id));
}

QPushButton* MainWindow::button(int id) const {
    // Null for a radio button too: QRadioButton is not derived from QPushButton.
    return qobject_cast<QPushButton*>(control(id));
}

QLineEdit* MainWindow::filterEdit(Pane pane) const {
    return qobject_cast<QLineEdit*>(
        tableChild(pane == Pane::Local ? child::LocalFilterEdit : child::RemoteFilterEdit));
}

QLabel* MainWindow::pathLabel(Pane pane) const {
    return qobject_cast<QLabel*>(
        tableChild(pane == Pane::Local ? child::LocalPath : child::RemotePath));
}

QLabel* MainWindow::byteCounter(Pane pane) const {
    return qobject_cast<QLabel*>(
        tableChild(pane == Pane::Local ? child::SendCount : child::RecvCount));
}

int MainWindow::tableIndexOf(const QObject* object) const {
    for (int i = 0; i < kChildCount; ++i) {
        QWidget* w = children_[static_cast<std::size_t>(i)];
        // A slot can still be empty when an event arrives while createChildren is filling the
        // table.
        if (!w) {
            continue;
        }
        if (object == w) {
            return i;
        }
        // A list and its viewport give the same index, so childKeyOrMouse need not tell them
        // apart.
        if (auto* view = qobject_cast<QAbstractScrollArea*>(w);
            view && object == view->viewport()) {
            return i;
        }
    }
    return -1;
}

const std::string& MainWindow::filter(Pane pane) const {
    return pane == Pane::Local ? localFilter_ : remoteFilter_;
}

void MainWindow::setFilter(Pane pane, const std::string& value) {
    (pane == Pane::Local ? localFilter_ : remoteFilter_) = value;
    // Neither limit is applied here: a longer value stays whole until readFilter next takes the
    // text from the edit.
    filterEdit(pane)->setText(local(value));
}

// Takes the filter from the edit when it loses the focus or Enter is pressed. Only the stored
// value is cut, not the text shown: "longfilename.txt" in the local edit is stored as its first 12
// bytes, "longfilename". An empty local filter becomes "*.*", while an empty remote one stays
// empty.
void MainWindow::readFilter(Pane pane) {
    std::string text = toLocal(filterEdit(pane)->text());
    if (pane == Pane::Local) {
        if (text.size() > kLocalFilterLength) {
            text.resize(kLocalFilterLength);
        }
        localFilter_ = text.empty() ? "*.*" : text;
    } else {
        if (text.size() > kRemoteFilterLength) {
            text.resize(kRemoteFilterLength);
        }
        remoteFilter_ = text;
    }
}

void MainWindow::setCaption(const std::string& text) {
    setWindowTitle(local(text));
}

void MainWindow::setConnectButtonText(const std::string& text) {
    button(cmd::Connect)->setText(local(text));
}

void MainWindow::setPathText(Pane pane, const std::string& text) {
    pathLabel(pane)->setText(local(text));
}

void MainWindow::setByteCount(Pane pane, const std::string& text) {
    byteCounter(pane)->setText(local(text));
}

void MainWindow::setLayoutOptions(bool alternate, bool buttonsOnTop) {
    button(cmd::Send)->setText(QString::fromLatin1(alternate ? res::kSendText : "-->"));
    button(cmd::Receive)->setText(QString::fromLatin1(alternate ? res::kReceiveText : "<--"));
    frames_.setLayoutOptions(alternate, buttonsOnTop);
}

void MainWindow::recreateRemoteFileList(bool sortLbx) {
    ListBox* files = list(cmd::RemoteFileList);
    // The same widget is kept, so pointers to it and its connections stay valid. It is emptied
    // before the order changes because setSorted affects only entries added afterwards.
    files->resetContent();
    files->setHorizontalExtent(0);
    files->setSorted(sortLbx);
    applyListFonts();
    update();
}

// --- Children's keyboard and mouse (the subclass procedure of every child) ---

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const int index = tableIndexOf(watched);
    // True stops the event here, and the child never sees it.
    if (index >= 0 && childKeyOrMouse(index, watched, event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::childKeyOrMouse(int index, QObject* watched, QEvent* event) {
    const bool isFilter = index == child::LocalFilterEdit || index == child::RemoteFilterEdit;
    // Means something only when isFilter is true; for all other children it comes out as Remote.
    const Pane pane = index == child::LocalFilterEdit ? Pane::Local : Pane::Remote;
    switch (event->type()) {
    case QEvent::FocusOut:
        if (isFilter && watched == tableChild(index)) {
            readFilter(pane);
        }
        return false;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        switch (ke->key()) {
        case Qt::Key_F1:
            if (ke->modifiers() & Qt::ControlModifier) {
                showHelpContext(kChildTable[static_cast<std::size_t>(index)].helpContext);
            } else {
                showHelp(0);
            }
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Shift+Tab may arrive as Key_Backtab or as Key_Tab with the Shift modifier; both go
            // backwards.
            moveFocus(index, ke->key() == Qt::Key_Backtab || (ke->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The lists come first. For a filter edit listKey returns false, the new filter is
            // read before the listing that uses it, and the key still goes on to the edit.
            if (listKey(index, ke->key())) {
                return true;
            }
            if (isFilter) {
                readFilter(pane);
                CommandHooks& h = commandHooks();
                if (pane == Pane::Remote) {
                    if (h.listRemoteDirectory) {
                        h.listRemoteDirectory();
                    }
                    filterEdit(Pane::Remote)->setFocus();
                } else if (h.listLocalDirectory) {
                    h.listLocalDirectory();
                }
            }
            return false;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // With a modifier held, or in a filter edit, the key goes on to the widget, so editing
            // text works as usual.
            return ke->modifiers() == Qt::NoModifier && listKey(index, ke->key());
        default:
            return false;
        }
    }
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The press was already handled by moveFocus, so the release is kept from the child as
        // well.
        return key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            commands_.showPopupMenu(me->globalPosition().toPoint());
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu:
        // The popup menu is opened by the release of the right button; swallowing this event keeps
        // a second menu from appearing.
        return true;
    default:
        return false;
    }
}

// The keys of the four lists: Enter opens the directory or transfers the
// selection, Backspace goes to the parent directory, Delete deletes the
// selected files (one question for all). False for other children and keys.
bool MainWindow::listKey(int index, int key) {
    // A flag here, which hides the text helper of the same name inside this method.
    const bool local = index == child::LocalDirs || index == child::LocalFiles;
    const bool dirs = index == child::LocalDirs || index == child::RemoteDirs;
    if (!local && index != child::RemoteDirs && index != child::RemoteFiles) {
        return false;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (dirs) {
            // The same command and code as a double click in the list sends through notify, so
            // both ways of opening a directory share one path.
            command(local ? cmd::LocalDirList : cmd::RemoteDirList, lbn::DblClk);
        } else if (QWidget* b = button(local ? cmd::Send : cmd::Receive); b->isEnabled()) {
            command(local ? cmd::Send : cmd::Receive);
        }
        // True even when the button is disabled: Enter is then swallowed without a transfer.
        return true;
    case Qt::Key_Backspace:
        command(local ? cmd::LocalParent : cmd::RemoteParent);
        return true;
    case Qt::Key_Delete:
        if (dirs) {
            // Delete has no meaning in the directory lists, so the key is left to the list itself.
            return false;
        }
        // As the pane's Delete button: not while it is off (nothing
        // selected, or the server's host type deletes nothing).
        if (button(local ? cmd::LocalDelete : cmd::RemoteDelete)->isEnabled()) {
            command(local ? cmd::LocalDelete : cmd::RemoteDelete);
        }
        return true;
    default:
        return false;
    }
}

void MainWindow::moveFocus(int index, bool backwards) {
    QWidget* current = tableChild(index);
    const auto it = std::find(tabList_.begin(), tabList_.end(), current);
    if (it == tabList_.end()) {
        return; // not in the tab list: Tab is swallowed
    }
    const int n = static_cast<int>(tabList_.size());
    int pos = static_cast<int>(it - tabList_.begin());
    for (int step = 0; step < n; ++step) {
        // Adding n - 1 is a step back without a negative number: with 5 entries, going back from 0
        // gives (0 + 4) % 5 = 4. After at most n steps the search is back at the current child, so
        // it ends even if no other can take the focus.
        pos = (pos + (backwards ? n - 1 : 1)) % n;
        QWidget* next = tabList_[static_cast<std::size_t>(pos)];
        if (next->isVisible() && next->isEnabled()) {
            next->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

// --- The window's own events: geometry and painting go to the frames ---

void MainWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The window frame's size may be unknown until the window is on screen, so the restored size
    // is applied again here and on every move.
    frames_.applyRestoredSize();
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    frames_.applyRestoredSize();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    frames_.resized();
}

void MainWindow::paintEvent(QPaintEvent*) {
    frames_.paint();
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
    // The frames get each mouse event first; false means they had no use for it, and the default
    // handling follows. The three handlers below work the same way.
    if (!frames_.mousePress(e)) {
        QWidget::mousePressEvent(e);
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!frames_.mouseMove(e)) {
        QWidget::mouseMoveEvent(e);
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (!frames_.mouseRelease(e)) {
        QWidget::mouseReleaseEvent(e);
    }
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!frames_.mouseDoubleClick(e)) {
        QWidget::mouseDoubleClickEvent(e);
    }
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Receives keys that the focused child ignored. F1 pressed in a child does not get this far,
    // because childKeyOrMouse has already answered it.
    if (e->key() == Qt::Key_F1) {
        showHelp(0);
        return;
    }
    if (e->key() == Qt::Key_F2) {
        showHelp(140);
        return;
    }
    QWidget::keyPressEvent(e);
}

// --- Drag and drop of files ---

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // A drag from a pane is accepted anywhere in the window; whether it is over the right pane is
    // decided only in dropEvent.
    if (e->mimeData()->hasFormat(QString::fromLatin1(kPaneDragFormat))) {
        e->acceptProposedAction();
        return;
    }
    if (e->mimeData()->hasUrls()) {
        for (const QUrl& url : e->mimeData()->urls()) {
            // One local file is enough to accept the drag, since dropEvent leaves out the other
            // URLs. Without an accept here Qt delivers no drop.
            if (url.isLocalFile()) {
                e->acceptProposedAction();
                return;
            }
        }
    }
}

bool MainWindow::overRemotePane(const QPoint& pos) const {
    for (int id : {cmd::RemoteDirList, cmd::RemoteFileList}) {
        // The position is in window coordinates, as is the geometry of a list, whose parent is
        // this window.
        if (const ListBox* l = list(id); l && l->geometry().contains(pos)) {
            return true;
        }
    }
    return false;
}

bool MainWindow::overLocalPane(const QPoint& pos) const {
    for (int id : {cmd::LocalDirList, cmd::LocalFileList}) {
        if (const ListBox* l = list(id); l && l->geometry().contains(pos)) {
            return true;
        }
    }
    return false;
}

void MainWindow::dropEvent(QDropEvent* e) {
    // From one pane onto the other: the source pane's selection is sent or
    // received, as "-->" or "<--" would (directories go to the queue).
    const QString paneFormat = QString::fromLatin1(kPaneDragFormat);
    // Tested before the URLs because a drag from a pane may carry files as well. The branch
    // returns even when nothing matches, so a selection dropped back on its own pane is not sent
    // as dropped files.
    if (e->mimeData()->hasFormat(paneFormat)) {
        const bool fromRemote = e->mimeData()->data(paneFormat) == "remote";
        const QPoint pos = e->position().toPoint();
        if (fromRemote && overLocalPane(pos)) {
            e->acceptProposedAction();
            command(cmd::Receive);
        } else if (!fromRemote && overRemotePane(pos)) {
            e->acceptProposedAction();
            command(cmd::Send);
        }
        return;
    }
    std::vector<std::string> files;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            files.push_back(localFileBytes(url));
        }
    }
    if (files.empty()) {
        return;
    }
    e->acceptProposedAction();
    if (commandHooks().sendDroppedFiles) {
        commandHooks().sendDroppedFiles(files);
    }
}

// --- Shutdown ---

void MainWindow::closeEvent(QCloseEvent* e) {
    // The close is always accepted; nothing that runs in shutdown() can call it off.
    shutdown();
    e->accept();
}

// Ends the session in a fixed order: the profile question comes while the window is still visible,
// then the connection goes down, and the session is saved after the log window has closed.
void MainWindow::shutdown() {
    if (shutDown_) {
        return;
    }
    // Set before the hooks run, so a second close arriving during one of them returns at once.
    shutDown_ = true;
    CommandHooks& h = commandHooks();
    if (h.offerUnsavedProfile) {
        h.offerUnsavedProfile();
    }
    if (h.shutdownConnection) {
        h.shutdownConnection();
    }
    hide();
    ui_.closeLogWindow();
    if (h.saveLastSession) {
        h.saveLastSession();
    }
    // Uses the shared names as they are now; the destructor later goes through this window's own
    // copies, which may already be gone.
    for (std::string* path : {&listingTempFile(), &viewTempFile()}) {
        if (!path->empty()) {
            platform::removeFile(*path);
        }
    }
    setAcceptDrops(false);
    platform::ui::quitHelp(helpFile());
    // When the flag is off the event loop goes on running, and the program can outlive this
    // window.
    if (quitOnShutdown_) {
        QCoreApplication::exit(0);
    }
}

} // namespace orven
