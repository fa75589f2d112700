#include "MainWindow.h"

#include "InputDialog.h"
#include "ListBox.h"
#include "LogWindow.h"
#include "ShellServices.h"

#include "platform/core/TempFiles.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"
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
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace orven {

namespace {

MainWindow* g_main = nullptr;

constexpr std::size_t kLocalFilterLength = 12;
constexpr std::size_t kRemoteFilterLength = 19;
constexpr int SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;

QString local(std::string_view s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toLocal(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// A dropped file's path as the file system's bytes: decoding the URL to text
// would turn a name that is not UTF-8 into replacement characters.
std::string localFileBytes(const QUrl& url) {
    if (!url.host().isEmpty()) {
        return toLocal(url.toLocalFile());
    }
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

const int kListIds[] = {cmd::LocalDirList, cmd::LocalFileList, cmd::RemoteDirList,
                        cmd::RemoteFileList};

} // namespace

MainWindow* mainWindow() {
    return g_main;
}

// The splitter bar being dragged: a 3-pixel band that inverts what is under it.
class SplitterBar : public QWidget {
public:
    explicit SplitterBar(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(rect(), Qt::white);
    }
};

// The accelerator table applied to every key of the main window, its
// children and the log window, before the focused control sees it.
class MainWindow::AcceleratorFilter : public QObject {
public:
    explicit AcceleratorFilter(MainWindow* main) : QObject(main), main_(main) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
            return false;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            return false;
        }
        QWidget* top = w->window();
        if (top != main_ && top != main_->logWindow_.data()) {
            return false;
        }
        auto* ke = static_cast<QKeyEvent*>(event);
        int command = 0;
        if (!main_->acceleratorFor(*ke, command)) {
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            ke->accept(); // keeps the buttons' own mnemonics from firing as well
            return true;
        }
        main_->command(command);
        return true;
    }

private:
    MainWindow* main_;
};

MainWindow::MainWindow(const ShellSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    g_main = this;
    initShellResources();
    setObjectName(QString::fromLatin1(res::kCaption));
    setWindowTitle(QString::fromLatin1(res::kCaption));
    setWindowIcon(QIcon(QStringLiteral(":/orven/ORVEN.xpm")));
    setUi(this);
    log_.setVerbose(settings_.verbose);
    splitX_ = settings_.placement.splitX;
    splitY_ = settings_.placement.splitY;
    resize(std::max(1, settings_.placement.width), std::max(1, settings_.placement.height));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);

    // The window creation steps, in their order.
    buildMenus();
    applyDialogPalette(this);
    createChildren();
    CommandHooks& h = commandHooks();
    if (h.applyListFonts) {
        h.applyListFonts();
    }
    if (h.listLocalDirectory) {
        h.listLocalDirectory();
    }
    if (h.listRemoteDirectory) {
        h.listRemoteDirectory();
    }
    command(cmd::CheckMode);
    listingTempFile() = platform::createTempFile("DIR");
    if (!listingTempFile().empty()) {
        platform::removeFile(listingTempFile());
    }
    viewTempFile() = platform::createTempFile("DSP");
    ownTempFiles_ = {listingTempFile(), viewTempFile()};
    setAcceptDrops(true);

    accelerators_ = new AcceleratorFilter(this);
    qApp->installEventFilter(accelerators_);
}

MainWindow::~MainWindow() {
    if (accelerators_) {
        qApp->removeEventFilter(accelerators_);
    }
    if (logWindow_) {
        delete logWindow_.data();
    }
    if (g_main == this) {
        g_main = nullptr;
    }
    if (&ui() == this) {
        setUi(nullptr);
    }
    // A window that goes without shutdown() takes its temporary files along
    // too; its own names, since a newer window may have set the shared ones.
    for (const std::string& path : ownTempFiles_) {
        if (!path.empty()) {
            platform::removeFile(path);
        }
    }
}

void MainWindow::buildMenus() {
    popup_ = new QMenu(this);
    QMenu* current = popup_;
    for (const auto& item : res::kFtpMenu) {
        if (item.command == res::kTitle) {
            QAction* title = popup_->addAction(QString::fromLatin1(item.text));
            title->setEnabled(false);
        } else if (item.command == res::kSubmenu) {
            current = popup_->addMenu(QString::fromLatin1(item.text));
        } else if (item.command == res::kEnd) {
            current = popup_;
        } else if (!item.text) {
            current->addSeparator();
        } else {
            QAction* a = current->addAction(QString::fromLatin1(item.text));
            a->setData(item.command);
        }
    }
    connect(popup_, &QMenu::triggered, this, [this](QAction* a) {
        if (a->data().isValid()) {
            command(a->data().toInt());
        }
    });

    systemMenu_ = new QMenu(this);
    const std::pair<const char*, int> standard[] = {{"&Restore", SC_RESTORE},
                                                    {"Mi&nimize", SC_MINIMIZE},
                                                    {"Ma&ximize", SC_MAXIMIZE},
                                                    {nullptr, 0},
                                                    {"&Close", SC_CLOSE}};
    for (const auto& [text, id] : standard) {
        if (!text) {
            systemMenu_->addSeparator();
            continue;
        }
        systemMenu_->addAction(QString::fromLatin1(text))->setData(id);
    }
    systemMenu_->addSeparator();
    for (const auto& item : res::kSystemMenuItems) {
        systemMenu_->addAction(QString::fromLatin1(item.text))->setData(item.command);
    }
    connect(systemMenu_, &QMenu::triggered, this, [this](QAction* a) {
        if (a->data().isValid()) {
            sysCommand(a->data().toInt());
        }
    });
}

void MainWindow::createChildren() {
    rememberedSize_ = QSize(); // the first size change always resets the splitters
    const QSize units = dialogBaseUnits();
    layout_ = computeLayout({width(), height(), units.width(), units.height(), splitX_, splitY_,
                             settings_.alternate, settings_.buttonsOnTop});
    splitX_ = layout_.splitX;
    splitY_ = layout_.splitY;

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
            bar->setRange(0, 2);
            bar->setValue(1);
            bar->setFocusPolicy(Qt::NoFocus);
            connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
                if (action == QAbstractSlider::SliderSingleStepSub) {
                    scrollStatus(-1);
                } else if (action == QAbstractSlider::SliderSingleStepAdd) {
                    scrollStatus(+1);
                }
                QTimer::singleShot(0, bar, [bar] { bar->setValue(1); });
            });
            w = bar;
            break;
        }
        case ChildClass::ListBox: {
            auto* list = new ListBox(this);
            list->setSorted(spec.style & style::Sort);
            if (spec.id == cmd::RemoteFileList) {
                list->setSorted(settings_.sortLbx);
            }
            list->setUseTabStops(spec.style & style::UseTabStops);
            list->setHorizontalScrollBarPolicy(
                spec.style & style::HScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            list->setContextMenuPolicy(Qt::NoContextMenu);
            list->setDialogBaseUnitX(layout_.baseX);
            const int id = spec.id;
            connect(list, &ListBox::notify, this, [this, id](int code) { command(id, code); });
            w = list;
            break;
        }
        case ChildClass::Edit: {
            auto* edit = new QLineEdit(text, this);
            edit->setFrame(true);
            edit->setAcceptDrops(false);
            edit->setContextMenuPolicy(Qt::NoContextMenu);
            w = edit;
            break;
        }
        case ChildClass::Button: {
            const int id = spec.id;
            if (spec.style & style::Radio) {
                auto* radio = new QRadioButton(text, this);
                radio->setAutoExclusive(false);
                radio->setFocusPolicy(Qt::ClickFocus);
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
        if (spec.id >= 0) {
            platform::ui::setControlId(w, spec.id);
        }
        w->setGeometry(layout_.children[static_cast<std::size_t>(i)].x,
                       layout_.children[static_cast<std::size_t>(i)].y,
                       layout_.children[static_cast<std::size_t>(i)].w,
                       layout_.children[static_cast<std::size_t>(i)].h);
        if (spec.style & style::TabStop) {
            w->setFocusPolicy(Qt::StrongFocus);
            tabList_.push_back(w);
        } else if (spec.cls == ChildClass::Static) {
            w->setFocusPolicy(Qt::NoFocus);
        }
        w->installEventFilter(this);
        if (auto* view = qobject_cast<QAbstractScrollArea*>(w)) {
            view->viewport()->installEventFilter(this);
        }
        children_[static_cast<std::size_t>(i)] = w;
        w->show();
    }
    applyLabelFont();
    filterEdit(Pane::Local)->setText(local(localFilter_));
    filterEdit(Pane::Remote)->setText(local(remoteFilter_));
    if (settings_.alternate) {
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
        for (int id : kListIds) {
            h.updateButtons(id);
        }
    }
    dragBar_ = new SplitterBar(this);
    button(cmd::Connect)->setFocus();
}

// --- Children ---

QWidget* MainWindow::tableChild(int index) const {
    return index >= 0 && index < kChildCount ? children_[static_cast<std::size_t>(index)] : nullptr;
}

QWidget* MainWindow::control(int id) const {
    return tableChild(childIndexOfId(id));
}

ListBox* MainWindow::list(int id) const {
    return qobject_cast<ListBox*>(control(id));
}

QPushButton* MainWindow::button(int id) const {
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
        if (!w) {
            continue;
        }
        if (object == w) {
            return i;
        }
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
    filterEdit(pane)->setText(local(value));
}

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

void MainWindow::recreateRemoteFileList(bool sortLbx) {
    ListBox* files = list(cmd::RemoteFileList);
    files->resetContent();
    files->setHorizontalExtent(0);
    files->setSorted(sortLbx);
    if (commandHooks().applyListFonts) {
        commandHooks().applyListFonts();
    }
    update();
}

// --- Commands ---

bool MainWindow::isBusy() const {
    const auto& hook = commandHooks().isBusy;
    return hook ? hook() : busyCalls_ > 0;
}

void MainWindow::postCommand(int id, std::string text) {
    QTimer::singleShot(0, this, [this, id, text = std::move(text)] { command(id, 0, text); });
}

void MainWindow::command(int id, int notify, const std::string& text) {
    CommandHooks& h = commandHooks();
    if (id == cmd::Cancel) {
        if (h.cancelCommand) {
            h.cancelCommand();
        }
        return;
    }
    if (isBusy()) {
        if (id == cmd::MenuClose || id == cmd::Exit) {
            busyCommand(id);
        }
        return;
    }
    auto call = [](const std::function<void()>& f) {
        if (f) {
            f();
        }
    };
    auto pane = [](const std::function<void(Pane)>& f, Pane p) {
        if (f) {
            f(p);
        }
    };
    auto updateAll = [&h] {
        if (h.updateButtons) {
            for (int list : kListIds) {
                h.updateButtons(list);
            }
        }
    };
    auto arrow = [this] {
        if (!isBusy()) {
            applyBusyCursor(false);
        }
    };
    auto ask = [](unsigned help, const char* prompt) {
        helpContext = help;
        return askText(nullptr, "%s", prompt) == 1;
    };
    switch (id) {
    case cmd::LocalDirList:
    case cmd::LocalFileList:
    case cmd::RemoteDirList:
    case cmd::RemoteFileList:
        listNotify(id, notify);
        return;
    case cmd::LocalChgDir:
    case cmd::RemoteChgDir: {
        const Pane p = id == cmd::LocalChgDir ? Pane::Local : Pane::Remote;
        readFilter(p);
        pane(h.changeDir, p);
        return;
    }
    case cmd::LocalMkDir:
        return pane(h.makeDir, Pane::Local);
    case cmd::RemoteMkDir:
        return pane(h.makeDir, Pane::Remote);
    case cmd::LocalRmDir:
        return pane(h.removeDir, Pane::Local);
    case cmd::RemoteRmDir:
        return pane(h.removeDir, Pane::Remote);
    case cmd::Send:
        call(h.sendSelectedFiles);
        updateAll();
        arrow();
        return;
    case cmd::Receive:
        call(h.receiveSelectedFiles);
        updateAll();
        arrow();
        return;
    case cmd::LocalView:
    case cmd::RemoteView:
        pane(h.viewFile, id == cmd::LocalView ? Pane::Local : Pane::Remote);
        arrow();
        return;
    case cmd::LocalExec:
    case cmd::RemoteExec:
        pane(h.execFile, id == cmd::LocalExec ? Pane::Local : Pane::Remote);
        arrow();
        return;
    case cmd::LocalRefresh:
    case cmd::RemoteRefresh: {
        const Pane p = id == cmd::LocalRefresh ? Pane::Local : Pane::Remote;
        readFilter(p);
        pane(h.refresh, p);
        if (p == Pane::Remote) {
            arrow();
        }
        return;
    }
    case cmd::LocalDelete:
        return pane(h.deleteFiles, Pane::Local);
    case cmd::RemoteDelete:
        return pane(h.deleteFiles, Pane::Remote);
    case cmd::LocalRename:
        return pane(h.renameFile, Pane::Local);
    case cmd::RemoteRename:
        return pane(h.renameFile, Pane::Remote);
    case cmd::LocalDirInfo:
        return pane(h.dirInfo, Pane::Local);
    case cmd::RemoteDirInfo:
        return pane(h.dirInfo, Pane::Remote);
    case cmd::MenuCwd:
        if (ask(180, res::kPromptCwd) && h.changeRemoteDir) {
            h.changeRemoteDir(inputText);
        }
        return;
    case cmd::MenuHelp:
    case cmd::MenuSyst:
        if (h.doCommand) {
            h.doCommand(id == cmd::MenuHelp ? "HELP" : "SYST");
        }
        return;
    case cmd::MenuSite:
        if (ask(700, res::kPromptSite) && h.doCommand) {
            h.doCommand("SITE " + inputText);
        }
        return;
    case cmd::MenuList:
    case cmd::MenuNlst:
        if (h.listToFile && h.listToFile(id == cmd::MenuList ? "LIST" : "NLST") == 2 &&
            h.startViewer) {
            h.startViewer(listingTempFile());
        }
        return;
    case cmd::MenuPwd:
        return call(h.printRemoteDir);
    case cmd::MenuQuote:
        if (ask(710, res::kPromptQuote) && h.quoteCommand) {
            h.quoteCommand(inputText);
        }
        return;
    case cmd::MenuRetr:
        if (ask(640, res::kPromptRetr) && h.getOneFile) {
            h.getOneFile(inputText);
        }
        return;
    case cmd::MenuStor:
        if (ask(630, res::kPromptStor) && h.putOneFile) {
            h.putOneFile(inputText);
        }
        return;
    case cmd::Connect:
    case cmd::MenuConnect:
        if (h.connectCommand) {
            h.connectCommand(id == cmd::Connect);
        }
        return;
    case cmd::MenuClose:
        call(h.closeConnection);
        updateAll();
        setCaption(res::kCaption);
        call(h.clearListingCache);
        return;
    case cmd::MenuAbout:
    case cmd::About:
        return call(h.aboutDialog);
    case cmd::Associate:
        return call(h.associateDialog);
    case cmd::ModeAscii:
        return changeMode('A');
    case cmd::ModeBinary:
        return changeMode('I');
    case cmd::ModeL8:
        return changeMode('L');
    case cmd::CheckMode:
        return checkModeButtons();
    case cmd::Options:
    case cmd::MenuOptions:
        call(h.optionsDialog);
        call(h.applyListFonts);
        postCommand(cmd::CheckMode);
        return;
    case cmd::ShowLog:
    case cmd::LogWnd:
        return showLogWindow();
    case cmd::CommandLine:
        if (h.runCommandLine) {
            h.runCommandLine(text);
        }
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    case cmd::Help:
        return showHelp(0);
    case cmd::Exit:
        close();
        return;
    default:
        if (const CommandHandler* handler = registeredCommand(id)) {
            (*handler)(notify);
        }
        return;
    }
}

void MainWindow::listNotify(int id, int code) {
    CommandHooks& h = commandHooks();
    auto update = [&] {
        if (h.updateButtons) {
            h.updateButtons(id);
        }
    };
    if (id == cmd::LocalDirList || id == cmd::RemoteDirList) {
        const Pane p = id == cmd::LocalDirList ? Pane::Local : Pane::Remote;
        if (code == lbn::DblClk) {
            readFilter(p);
            if (h.changeDir) {
                h.changeDir(p);
            }
            if (p == Pane::Remote) {
                if (!isBusy()) {
                    applyBusyCursor(false);
                }
                return;
            }
        }
        // The local list also updates after its double click; the remote
        // one only on its other notifications.
        update();
        return;
    }
    // File lists: the double click acts by DBLCLK.
    const int dblClk = h.doubleClickAction ? h.doubleClickAction() : settings_.dblClk;
    if (code == lbn::DblClk && (dblClk == 0 || dblClk == 1)) {
        const bool localList = id == cmd::LocalFileList;
        const int action = dblClk == 0 ? (localList ? cmd::Send : cmd::Receive)
                                       : (localList ? cmd::LocalView : cmd::RemoteView);
        command(action);
        if (!isBusy()) {
            applyBusyCursor(false);
        }
        return;
    }
    update();
}

void MainWindow::busyCommand(int id) {
    CommandHooks& h = commandHooks();
    const bool forced = h.forceCloseConnection ? h.forceCloseConnection() : false;
    if (forced) {
        setCaption(res::kCaption);
        setConnectButtonText(res::kConnectText);
        if (h.updateButtons) {
            h.updateButtons(cmd::RemoteDirList);
            h.updateButtons(cmd::RemoteFileList);
        }
    }
    if (id == cmd::Exit) {
        close();
    } else if (h.listRemoteDirectory) {
        h.listRemoteDirectory();
    }
}

void MainWindow::changeMode(char mode) {
    if (commandHooks().setTransferMode) {
        commandHooks().setTransferMode(mode);
    }
    transferMode_ = mode;
    command(cmd::CheckMode);
}

void MainWindow::checkModeButtons() {
    const auto& hook = commandHooks().transferMode;
    const char mode = hook ? hook() : transferMode_;
    const char letters[] = {'A', 'I', 'L'};
    for (int i = 0; i < 3; ++i) {
        if (auto* radio = qobject_cast<QRadioButton*>(tableChild(child::FirstRadio + i))) {
            radio->setChecked(mode == letters[i]);
        }
    }
}

void MainWindow::sysCommand(int id) {
    switch (id) {
    case cmd::About:
        if (commandHooks().aboutDialog) {
            commandHooks().aboutDialog();
        }
        break;
    case cmd::ShowLog:
        showLogWindow();
        break;
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_MAXIMIZE:
        showMaximized();
        break;
    case SC_RESTORE:
        showNormal();
        break;
    case SC_CLOSE:
        close();
        break;
    default:
        break;
    }
}

void MainWindow::showPopupMenu(const QPoint& globalPos) {
    const QSize size = popup_->sizeHint();
    popup_->exec(QPoint(globalPos.x() - size.width() / 2, globalPos.y()));
}

void MainWindow::showSystemMenu() {
    systemMenu_->exec(mapToGlobal(QPoint(0, 0)));
}

bool MainWindow::acceleratorFor(const QKeyEvent& e, int& command) const {
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    for (const auto& a : res::kAccelerators) {
        if (!a.alt) {
            if (mods & (Qt::AltModifier | Qt::ControlModifier)) {
                continue;
            }
            if (e.text() == QString(QLatin1Char(a.key))) {
                command = a.command;
                return true;
            }
        } else if (mods == Qt::AltModifier && e.key() == Qt::Key_A + (a.key - 'A')) {
            command = a.command;
            return true;
        }
    }
    return false;
}

// --- Children's keyboard and mouse (the subclass procedure of every child) ---

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const int index = tableIndexOf(watched);
    if (index >= 0 && childKeyOrMouse(index, watched, event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::childKeyOrMouse(int index, QObject* watched, QEvent* event) {
    const bool isFilter = index == child::LocalFilterEdit || index == child::RemoteFilterEdit;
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
            moveFocus(index, ke->key() == Qt::Key_Backtab || (ke->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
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
        default:
            return false;
        }
    }
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            showPopupMenu(me->globalPosition().toPoint());
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu:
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
        pos = (pos + (backwards ? n - 1 : 1)) % n;
        QWidget* next = tabList_[static_cast<std::size_t>(pos)];
        if (next->isVisible() && next->isEnabled()) {
            next->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

// --- Layout, size, painting, splitters, cursors ---

void MainWindow::relayout() {
    const QSize units = dialogBaseUnits();
    layout_ = computeLayout({width(), height(), units.width(), units.height(), splitX_, splitY_,
                             settings_.alternate, settings_.buttonsOnTop});
    splitX_ = layout_.splitX;
    splitY_ = layout_.splitY;
    setUpdatesEnabled(false);
    for (int i = 0; i < kChildCount; ++i) {
        const LayoutRect& r = layout_.children[static_cast<std::size_t>(i)];
        if (QWidget* w = children_[static_cast<std::size_t>(i)]) {
            w->setGeometry(r.x, r.y, r.w, r.h);
            if (auto* l = qobject_cast<ListBox*>(w)) {
                l->setDialogBaseUnitX(layout_.baseX);
            }
        }
    }
    applyLabelFont();
    setUpdatesEnabled(true);
    update();
}

void MainWindow::applyLabelFont() {
    labelFont_ = labelFontFor(layout_.baseY);
    for (int i = 0; i < kChildCount; ++i) {
        const ChildClass cls = kChildTable[static_cast<std::size_t>(i)].cls;
        if (cls == ChildClass::Static || cls == ChildClass::Button) {
            if (QWidget* w = children_[static_cast<std::size_t>(i)]) {
                w->setFont(labelFont_);
            }
        }
    }
}

void MainWindow::setSplits(int splitX, int splitY) {
    splitX_ = splitX;
    splitY_ = splitY;
}

WindowPlacement MainWindow::currentPlacement() const {
    const QRect r = frameGeometry();
    return {r.left(), r.top(), r.width(), r.height(), splitX_, splitY_};
}

void MainWindow::setLayoutOptions(bool alternate, bool buttonsOnTop) {
    settings_.alternate = alternate;
    settings_.buttonsOnTop = buttonsOnTop;
    button(cmd::Send)->setText(QString::fromLatin1(alternate ? res::kSendText : "-->"));
    button(cmd::Receive)->setText(QString::fromLatin1(alternate ? res::kReceiveText : "<--"));
    splitX_ = splitY_ = 0;
    relayoutInProgress_ = true;
    relayout();
    relayoutInProgress_ = false;
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (size() == rememberedSize_ || isMinimized() || relayoutInProgress_) {
        return;
    }
    splitX_ = splitY_ = 0;
    rememberedSize_ = size();
    relayoutInProgress_ = true;
    relayout();
    relayoutInProgress_ = false;
}

void MainWindow::paintEvent(QPaintEvent*) {
    if (relayoutInProgress_) {
        return;
    }
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), buttonFaceColor());
    p.setFont(labelFont_);
    paintFrames(p);
    p.setPen(pal.color(QPalette::WindowText));
    const QFontMetrics fm(labelFont_);
    p.drawText(QPoint(layout_.localCaption.x, layout_.localCaption.y + fm.ascent()),
               QString::fromLatin1(res::kLocalCaption));
    p.drawText(QPoint(layout_.remoteCaption.x, layout_.remoteCaption.y + fm.ascent()),
               QString::fromLatin1(res::kRemoteCaption));
}

void MainWindow::paintFrames(QPainter& p) {
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Two lines: the outer one top-left/bottom-right colours, the inner one the pair given.
    auto box = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    };
    auto qrect = [](const LayoutRect& r) { return QRect(r.x, r.y, r.w, r.h); };
    if (layout_.hasPaneFrames) {
        for (const LayoutRect& f : {layout_.localFrame, layout_.remoteFrame}) {
            const QRect r = qrect(f);
            box(r, shadow, light);                        // outer line
            box(r.adjusted(1, 1, -1, -1), light, shadow); // inner line
        }
    }
    for (int i : {child::LocalPath, child::RemotePath, child::LocalDirs, child::LocalFiles,
                  child::RemoteDirs, child::RemoteFiles, child::SendButton, child::ReceiveButton}) {
        const LayoutRect& c = layout_.children[static_cast<std::size_t>(i)];
        const QRect r(c.x - 2, c.y - 2, c.w + 4, c.h + 4);
        box(r, shadow, light);
        box(r.adjusted(1, 1, -1, -1), shadow, light);
    }
    const QRect s = qrect(layout_.statusFrame);
    box(s, light, shadow);
    box(s.adjusted(1, 1, -1, -1), light, shadow);
}

void MainWindow::startDrag(bool vertical, const QPoint& pos) {
    drag_ = vertical ? Drag::Vertical : Drag::Horizontal;
    dragBar_->raise();
    dragBar_->show();
    moveDragBar(pos);
}

void MainWindow::moveDragBar(const QPoint& pos) {
    if (drag_ == Drag::Vertical) {
        dragBar_->setGeometry(pos.x() - 1, 0, 3, height());
    } else {
        dragBar_->setGeometry(0, pos.y() - 1, width(), 3);
    }
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (e->button() == Qt::LeftButton && !settings_.alternate && drag_ == Drag::None) {
        if (inVerticalSplitterZone(lastMouse_.x(), splitX_)) {
            startDrag(true, lastMouse_);
            return;
        }
        if (inHorizontalSplitterZone(lastMouse_.y(), splitY_)) {
            startDrag(false, lastMouse_);
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void MainWindow::mouseMoveEvent(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (drag_ != Drag::None) {
        moveDragBar(lastMouse_);
        return;
    }
    updateCursor();
    QWidget::mouseMoveEvent(e);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
    if (drag_ != Drag::None && e->button() == Qt::LeftButton) {
        const bool vertical = drag_ == Drag::Vertical;
        drag_ = Drag::None;
        dragBar_->hide();
        if (vertical) {
            splitX_ = lastMouse_.x();
        } else {
            splitY_ = lastMouse_.y();
        }
        relayout();
        return;
    }
    if (e->button() == Qt::RightButton) {
        showPopupMenu(e->globalPosition().toPoint());
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && strictlyInside(layout_.statusFrame, pos.x(), pos.y())) {
        showLogWindow();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void MainWindow::updateCursor() {
    if (isBusy()) {
        setCursor(programCursor(CursorShape::Wait));
        return;
    }
    if (!settings_.alternate && !childAt(lastMouse_)) {
        if (inVerticalSplitterZone(lastMouse_.x(), splitX_)) {
            setCursor(programCursor(CursorShape::SplitH));
            return;
        }
        if (inHorizontalSplitterZone(lastMouse_.y(), splitY_)) {
            setCursor(programCursor(CursorShape::SplitV));
            return;
        }
    }
    setCursor(Qt::ArrowCursor);
}

void MainWindow::applyBusyCursor(bool busy) {
    if (busy == busyCursorShown_) {
        if (!busy) {
            updateCursor();
        }
        return;
    }
    busyCursorShown_ = busy;
    const QCursor wait = programCursor(CursorShape::Wait);
    for (QWidget* w : children_) {
        if (!w) {
            continue;
        }
        QWidget* target = w;
        if (auto* view = qobject_cast<QAbstractScrollArea*>(w)) {
            target = view->viewport();
        }
        if (busy) {
            target->setCursor(wait);
        } else if (qobject_cast<QLineEdit*>(w)) {
            target->setCursor(Qt::IBeamCursor);
        } else {
            target->unsetCursor();
        }
    }
    if (logWindow_) {
        logWindow_->setBusyCursor(busy);
    }
    updateCursor();
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        showHelp(0);
        return;
    }
    if (e->key() == Qt::Key_F2) {
        showHelp(140);
        return;
    }
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::AltModifier) {
        showSystemMenu();
        return;
    }
    QWidget::keyPressEvent(e);
}

// --- Drag and drop of files ---

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) {
        for (const QUrl& url : e->mimeData()->urls()) {
            if (url.isLocalFile()) {
                e->acceptProposedAction();
                return;
            }
        }
    }
}

void MainWindow::dropEvent(QDropEvent* e) {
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

// --- Message log ---

void MainWindow::logLine(std::string_view line) {
    if (const auto& verbose = commandHooks().verbose) {
        log_.setVerbose(verbose());
    }
    if (!log_.add(line)) {
        return;
    }
    if (logWindow_) {
        logWindow_->append(line);
    }
    updateStatusLines();
}

void MainWindow::updateStatusLines() {
    auto* s1 = qobject_cast<QLabel*>(tableChild(child::Status1));
    auto* s2 = qobject_cast<QLabel*>(tableChild(child::Status2));
    s2->setText(local(log_.statusLine2()));
    s1->setText(local(log_.statusLine1()));
    if (isVisible()) {
        s2->repaint();
        s1->repaint();
    }
}

void MainWindow::scrollStatus(int delta) {
    if (log_.scroll(delta)) {
        updateStatusLines();
    }
}

LogWindow* MainWindow::logWindow() const {
    return logWindow_.data();
}

void MainWindow::showLogWindow() {
    if (logWindow_) {
        logWindow_->show();
        logWindow_->raise();
        logWindow_->activateWindow();
        logWindow_->text()->setFocus();
        return;
    }
    logWindow_ = new LogWindow(this);
    logWindow_->show();
}

bool MainWindow::saveLog(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    const std::string text = savedLogText(log_);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

void MainWindow::writeStartupLines() {
    logMessagef("WINSOCK.DLL: %s", res::kSocketsDescription);
    logMessagef("%s %s, %s", res::kCaption, res::kVersion, res::kOwnership);
}

// --- The rest of OrvenUi ---

bool MainWindow::prompt(PromptKind kind, std::string_view text, unsigned help,
                        std::string& answer) {
    return runInputPrompt(kind, text, help, answer, this);
}

int MainWindow::messageBox(std::string_view text, unsigned flags) {
    using namespace platform::ui;
    MessageBoxOptions o;
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        o.buttons = Buttons::OkCancel;
        break;
    case 0x0002:
        o.buttons = Buttons::AbortRetryIgnore;
        break;
    case MB_YESNOCANCEL:
        o.buttons = Buttons::YesNoCancel;
        break;
    case MB_YESNO:
        o.buttons = Buttons::YesNo;
        break;
    case MB_RETRYCANCEL:
        o.buttons = Buttons::RetryCancel;
        break;
    default:
        o.buttons = Buttons::Ok;
        break;
    }
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        o.icon = Icon::Error;
        break;
    case MB_ICONQUESTION:
        o.icon = Icon::Question;
        break;
    case MB_ICONEXCLAMATION:
        o.icon = Icon::Warning;
        break;
    case MB_ICONINFORMATION:
        o.icon = Icon::Information;
        break;
    default:
        o.icon = Icon::None;
        break;
    }
    o.defaultButton = static_cast<int>((flags >> 8) & 0x0F);
    return platform::ui::messageBox(this, text, res::kCaption, o);
}

void MainWindow::beep() {
    platform::ui::beep();
}

void MainWindow::setBusy(bool busy) {
    busyCalls_ = std::max(0, busyCalls_ + (busy ? 1 : -1));
    applyBusyCursor(isBusy());
}

// --- Shutdown ---

void MainWindow::closeEvent(QCloseEvent* e) {
    shutdown();
    e->accept();
}

void MainWindow::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    CommandHooks& h = commandHooks();
    if (h.shutdownConnection) {
        h.shutdownConnection();
    }
    hide();
    if (logWindow_) {
        logWindow_->close();
    }
    if (h.saveLastSession) {
        h.saveLastSession();
    }
    for (std::string* path : {&listingTempFile(), &viewTempFile()}) {
        if (!path->empty()) {
            platform::removeFile(*path);
        }
    }
    setAcceptDrops(false);
    platform::ui::quitHelp(helpFile());
    if (quitOnShutdown_) {
        QCoreApplication::exit(0);
    }
}

} // namespace orven
