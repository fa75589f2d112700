/*
 * Runs the main window of a terminal program, joining a connection to a host with the screen that
 * shows its output and with menus, keys and dialogs. Received bytes go from DrainReceived, through
 * the transfer controller when there is one, to ToScreen, which also feeds the capture file. Menu
 * items, accelerators and posted WM_COMMAND messages meet in Command, and the first posted Open
 * decides how the program starts. OpenConnection uses whatever site_ holds, so the site is filled
 * in first. Sizes settle in Layout, with resizing_ and snapPending_ keeping it from queuing work
 * for itself without end.
 */
#include "TTerminal.h"

#include "CommandLine.h"
#include "FileDialogs.h"
#include "FileViewer.h"
#include "FunctionKeyExpansion.h"
#include "KeepAlive.h"
#include "OptionsDialog.h"
#include "StatusLine.h"
#include "SwitchesDialog.h"
#include "TerminalFrame.h"
#include "TransferController.h"
#include "TransferSettingsDialog.h"

#include "about/AboutDialog.h"
#include "emulation/EmulationModules.h"
#include "platform/core/CodePages.h"
#include "platform/core/Locations.h"
#include "platform/core/ProgramStart.h"
#include "platform/core/TickCount.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/OuterSize.h"
#include "platform/ui/SettingsReport.h"
#include "resources/Menus.h"
#include "screen/TTYwindow.h"
#include "sites/DirectoriesDialog.h"
#include "sites/FileTransfer.h"
#include "sites/FunctionKeyDialog.h"
#include "sites/ProtocolDialog.h"
#include "sites/SiteList.h"
#include "sites/SiteListDialog.h"
#include "sites/SiteTerminals.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace talma {

using namespace talma::res;
using platform::LParam;
using platform::WParam;
namespace ui = platform::ui;

namespace {

// Posted behind an Open: everything the Open itself posted arrives before it.
constexpr unsigned WM_OPEN_DONE = platform::WM_USER + 200;

// The caption of the box that says settings could not be saved.
constexpr char kSettingsCaption[] = "Settings";

// Latin-1 gives each byte the character of the same number, so bytes above 127 are not read as
// parts of UTF-8 sequences.
QString Text(const char* s) {
    return QString::fromLatin1(s);
}

} // namespace

// Turns clipboard text into the bytes to send, in the session's character set. With Latin-1 and
// brackets, "a", CR, LF, "b" becomes ESC[200~, "a", CR, "b", ESC[201~. A character the set lacks
// goes out as a question mark, so the reader sees that something stood there.
std::string PasteBytes(const QString& text, const PasteForm& form) {
    static const QString kStart = QStringLiteral("\x1b[200~"), kEnd = QStringLiteral("\x1b[201~");
    // Text ends at its first NUL. Without one, indexOf gives -1, and left() returns the whole
    // string for a negative length.
    QString body = text.left(text.indexOf(QChar(0)));
    if (form.bracketed) {
        // Text that holds the brackets itself would end the paste early and
        // have the rest taken as typed commands.
        body.remove(kStart).remove(kEnd);
    }
    std::string bytes;
    // The spare 16 bytes cover the two brackets of six bytes each. Text that needs more than one
    // byte per character simply lets the string grow.
    bytes.reserve(static_cast<std::size_t>(body.size()) + 16);
    if (form.bracketed) {
        bytes += kStart.toStdString();
    }
    char32_t previous = 0;
    // Going by UCS-4 joins surrogate pairs, so a character beyond the 16-bit range is encoded once
    // in UTF-8, or replaced by one question mark and not two.
    for (const char32_t c : body.toUcs4()) {
        // Every line end goes as the Return key sends it: CR alone. With
        // CR LF a host in line mode reads each line end twice.
        const bool lfOfCrLf = c == '\n' && previous == '\r';
        // Set before the skip below, so CR, LF, LF sends two CRs: the first LF belongs to the CR,
        // while the second follows an LF and counts as a line end of its own.
        previous = c;
        if (lfOfCrLf) {
            continue;
        }
        if (c == '\n') {
            bytes += '\r';
            continue;
        }
        // Stays negative when the character has no place in the set. The UTF-8 case appends its
        // bytes itself and goes on to the next character, so it never reaches the test below.
        int b = -1;
        switch (form.charset) {
        case SiteCharacterSet::Utf8:
            platform::appendUtf8(bytes, c);
            continue;
        case SiteCharacterSet::Latin1:
            b = c <= 0xFF ? static_cast<int>(c) : -1;
            break;
        case SiteCharacterSet::Cp437:
            b = platform::fromUnicode(platform::CodePage::Oem437, c);
            break;
        case SiteCharacterSet::Default:
            b = platform::fromUnicode(form.fontPage, c);
            break;
        }
        bytes += b >= 0 ? static_cast<char>(b) : '?';
    }
    if (form.bracketed) {
        bytes += kEnd.toStdString();
    }
    return bytes;
}

// Builds the window in an order its parts depend on: settings before the size, menus and status
// line before SetUp uses them, and the frame before the screen that is created inside it. A null
// factory leaves screen_ and connection_ null, which is why the other methods test both before
// use.
TTerminal::TTerminal(std::vector<std::string> args, std::unique_ptr<TerminalPartsFactory> parts,
                     QWidget* parent)
    : QMainWindow(parent), args_(std::move(args)), parts_(std::move(parts)), ini_(TalmaIni()) {
    InitResources();
    const bool newInstallation = PrepareNewInstallation(ini_);
    switches_ = ReadSwitches(ini_);

    const QScreen* desktop = QGuiApplication::primaryScreen();
    const QSize screenSize = desktop ? desktop->size() : QSize(1024, 768);
    const QSize room = desktop ? desktop->availableSize() : screenSize;
    // Without a saved size the whole screen is the default, and the clamp cuts it to the room
    // available: a 1920 × 1080 screen with 1920 × 1040 free gives 1920 × 1040. The inner std::max
    // keeps the upper limit from dropping below the lower one, which std::clamp does not allow.
    const int sizeX = ini_.readInt(kTerminalSection, "TermSizeX", screenSize.width());
    const int sizeY = ini_.readInt(kTerminalSection, "TermSizeY", screenSize.height());
    // Larger than the desktop only costs memory: the screen window fits its
    // font to whatever it is given. The saved size is the outer one, as
    // Save window size writes it, so the window does not grow by its frame
    // at every start.
    ui::resizeOuter(this, QSize(std::clamp(sizeX, 100, std::max(100, room.width())),
                                std::clamp(sizeY, 80, std::max(80, room.height()))));
    // Without a saved size a screen that follows the window starts with the
    // rows and columns it was given, in its font's size.
    fitOnShow_ = switches_.resizeChangesScreen && !ini_.hasKey(kTerminalSection, "TermSizeX");
    (void)newInstallation;

    BuildMenus();
    greenLed_ = QPixmap(QStringLiteral(":/talma/BITMAP_GRONLED"));
    redLed_ = QPixmap(QStringLiteral(":/talma/BITMAP_RODLED"));
    SetCaption(QStringLiteral("Terminal"));
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":/talma/ICON_TERMINAL"))));
    protocol_ = LoadProtocolName(ini_);

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client_);
    // A resize of the client area, whatever its cause, comes to eventFilter, which calls Layout.
    client_->installEventFilter(this);
    frame_ = new TerminalFrame(client_, this);
    status_ = new StatusLine(client_);
    lastActivity_ = platform::tickCount();
    keys_.Load(ini_);
    // Limits how often the host hears of a new size. ReportScreenSize sends at once when the timer
    // rests and otherwise marks the size as pending; the timeout then sends the latest size and
    // starts the timer again.
    sizeReport_ = new QTimer(this);
    sizeReport_->setSingleShot(true);
    sizeReport_->setInterval(kSizeReportMs);
    connect(sizeReport_, &QTimer::timeout, this, [this] {
        // With nothing pending the timer is not restarted, so the next change after a quiet spell
        // goes out without delay.
        if (sizeReportPending_) {
            SendScreenSize();
            sizeReport_->start();
        }
    });
    // Stays stopped until SendPastePiece finds that text is left over after a piece.
    pasteTimer_ = new QTimer(this);
    pasteTimer_->setInterval(kPasteTickMs);
    connect(pasteTimer_, &QTimer::timeout, this, &TTerminal::SendPastePiece);

    // The grid is noted here, before any layout can change the screen's rows and columns. The
    // first showEvent sizes the window for it when no size was saved.
    if (parts_) {
        screen_ = parts_->CreateScreen(frame_);
        connection_ = parts_->CreateConnection(this);
        startGrid_ = QSize(screen_->Cols(), screen_->Rows());
    }
    // The controller reaches the window through these hooks alone. The protocol hook reads
    // protocol_ at each call, so a choice made later in the protocol dialog is seen without
    // telling the controller.
    if (connection_ && connection_->Transfers()) {
        TransferController::Hooks hooks;
        hooks.screen = [this](const char* d, std::size_t n) { ToScreen(d, n); };
        hooks.status = [this](const QString& s) { SetStateText(s); };
        hooks.protocol = [this] { return protocol_; };
        hooks.chooseUpload = [this] {
            UploadFileRequest r;
            r.title = "Zmodem"; // the host's rz asked for files
            return ChooseUploadFiles(this, r);
        };
        transfers_ = std::make_unique<TransferController>(this, *connection_->Transfers(), ini_,
                                                          std::move(hooks));
    }
    SetUp();
}

// Builds the menu bar from the resource table and keeps the actions by command id, so that other
// methods can enable, relabel or move them. Hovering is turned into WM_MENUSELECT messages,
// through which OnMenuSelect shows the hint for an item.
void TTerminal::BuildMenus() {
    for (const MenuPopup& p : TermMenu()) {
        QMenu* menu = menuBar()->addMenu(Text(p.title));
        submenus_.push_back(menu);
        connect(menu, &QMenu::hovered, this, [this](QAction* a) {
            // An entry that opens a submenu has no command of its own. It is sent as id 0 with
            // MF_POPUP, which blanks the hint.
            const bool popup = a->menu() != nullptr;
            SendMessage(WM_MENUSELECT, popup ? 0 : static_cast<WParam>(a->data().toInt()),
                        popup ? MF_POPUP : 0);
        });
        connect(menu, &QMenu::aboutToHide, this,
                [this] { SendMessage(WM_MENUSELECT, 0, kMenuClosed); });
        for (const MenuItem& item : p.items) {
            // An id of 0 in the table stands for a separator.
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(Text(item.text));
            a->setData(item.id);
            a->setEnabled(!item.grayed);
            const int id = item.id;
            connect(a, &QAction::triggered, this, [this, id] { Command(id); });
            actions_[id] = a;
        }
        // Recognises the table's first popup by the address of its items. That menu becomes
        // fileMenu_, where the two capture items later change places.
        if (p.items.data() == TermMenu().front().items.data()) {
            fileMenu_ = menu;
        }
    }
    connect(menuBar(), &QMenuBar::hovered, this, [this](QAction* a) {
        SendMessage(WM_MENUSELECT, a->menu() ? 0 : static_cast<WParam>(a->data().toInt()),
                    a->menu() ? MF_POPUP : 0);
    });
    // "Close capture file" is made now and takes 1140's place while capturing.
    QAction* close = new QAction(Text(MenuText(cmd::CloseCapture)), this);
    // The action is in actions_ from the start although no menu shows it yet. CommandAction
    // therefore looks into the menu itself to learn which capture item is present.
    close->setData(cmd::CloseCapture);
    connect(close, &QAction::triggered, this, [this] { Command(cmd::CloseCapture); });
    actions_[cmd::CloseCapture] = close;
    BuildAccelerators();
}

// A filter on the application sees the events of dialogs and menus as well, so AcceleratorFor and
// WindowKey first check that the receiver belongs to this window.
void TTerminal::BuildAccelerators() {
    // Accelerators come before anything else in the window, menu mnemonics
    // (Alt+C is also "&Communication") and the screen window's keys among
    // them, so a shortcut means the same wherever the focus is.
    qApp->installEventFilter(this);
}

// Gives the command id for a key event, or 0 when the event is of another kind, goes to another
// window or matches no accelerator. altLayout_ selects between the two sets of shortcuts, so it
// has to be current: UpdateAccelerators sets it.
int TTerminal::AcceleratorFor(QObject* receiver, QEvent* event) const {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return 0;
    }
    auto* w = qobject_cast<QWidget*>(receiver);
    // A dialog is a window of its own even when this one is its parent, so its keys fail this test
    // and stay with it.
    if (!w || w->window() != this) {
        return 0;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    const unsigned vk = ui::virtualKeyOf(key->key(), mods.testFlag(Qt::KeypadModifier));
    return FindAccelerator(vk, mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::ControlModifier),
                           mods.testFlag(Qt::ShiftModifier), altLayout_);
}

// Depends on the setting and on the emulation module loaded at the moment. A change to either has
// to be followed by UpdateAccelerators, since the key handling uses the stored altLayout_ and does
// not ask here.
bool TTerminal::AltSendsEscape() const {
    return switches_.altSendsEscape && screen_ && screen_->Version2Module();
}

// Stores the layout for the key handling and relabels the menu items to match. The texts are made
// from the resource strings each time, not from what the action shows now, so repeated calls do
// not build on each other.
void TTerminal::UpdateAccelerators() {
    altLayout_ = AltSendsEscape();
    for (const auto& [id, action] : actions_) {
        if (const char* text = MenuText(id)) {
            action->setText(QString::fromStdString(MenuItemText(text, altLayout_)));
        }
    }
}

// Takes the keys that rank above the accelerators, and returns true when the event is used up.
// Escape during a paste comes first, then the font size keys, and last the handling of Alt, which
// applies only while altLayout_ is set.
bool TTerminal::WindowKey(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride) {
        // A click while Alt is held means that Alt was not pressed for the menu bar.
        if (type == QEvent::MouseButtonPress) {
            altAlone_ = false;
        }
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this || qobject_cast<QMenu*>(w)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Leaves out the keypad flag, so Ctrl with the keypad's plus counts like Ctrl with the plus of
    // the main keys.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier);
    // Qt sends a ShortcutOverride before the key press. Accepting it keeps a shortcut from taking
    // Escape, but the cancelling waits for the press, so that it happens once per keystroke. With
    // no paste pending, Escape goes on to the host as usual.
    if (PastePending() > 0 && key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        event->accept();
        if (type == QEvent::KeyPress) {
            CancelPaste();
        }
        return true;
    }
    const bool plainCtrl = mods == Qt::ControlModifier;
    // Plus is accepted with Shift because many keyboards need Shift to type it, and the unshifted
    // equals key counts as plus too. Minus and 0 need Ctrl alone. The step passed on is -1 for
    // minus, 0 for the 0 key and 1 for the rest.
    if (screen_ && ((mods & ~Qt::ShiftModifier) == Qt::ControlModifier) &&
        (key->key() == Qt::Key_Plus ||
         (plainCtrl && (key->key() == Qt::Key_Equal || key->key() == Qt::Key_Minus ||
                        key->key() == Qt::Key_0)))) {
        event->accept();
        if (type == QEvent::KeyPress) {
            ChangeFontSize(key->key() == Qt::Key_Minus ? -1 : key->key() == Qt::Key_0 ? 0 : 1);
        }
        return true;
    }
    if (!altLayout_) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Alt with a key is the host's (menu mnemonics among them).
        if (mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::ControlModifier)) {
            // Alt together with Ctrl is not claimed here: some platforms report AltGr that way,
            // and its characters should pass as ordinary typing.
            event->accept();
            return true;
        }
        return false;
    }
    const bool menuVisible = menuBar()->isVisible() && !menuBar()->actions().isEmpty();
    if (type == QEvent::KeyPress) {
        // Each key press sets this anew. Alt followed by another key clears it, so releasing Alt
        // after Alt+X does not open the menu bar, and neither does holding Alt until it repeats.
        altAlone_ = key->key() == Qt::Key_Alt && !key->isAutoRepeat();
        // Since Alt with a letter belongs to the host in this layout, F10 is a way to the menu bar
        // by keyboard.
        if (key->key() == Qt::Key_F10 && mods == Qt::NoModifier && menuVisible) {
            menuBar()->setActiveAction(menuBar()->actions().first());
            return true;
        }
        return false;
    }
    // The call is queued so that the style can deal with the release of Alt first. An active
    // action found afterwards means the style has opened the bar, and nothing more is done.
    if (key->key() == Qt::Key_Alt && altAlone_) {
        altAlone_ = false;
        // Where the style's own Alt navigation has not taken the bar.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (menuBar()->isVisible() && !menuBar()->activeAction() &&
                    !menuBar()->actions().isEmpty()) {
                    menuBar()->setActiveAction(menuBar()->actions().first());
                }
            },
            Qt::QueuedConnection);
    }
    return false;
}

// The popup holds the same QMenu objects as the menu bar, not copies. Grayed items, new labels and
// the exchanged capture items therefore show in both without further work.
void TTerminal::BuildPopup() {
    popup_ = new QMenu(this);
    connect(popup_, &QMenu::aboutToHide, this,
            [this] { SendMessage(WM_MENUSELECT, 0, kMenuClosed); });
    popup_->addAction(QStringLiteral("TALMA popup menu"))->setEnabled(false);
    popup_->addSeparator()->setEnabled(false);
    for (QMenu* m : submenus_) {
        popup_->addMenu(m);
    }
}

// Connects screen and connection to each other and puts the window into its starting state. Either
// may be missing, so the steps that need both test for both. The constructor calls it last,
// because it uses the menus, the frame and the status line.
void TTerminal::SetUp() {
    BuildPopup();
    if (screen_) {
        screen_->SetResizeChangesScreen(switches_.resizeChangesScreen);
        frame_->SetScreen(screen_.get());
        setFocusProxy(screen_->Widget());
    }
    if (connection_) {
        if (screen_) {
            connection_->SetTerminalTypes(screen_->TerminalTypes());
            screen_->SetReplyTarget(connection_.get());
        }
        connection_->SetReportWindowSize(
            switches_.ReportsSize(screen_ && screen_->Version2Module()));
    }
    UpdateAccelerators();
    if (screen_) {
        screen_->SetTitleHandler([this](const QString& title) { ShowHostTitle(title); });
        screen_->SetColumnsHandler([this](int columns) { return TakeColumns(columns); });
    }
    startupPending_ = true;
    // Posted and not called, so the start-up dialogs run from the message loop after the
    // constructor has returned. startupPending_ is already set and tells OpenCommand that this
    // Open is the one for the start.
    PostMessage(WM_COMMAND, cmd::Open);
    SetTimer(kKeepAliveTimer, kKeepAliveIntervalMs);
    status_->SetLed(redLed_);
    ApplySwitches();
}

TTerminal::~TTerminal() {
    ui::quitHelp(kHelpFile);
    KillTimer(kKeepAliveTimer);
    // Viewers and transfers go first because their callbacks write to the screen, and transfers
    // use the connection as well. The screen's reply target is cleared before the connection is
    // freed, so the screen is not left pointing at a deleted object.
    viewers_.clear();
    transfers_.reset();
    if (connection_) {
        connection_->Close(3);
        if (screen_) {
            screen_->SetReplyTarget(nullptr);
        }
        connection_.reset();
    }
    screen_.reset();
    capture_.Close();
}

// Returns the action for a command, or null when there is none. Of the two capture items, the one
// that is not in the File menu at the moment also counts as absent.
QAction* TTerminal::CommandAction(int id) const {
    const auto it = actions_.find(id);
    if (it == actions_.end()) {
        return nullptr;
    }
    if (id == cmd::OpenCapture || id == cmd::CloseCapture) {
        return fileMenu_->actions().contains(it->second) ? it->second : nullptr;
    }
    return it->second;
}

// Finished viewers can stay in the list until the next clean-up, so the size of the list would
// count too many.
std::size_t TTerminal::RunningViewers() const {
    std::size_t n = 0;
    for (const auto& v : viewers_) {
        n += v->Finished() ? 0 : 1;
    }
    return n;
}

// Brings the window into line with the switches. It ends in Layout, because the menu, the scroll
// bar and the status line change the room left for the screen.
void TTerminal::ApplySwitches() {
    menuBar()->setVisible(switches_.showMenu);
    if (screen_) {
        screen_->SetVerticalScrollBar(switches_.showVScroll);
    }
    const bool frameless = !switches_.showCaption;
    // Changing a window flag hides a visible window, so it has to be shown again. The comparison
    // spares the user this flicker when the caption setting has not changed.
    if (windowFlags().testFlag(Qt::FramelessWindowHint) != frameless) {
        const bool visible = isVisible();
        setWindowFlag(Qt::FramelessWindowHint, frameless);
        if (visible) {
            show();
        }
    }
    Layout();
}

// Keys pass WindowKey first and the accelerators second; a true result stops the event before the
// focused widget gets it. Other events are watched here but still go on to their receivers.
bool TTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (WindowKey(watched, event)) {
        return true;
    }
    if (const int id = AcceleratorFor(watched, event)) {
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            // A grayed item's command is not sent, whichever way it is asked for.
            QAction* item = CommandAction(id);
            // An accelerator whose command has no menu item counts as enabled.
            if (!item || item->isEnabled()) {
                Command(id);
            }
        }
        return true;
    }
    // The bar also shows hints while the mouse merely passes over it.
    if (watched == menuBar() && event->type() == QEvent::Leave &&
        !QApplication::activePopupWidget()) {
        // Puts the state text back once the mouse leaves the bar. While a popup is open its own
        // aboutToHide does this, and the hint has to stay until then.
        SendMessage(WM_MENUSELECT, 0, kMenuClosed);
    }
    if (watched == client_ && event->type() == QEvent::Resize) {
        Layout();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Places the frame and the status line, and lets the screen adapt before its size is reported:
// Relayout first, then ReportScreenSize, or the host would be told the old rows and columns.
void TTerminal::Layout() {
    if (!client_) {
        return;
    }
    const int h = switches_.showStatusline ? 20 : 0;
    const int W = client_->width();
    const int H = client_->height();
    // The frame reaches one pixel under the status line, which is raised above it. With a client
    // height of 500 and the line shown, the frame is 481 high and the line starts at 480. The
    // inner std::max keeps the height from going negative in a very small window.
    frame_->setGeometry(0, 0, W, std::max(H - h + 1, 0));
    frame_->lower();
    status_->setGeometry(0, H - h, W, h);
    status_->setVisible(h > 0);
    status_->raise();
    frame_->Relayout();
    ReportScreenSize();
    if (switches_.resizeChangesScreen && screen_) {
        // The window manager resizes a screen of cells in steps of a cell.
        const QSize cell = screen_->CellSize();
        // The base size is what the window needs besides its cells: at 800 pixels with 80 columns
        // of 9 it is 800 - 720 = 80. Both hints are set again only when the cell size has changed.
        if (!cell.isEmpty() && sizeIncrement() != cell) {
            setSizeIncrement(cell);
            setBaseSize(std::max(0, width() - screen_->Cols() * cell.width()),
                        std::max(0, height() - screen_->Rows() * cell.height()));
        }
    }

    // The main window's own layout is still running here; the snap follows
    // as soon as it is done.
    if (!resizing_ && !snapPending_) {
        // Several layouts in a row lead to one Snap, since the flag stays set until the queued
        // call runs.
        snapPending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { Snap(); }, Qt::QueuedConnection);
    }
}

// Trims the window to the size the screen widget really took, so no strip is left beside the
// cells. With a window of 810 × 600, a client area of 810 × 575, a widget of 800 × 550 and the
// status line shown, the window becomes 800 × 595. Maximised, minimised and full-screen windows
// are left alone.
void TTerminal::Snap() {
    snapPending_ = false;
    if (resizing_ || isMaximized() || isMinimized() || isFullScreen() || !screen_ ||
        !screen_->Widget()) {
        return;
    }
    const int h = switches_.showStatusline ? 20 : 0;
    const QSize s = screen_->Widget()->size();
    const int wantW = width() - client_->width() + s.width();
    const int wantH = height() - client_->height() + s.height() + h;
    if (wantW != width() || wantH != height()) {
        // While this is set, a Layout caused by the resize queues no further Snap, so the two
        // cannot keep calling each other.
        resizing_ = true;
        resize(wantW, wantH);
        resizing_ = false;
    }
}

// Sizes the window so that the screen can hold the given grid. A false result means the window was
// not changed, because it is maximised, minimised or full-screen, the screen names no size, or the
// desktop has no room. ChangeFontSize and ScreenOptions then use Relayout instead.
bool TTerminal::FitWindowToScreen(int cols, int rows) {
    QWidget* view = screen_ ? screen_->Widget() : nullptr;
    if (!view || isMaximized() || isFullScreen() || isMinimized()) {
        return false;
    }
    const QSize want = screen_->SizeFor(cols, rows);
    if (want.isEmpty()) {
        return false;
    }
    const int h = switches_.showStatusline ? 20 : 0;
    const int wantW = width() - client_->width() + want.width();
    const int wantH = height() - client_->height() + want.height() + h;
    if (const QScreen* desktop = screen()) {
        const QRect room = desktop->availableGeometry();
        // The title bar and borders are not part of width() and height(), so they are added before
        // comparing with the desktop. A window that fills the room exactly is still accepted.
        const QSize frameExtra = frameGeometry().size() - size();
        if (wantW + frameExtra.width() > room.width() ||
            wantH + frameExtra.height() > room.height()) {
            return false;
        }
    }
    resize(wantW, wantH);
    Layout();
    return true;
}

// A step of 1 or -1 changes the font by one, and 0 goes back to the starting size. What gives way
// depends on resizeChangesScreen: with it the font is set and the window follows, without it the
// window is resized and the font follows.
void TTerminal::ChangeFontSize(int step) {
    if (!screen_ || !screen_->Widget()) {
        return;
    }
    const int cols = screen_->Cols(), rows = screen_->Rows();
    if (switches_.resizeChangesScreen) {
        // The screen keeps its rows and columns and the window takes the
        // new size; a maximised window keeps its size and the screen's
        // cells follow the font.
        const int before = screen_->FontSize();
        // The size is read back afterwards because the screen has the last word on it. If it has
        // not moved, there is nothing to lay out.
        screen_->SetFontSize(step == 0 ? screen_->StartFontSize() : before + step);
        if (screen_->FontSize() == before) {
            return;
        }
        // The font first, so that the window can be sized for the grid.
        screen_->RefitFont();
        if (!FitWindowToScreen(cols, rows)) {
            Relayout();
        }
        return;
    }
    // The font follows the window: the window grows or shrinks by what the
    // cells would.
    const QSize cell = screen_->CellSize();
    if (cell.isEmpty() || isMaximized() || isFullScreen()) {
        return;
    }
    // The starting size is raised to the minimum where needed; otherwise the range check below
    // would turn the reset into nothing.
    const int target = step == 0 ? std::max(TTYwindow::kMinFontSize, screen_->StartFontSize())
                                 : cell.height() + step;
    const int dh = target - cell.height();
    if (dh == 0 || target < TTYwindow::kMinFontSize || target > TTYwindow::kMaxFontSize) {
        return;
    }
    // Multiplies before dividing, so that whole-number division loses little. For 80 × 24 cells of
    // 8 × 16 and one step up, the width grows by 80 * 1 * 8 / 16 = 40 and the height by 24;
    // dividing 8 by 16 first would give 0.
    resize(width() + cols * dh * cell.width() / cell.height(), height() + rows * dh);
    Relayout();
}

void TTerminal::Relayout() {
    // Shrinking to nothing and growing back makes every child lay itself out
    // anew, with the screen window refitting its font.
    const QSize previous = size();
    setUpdatesEnabled(false);
    // Set for the shrinking alone, so the layout at size zero queues no Snap. Painting is off
    // meanwhile, which keeps the collapse from showing.
    resizing_ = true;
    resize(0, 0);
    resizing_ = false;
    resize(previous);
    Layout();
    setUpdatesEnabled(true);
    update();
}

// Receives what SendMessage and PostMessage deliver and passes it to the method in charge. A
// message it does not know gives 0 and has no effect.
std::intptr_t TTerminal::HandleMessage(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_COMMAND:
        Command(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case WM_CONN_STATUS:
        OnConnStatus(wParam);
        return 0;
    case WM_CONN_WRITABLE:
        return 0;
    case WM_OPEN_DONE:
        // Arrives after the status messages of its Open, so a disconnect handled later counts as a
        // real end again. The lower limit of 0 keeps a stray message from making the count
        // negative.
        opensInFlight_ = std::max(opensInFlight_ - 1, 0);
        return 0;
    case WM_TERM_DATA:
        DrainReceived();
        return 0;
    case platform::WM_TIMER:
        if (wParam == kKeepAliveTimer) {
            OnKeepAliveTick();
        }
        return 0;
    case ui::WM_KEYDOWN:
        return OnKeyDown(wParam, lParam);
    case ui::WM_CHAR:
        return OnChar(wParam, lParam);
    case ui::WM_SYSCHAR:
        // Alt with a character: ESC and the character, where Alt sends Escape.
        return altLayout_ ? OnChar(wParam, lParam, true) : 0;
    case WM_MENUSELECT:
        OnMenuSelect(static_cast<int>(wParam), static_cast<unsigned>(lParam));
        return 0;
    case TerminalFrame::WM_RBUTTONDOWN:
        ShowPopup(PointParamX(lParam), PointParamY(lParam));
        return 0;
    case TerminalFrame::WM_MBUTTONDOWN:
        Paste(true);
        return 0;
    default:
        return 0;
    }
}

// State 0 is the end of a connection and 1 its start; other values change nothing. connected_ is
// kept here for ConfirmEnd and the transfer commands, and the Connect and Disconnect items are
// enabled in turn.
void TTerminal::OnConnStatus(WParam state) {
    if (state == 0) {
        status_->SetLed(redLed_);
        SetStateText(QStringLiteral("Disconnected"));
        ShowHostTitle(QString());
        connected_ = false;
        actions_[cmd::Connect]->setEnabled(true);
        actions_[cmd::Disconnect]->setEnabled(false);
        // Giving up the old connection for a new one does not end the session.
        if (switches_.terminateOnDisconnect && !closing_ && opensInFlight_ == 0) {
            // Closed from the message loop, not from inside the driver's report.
            QTimer::singleShot(0, this, [this] { close(); });
        }
    } else if (state == 1) {
        status_->SetLed(greenLed_);
        // Uses the protocol noted when the connection was opened and not site_, which a dialog may
        // have changed since.
        SetStateText(connectedProtocol_ == SiteProtocol::Ssh
                         ? QStringLiteral("Connection established (SSH)")
                     : connectedProtocol_ == SiteProtocol::Serial
                         ? QStringLiteral("Connection established (serial line)")
                         : QStringLiteral("Connection established"));
        connected_ = true;
        actions_[cmd::Disconnect]->setEnabled(true);
        actions_[cmd::Connect]->setEnabled(false);
    }
}

// Reads until the connection has no more or a read returns nothing. The test for a running
// transfer is made anew in each round, because the bytes just routed can start or end one.
void TTerminal::DrainReceived() {
    if (!connection_) {
        return;
    }
    while (connection_->Available() > 0) {
        if (transfers_ && transfers_->Active()) {
            // A transfer program takes what came in large pieces.
            transferReceive_.resize(kTransferReceiveChunk);
            const std::size_t n =
                connection_->Read(transferReceive_.data(), transferReceive_.size());
            if (n == 0) {
                break;
            }
            transfers_->Route(transferReceive_.data(), n);
            continue;
        }
        const std::size_t n = connection_->Read(receive_, sizeof receive_);
        if (n == 0) {
            break;
        }
        // Ordinary output goes to the controller too, which has the screen hook to pass bytes on
        // to ToScreen. Without a controller they go there directly.
        if (transfers_) {
            transfers_->Route(receive_, n);
        } else {
            ToScreen(receive_, n);
        }
    }
    // The host may have changed the screen's width itself.
    ReportScreenSize();
}

// With changes to 80, 81 and 82 columns inside one interval, 80 is sent at once and 82 when the
// timer fires; 81 is never sent. The size is read when it is sent, so the last report matches the
// screen as it then is.
void TTerminal::ReportScreenSize() {
    if (sizeReport_ && sizeReport_->isActive()) {
        sizeReportPending_ = true;
        return;
    }
    SendScreenSize();
    if (sizeReport_) {
        sizeReport_->start();
    }
}

void TTerminal::SendScreenSize() {
    sizeReportPending_ = false;
    if (screen_ && connection_) {
        connection_->SetScreenSize(screen_->Cols(), screen_->Rows());
    }
}

// The capture gets the bytes as they came, before the screen interprets them. If writing fails,
// capturing stops with a message, and the bytes still reach the screen.
void TTerminal::ToScreen(const char* data, std::size_t n) {
    if (capture_.IsOpen() && !capture_.Write(data, n)) {
        CaptureFailed("write");
    }
    if (screen_) {
        screen_->Receive(data, n);
    }
}

// Acts when the line has been idle long enough by KeepAliveDue. The connection's own keep-alive is
// tried first, and the configured string or key is used only when that reports false.
void TTerminal::OnKeepAliveTick() {
    const std::uint32_t now = platform::tickCount();
    if (!KeepAliveDue(lastActivity_, now)) {
        return;
    }
    const KeepAliveMode mode = KeepAliveModeOf(switches_.keepAlive);
    // SSH has a keep-alive of its own, which the shell never sees.
    if (mode != KeepAliveMode::Nothing && connection_ && connection_->SendKeepAlive()) {
        lastActivity_ = now;
        return;
    }
    switch (mode) {
    case KeepAliveMode::CrLf:
        if (connection_) {
            connection_->SendString("\r\n");
        }
        break;
    case KeepAliveMode::FunctionKeyF9:
        // Takes the same way as a pressed F9, so the text set for that key is sent, and nothing if
        // it has none. Shift or Ctrl held at that moment selects another table.
        OnKeyDown(ui::vk::F9, 1);
        break;
    case KeepAliveMode::Nothing:
        break;
    }
    // Restarts the idle time even when nothing was sent, so the next attempt waits a full period
    // and is not repeated at each tick.
    lastActivity_ = now;
}

std::intptr_t TTerminal::OnKeyDown(WParam key, LParam) {
    // The codes of F1 to F12 follow one another, so the difference plus 1 is the number on the
    // key: F9 gives 8 + 1 = 9.
    if (key >= ui::vk::F1 && key <= ui::vk::F12) {
        SendFunctionKey(static_cast<int>(key - ui::vk::F1) + 1);
    }
    return 1;
}

void TTerminal::SendFunctionKey(int key) {
    const KeyTable table = FunctionKeySet::TableFor(ui::isShiftDown(), ui::isCtrlDown());
    const std::string& def = keys_.Get(table, key);
    // Nothing goes out for a key without a definition, nor during a transfer, where the text would
    // land between the protocol's own bytes.
    if (def.empty() || !connection_ || (transfers_ && transfers_->Active())) {
        return;
    }
    const std::string bytes = ExpandFunctionKey(def);
    connection_->SendText(bytes.c_str());
}

// Offers a typed character to the screen first and sends it to the host if the screen did not deal
// with it. With alt set, the screen gets it as WM_SYSCHAR and can tell it from plain typing.
std::intptr_t TTerminal::OnChar(WParam ch, LParam lParam, bool alt) {
    // Typing counts as activity and puts off the next keep-alive, even if the character is not
    // sent.
    lastActivity_ = platform::tickCount();
    ui::KeyMessage msg{alt ? ui::WM_SYSCHAR : ui::WM_CHAR, ch, lParam};
    const int r = screen_ ? screen_->MapChar(msg) : 0;
    // Keys typed during a transfer would break into the protocol.
    const bool transferring = transfers_ && transfers_->Active();
    // A result of 2 from MapChar keeps the character from being sent here. Without a screen the
    // result is 0, and the low byte goes out unchanged.
    if (r != 2 && connection_ && !transferring) {
        const char c = static_cast<char>(ch & 0xFF);
        connection_->SendData(&c, 1);
    }
    return 1;
}

// Shows the hint of the item under the pointer. The hint never replaces stateText_, so closing the
// menu can bring the state of the connection back.
void TTerminal::OnMenuSelect(int id, unsigned flags) {
    if (flags == kMenuClosed) {
        status_->SetStatusText(stateText_);
        return;
    }
    status_->SetStatusText((flags & MF_POPUP) ? QString() : Text(MenuHint(id)));
}

// Keeps the text as well as showing it, so that it returns after a menu hint. Messages meant to
// last go through here and not straight to the status line.
void TTerminal::SetStateText(const QString& text) {
    stateText_ = text;
    status_->SetStatusText(text);
}

void TTerminal::ShowPopup(int x, int y) {
    // The coordinates count from the corner of the window's frame, title bar included, so the
    // frame's position is added to get a point on the desktop.
    const QPoint at = frameGeometry().topLeft() + QPoint(x, y);
    // Centred on the point, so the pointer lands in the middle of the menu.
    const QSize hint = popup_->sizeHint();
    popup_->popup(at - QPoint(hint.width() / 2, 0));
}

// Handles keys that reach the window itself and not the screen widget. One key press can translate
// into several messages, which are passed on in their order.
void TTerminal::keyPressEvent(QKeyEvent* e) {
    for (const ui::KeyMessage& m : ui::translateKeyPress(*e)) {
        if (m.message == ui::WM_KEYDOWN || m.message == ui::WM_CHAR) {
            SendMessage(m.message, m.wParam, m.lParam);
        }
    }
    e->accept();
}

void TTerminal::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        const QPoint p = e->position().toPoint();
        ShowPopup(p.x(), p.y());
        return;
    }
    QMainWindow::mousePressEvent(e);
}

void TTerminal::focusInEvent(QFocusEvent* e) {
    if (screen_ && screen_->Widget()) {
        screen_->Widget()->setFocus();
    }
    QMainWindow::focusInEvent(e);
}

void TTerminal::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (fitOnShow_) {
        // Cleared at once, so that hiding and showing the window later does not undo a size the
        // user has chosen. The resize is queued to let the first layout finish.
        fitOnShow_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (screen_) {
                    FitWindowToScreen(startGrid_.width(), startGrid_.height());
                }
            },
            Qt::QueuedConnection);
    }
}

// Returns true when the session may end. It asks only if the setting is on and a connection
// stands, so closing after a disconnect brings no question. The text differs between ending the
// program and merely disconnecting.
bool TTerminal::ConfirmEnd(bool closingWindow) {
    if (!switches_.confirmClose || !connected_) {
        return true;
    }
    const std::string host = site_.Address().empty() ? std::string("the host") : site_.Address();
    const std::string text =
        closingWindow ? "The session with " + host + " is still connected. Close it and end TALMA?"
                      : "The session with " + host + " is still connected. Disconnect?";
    return ui::messageBox(this, text, closingWindow ? "Exit" : "Disconnect",
                          {ui::Icon::Question, ui::Buttons::YesNo}) == ui::IdYes;
}

void TTerminal::closeEvent(QCloseEvent* e) {
    if (!closing_ && !ConfirmEnd(true)) {
        e->ignore();
        return;
    }
    // Keeps a second close from asking again, and keeps the disconnect that closing brings about
    // from calling close() through terminateOnDisconnect.
    closing_ = true;
    QMainWindow::closeEvent(e);
    // The help window has no owner; left open it would keep the program
    // running without its main window.
    if (e->isAccepted()) {
        ui::quitHelp(kHelpFile);
    }
}

void TTerminal::Command(int id) {
    switch (id) {
    case cmd::Open:
        OpenCommand();
        break;
    case cmd::New:
        NewCommand();
        break;
    case cmd::Save:
        SaveCommand();
        break;
    case cmd::NewSession:
        StartSession({kSiteListOption});
        break;
    case cmd::DuplicateSession:
        StartSession(SessionArguments(site_, LoadSiteList(UseSharedSiteList(ini_))));
        break;
    case cmd::ShowFile:
        ShowFile();
        break;
    case cmd::OpenCapture:
        StartCapture();
        break;
    case cmd::CloseCapture:
        StopCapture();
        break;
    case cmd::Exit:
        close();
        break;
    case cmd::Copy:
        if (screen_) {
            screen_->CopySelection();
        }
        break;
    case cmd::Paste:
        Paste();
        break;
    case cmd::Connect:
        ConnectCommand();
        break;
    case cmd::Disconnect:
        DisconnectCommand();
        break;
    case cmd::Screen:
        ScreenOptions();
        break;
    case cmd::Switches:
        SwitchesCommand();
        break;
    case cmd::ChangeEmulation:
        ChangeEmulation();
        break;
    case cmd::Directories:
        DirectoriesCommand();
        break;
    case cmd::FunctionKeys:
        FunctionKeysCommand();
        break;
    case cmd::TransferSettings:
        TransferSettingsCommand();
        break;
    case cmd::SaveWindowSize:
        SaveWindowSize();
        break;
    case cmd::HelpIndex:
        HelpIndex();
        break;
    case cmd::About:
        AboutCommand();
        break;
    case cmd::Protocol:
        ProtocolCommand();
        break;
    case cmd::Upload:
        UploadCommand();
        break;
    case cmd::Download:
        DownloadCommand();
        break;
    default:
        break; // 1530 among them: nothing handles it
    }
}

// The first call after the start goes by the command line, and later ones show the site list. The
// order is the site list option, a named site, other arguments, and then the showSitelist setting.
// With no arguments and a setting other than 1 or 2, the window opens without a dialog.
void TTerminal::OpenCommand() {
    if (!startupPending_) {
        SiteListThenConnect();
        return;
    }
    if (!args_.empty() && args_[0] == kSiteListOption) {
        SiteListThenConnect();
    } else if (args_.size() >= 2 && args_[0] == kSiteOption) {
        if (SiteFromList(args_[1])) {
            PostMessage(WM_COMMAND, cmd::Connect);
        } else {
            ui::messageBox(this, "The site " + args_[1] + " is not in the site list.", "Site list",
                           {ui::Icon::Warning});
            SiteListThenConnect();
        }
    } else if (!args_.empty()) {
        SiteFromCommandLine();
        // Posted, so that the start-up is over and startupPending_ is cleared before the
        // connection is opened.
        PostMessage(WM_COMMAND, cmd::Connect);
    } else if (switches_.showSitelist == 1) {
        SiteListThenConnect();
    } else if (switches_.showSitelist == 2) {
        NewCommand();
    }
    startupPending_ = false;
}

void TTerminal::SiteListThenConnect() {
    const bool ok = RunSiteListDialog(
        this, site_, [this](const QString& caption) { SetCaption(caption); }, &EmulationChoices);
    if (ok) {
        // The dialog has put the chosen site into site_. Connecting is posted, so it begins after
        // this handler has returned.
        PostMessage(WM_COMMAND, cmd::Connect);
    }
}

// Takes the first site whose name matches exactly, and copies it, since the list is gone when the
// method returns. If none matches, site_ stays as it was.
bool TTerminal::SiteFromList(const std::string& name) {
    const SiteList list = LoadSiteList(UseSharedSiteList(ini_));
    for (const SiteRecord& s : list.Items()) {
        if (s.Name() == name) {
            site_ = s;
            return true;
        }
    }
    return false;
}

// Starts another instance of the program with the given arguments. They are passed as separate
// strings, so a site name with a space stays one argument without quoting.
void TTerminal::StartSession(const std::vector<std::string>& args) {
    std::vector<std::string> argv{platform::programDirectory() + "/" + platform::programName()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    if (!platform::startProgramArgv(argv, &error)) {
        ui::messageBox(this, "Another window could not be started: " + error, "Session",
                       {ui::Icon::Error});
    }
}

// Starts from an empty record so nothing of an earlier site remains. The serial form is tried
// first, then SSH; what neither recognises is joined and read as a host with an optional port.
void TTerminal::SiteFromCommandLine() {
    site_ = SiteRecord();
    site_.SetName("Commandline");
    if (const std::optional<SerialTarget> serial = ParseSerialCommandLine(args_)) {
        site_.SetProtocol(SiteProtocol::Serial);
        site_.SetDevice(serial->device);
        site_.SetSerial(serial->settings);
        site_.SetCharacterSet(NewSiteCharacterSet(ini_));
        return;
    }
    if (const std::optional<SshTarget> ssh = ParseSshCommandLine(args_)) {
        site_.SetProtocol(SiteProtocol::Ssh);
        site_.SetUser(ssh->user);
        site_.SetAddress(ssh->host);
        site_.SetPort(ResolvePort(ssh->portText));
        site_.SetCharacterSet(NewSiteCharacterSet(ini_));
        return;
    }
    const CommandLineTarget t = ParseCommandLine(JoinArguments(args_));
    site_.SetAddress(t.host);
    site_.SetPort(ResolvePort(t.portText));
    site_.SetCharacterSet(NewSiteCharacterSet(ini_));
}

void TTerminal::NewCommand() {
    // An SSH site keeps its protocol, with SSH's own port.
    site_.SetPort(site_.Protocol() == SiteProtocol::Ssh ? kSshPort : kTelnetPort);
    if (RunAddressDialog(this, site_, EmulationChoices())) {
        OpenConnection();
    }
}

void TTerminal::SaveCommand() {
    const SiteListWrite write = AddOrReplaceSite(UseSharedSiteList(ini_), site_);
    std::string text = SiteListWriteReport(write);
    // An empty report means there is nothing the user needs to know. Text can come with a
    // successful write too, which is then shown as a warning and not as an error.
    if (text.empty()) {
        return;
    }
    if (!write.ok) {
        text += " The site is not saved; Save again once the file can be written.";
    }
    ui::messageBox(this, text, "Site list", {write.ok ? ui::Icon::Warning : ui::Icon::Error});
}

void TTerminal::ConnectCommand() {
    OpenConnection();
}

void TTerminal::OpenConnection() {
    if (!connection_) {
        return;
    }
    // Raised before Open, because opening can end an older connection, and that disconnect must
    // not close the window under terminateOnDisconnect. WM_OPEN_DONE, posted behind it, lowers the
    // count again.
    ++opensInFlight_;
    connectedProtocol_ = site_.Protocol();
    ShowHostTitle(QString());
    // Comes before Open, so the terminal types and the character set are with the connection when
    // it begins to talk to the host.
    ApplySiteTerminal();
    ReportScreenSize();
    connection_->Open(site_);
    PostMessage(WM_OPEN_DONE, 0);
}

// Prepares screen and connection for the site in site_. A module is loaded only if it differs from
// the one running, and the character set is given to the screen after that.
void TTerminal::ApplySiteTerminal() {
    if (screen_) {
        // A site without its own module runs the program's, which an
        // earlier site may have replaced for its session.
        std::string module = site_.Emulation();
        if (module.empty()) {
            ini_.readString(kTerminalSection, "Emulation", {}, module, 41);
        }
        // (A site's module is a plain file name by the time it is read; the
        // program's own is what the user set.)
        if (!module.empty() && module != "*none*" && module != screen_->EmulationFile()) {
            // The message appears only if the site itself named the module. A failure to load the
            // program's own module passes here without one.
            if (!screen_->UseEmulation(module) && !site_.Emulation().empty()) {
                const std::string running = screen_->GetEmulationName();
                ui::messageBox(this,
                               "The emulation module " + module + " chosen for the site " +
                                   site_.Name() + " could not be loaded. The session uses " +
                                   (running.empty() ? std::string("no emulation")
                                                    : "the emulation " + running) +
                                   ".",
                               "Emulation", {ui::Icon::Warning});
            }
            // The terminal types come from the module, so they are handed to the connection again
            // after a change.
            if (connection_) {
                connection_->SetTerminalTypes(screen_->TerminalTypes());
            }
        }
        screen_->SetCharacterSet(CharacterSetName(site_.CharacterSet()));
    }
    ModuleChanged();
    if (connection_) {
        connection_->SetCharacterSet(CharacterSetName(SessionCharacterSet()));
    }
}

// ApplySiteTerminal and Paste both take the character set from here, so pasted text is encoded in
// the set the connection was given.
SiteCharacterSet TTerminal::SessionCharacterSet() const {
    if (site_.CharacterSet() != SiteCharacterSet::Default || !screen_) {
        return site_.CharacterSet();
    }
    // A site that leaves it to the module has the module's.
    return CharacterSetFromName(screen_->SessionCharacterSet());
}

std::vector<EmulationChoice> TTerminal::EmulationChoices() {
    std::vector<EmulationChoice> out;
    for (const EmulationModuleFile& m : FindEmulationModules()) {
        out.push_back({m.name, m.fileName});
    }
    return out;
}

void TTerminal::SetCaption(const QString& siteCaption) {
    siteCaption_ = siteCaption;
    ShowHostTitle(hostTitle_);
}

// The window title has two halves, the site's caption and the title the host sets, and each is
// stored so that either can change alone. "Terminal" and "vi" give "Terminal - vi"; an empty host
// title leaves the caption by itself.
void TTerminal::ShowHostTitle(const QString& title) {
    hostTitle_ = title;
    setWindowTitle(title.isEmpty() ? siteCaption_ : siteCaption_ + QStringLiteral(" - ") + title);
}

void TTerminal::DisconnectCommand() {
    if (!ConfirmEnd(false)) {
        return;
    }
    // Stays on the status line until the connection reports its end and OnConnStatus replaces it.
    SetStateText(QStringLiteral("Disconnecting..."));
    if (connection_) {
        connection_->Close(3);
    }
}

void TTerminal::StartCapture() {
    FileDialogRequest req;
    req.filters = {{"Capture files", "*.CAP"}, {"All files", "*.*"}};
    req.proposedName = "default.cap";
    const std::vector<std::string> files = ChooseFiles(this, req);
    if (files.empty()) {
        return;
    }
    std::string path = files.front();
    if (path.size() > 255) {
        path.resize(255);
    }
    // The menu is changed only after the file is open, so a failure leaves "open capture" in its
    // place.
    if (!capture_.Open(path)) {
        CaptureFailed("create");
        return;
    }
    QAction* open = actions_[cmd::OpenCapture];
    // Inserted before the old item is removed, since that item marks the place. StopCapture
    // exchanges the two in the same way.
    fileMenu_->insertAction(open, actions_[cmd::CloseCapture]);
    fileMenu_->removeAction(open);
}

// Also called by CaptureFailed after the file was closed, so the menu and the file are tested
// separately and either may already be done.
void TTerminal::StopCapture() {
    QAction* close = actions_[cmd::CloseCapture];
    if (fileMenu_->actions().contains(close)) {
        fileMenu_->insertAction(close, actions_[cmd::OpenCapture]);
        fileMenu_->removeAction(close);
    }
    if (capture_.IsOpen() && !capture_.Close()) {
        CaptureFailed("write");
    }
}

void TTerminal::CaptureFailed(const std::string& what) {
    // Path and reason are copied before Close, which might change what the capture object reports.
    const std::string path = capture_.Path();
    const std::string reason = capture_.ErrorText();
    if (what == "write") {
        capture_.Close();
        StopCapture();
        ui::messageBox(this,
                       "The capture file " + path + " could not be written (" + reason +
                           "). Capturing has stopped; what was received before is in the file.",
                       "Capture file", {ui::Icon::Error});
    } else {
        ui::messageBox(this,
                       "The capture file " + path + " could not be created (" + reason +
                           "). Nothing is being captured.",
                       "Capture file", {ui::Icon::Error});
    }
}

// Answers a request to change the number of columns. True means the window has been told to
// follow, in a queued call; false means it stays as it is. The resize cannot happen here, because
// the screen is still working through the bytes that asked for it.
bool TTerminal::TakeColumns(int columns) {
    // The window grows or shrinks by the cells the screen gains or loses, so
    // that the font stays as it is. Where the desktop has no room for that,
    // the new width is fitted into the frame as it is, as long as the cells
    // stay wide enough to read. A maximised or full-screen window keeps its
    // width: the screen is cleared all the same, as a VT100 clears it.
    QWidget* view = screen_ ? screen_->Widget() : nullptr;
    const int cols = screen_ ? screen_->Cols() : 0;
    if (!view || cols <= 0 || isMaximized() || isFullScreen() || isMinimized()) {
        return false;
    }
    // The width the screen has already: only the clearing is asked for, and
    // the frame and the font stay as they are.
    if (columns == cols) {
        return false;
    }
    // A screen that was fitted into the frame gets the window back as wide
    // as it was, and with it the font it had.
    if (fittedFromWidth_ > 0 && columns < cols) {
        // The remembered width is used once and then cleared, so a later change goes by the cells
        // again.
        const int back = fittedFromWidth_;
        fittedFromWidth_ = 0;
        QMetaObject::invokeMethod(
            this,
            [this, back] {
                resize(back, height());
                Relayout();
            },
            Qt::QueuedConnection);
        return true;
    }
    // For 80 to 132 columns in a view 640 pixels wide, this is 52 * 640 / 80 = 416 more pixels.
    // Going back to 80 gives a negative number and makes the window narrower.
    int delta = (columns - cols) * view->width() / cols;
    const QScreen* desktop = screen();
    const bool room =
        !desktop || frameGeometry().width() + delta <= desktop->availableGeometry().width();
    // Without room, the columns have to fit the present view. At 640 pixels, 640 / 132 is 4 and
    // the change is accepted; at 500 it is 3 and the request is refused.
    if (!room && columns > cols && view->width() / columns < 4) {
        return false;
    }
    if (!room) {
        // Remembers the width before the columns were squeezed in, for the way back. Zero means
        // there is no such width.
        fittedFromWidth_ = columns > cols ? width() : 0;
        delta = 0;
    }
    // The frame follows once the blocks that asked are applied.
    QMetaObject::invokeMethod(
        this,
        [this, delta] {
            if (delta != 0) {
                resize(width() + delta, height());
            }
            Relayout();
        },
        Qt::QueuedConnection);
    return true;
}

void TTerminal::ShowFile() {
    FileDialogRequest req;
    req.filters = {{"ANSI files", "*.ANS"}, {"All files", "*.*"}};
    req.mustExist = true;
    const std::vector<std::string> files = ChooseFiles(this, req);
    if (files.empty()) {
        return;
    }
    // Finished viewers are removed here and when they report, never from
    // inside their own timer message.
    viewers_.remove_if([](const auto& v) { return v->Finished(); });
    // The viewer plays the file to the screen alone: its bytes go neither to the host nor into the
    // capture file.
    auto viewer = std::make_unique<FileViewer>(
        files.front(),
        [this](const char* data, std::size_t n) {
            if (screen_) {
                screen_->Receive(data, n);
            }
        },
        [this](FileViewer*) {
            QTimer::singleShot(0, this, [this] {
                viewers_.remove_if([](const auto& v) { return v->Finished(); });
            });
        });
    // A viewer that finishes inside Start is still cleaned up, because its removal is queued and
    // runs after it has been added to the list.
    viewer->Start();
    viewers_.push_back(std::move(viewer));
}

void TTerminal::ScreenOptions() {
    if (!screen_) {
        return;
    }
    OptionsDialog dialog(this, switches_, *screen_, ini_);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Several layouts follow, and with painting off the user does not watch each of them.
    setUpdatesEnabled(false);
    ini_.writeString(kTerminalSection, "ShowStatusline", BoolText(switches_.showStatusline));
    ini_.writeString(kTerminalSection, "ShowMenu", BoolText(switches_.showMenu));
    ini_.writeString(kTerminalSection, "ShowVScroll", BoolText(switches_.showVScroll));
    ini_.writeString(kTerminalSection, "ShowCaption", BoolText(switches_.showCaption));
    // Taken before the new settings are applied, since the layout in ApplySwitches can change rows
    // and columns. The window is then fitted to the grid as it was.
    const int cols = screen_->Cols(), rows = screen_->Rows();
    screen_->ReadSettings();
    screen_->SetResizeChangesScreen(switches_.resizeChangesScreen);
    UpdateAccelerators();
    ApplySwitches();
    // A screen that follows the window gets a window for the rows and
    // columns asked for; one that cannot grow has its cells follow it.
    if (!switches_.resizeChangesScreen || !FitWindowToScreen(cols, rows)) {
        Relayout();
    }
    setUpdatesEnabled(true);
    ui::reportSettingsWrites(this, ini_, kSettingsCaption);
}

void TTerminal::SwitchesCommand() {
    SwitchesDialog dialog(this, switches_, ini_);
    dialog.exec();
    // The dialog can change whether the window size is reported, so the connection is told. After
    // Cancel this repeats the old values.
    ModuleChanged();
    ui::reportSettingsWrites(this, ini_, kSettingsCaption);
}

void TTerminal::ChangeEmulation() {
    if (!screen_) {
        return;
    }
    screen_->SelectEmulation();
    if (connection_) {
        // A new module can bring other terminal types, and the connection keeps what it was last
        // given.
        connection_->SetTerminalTypes(screen_->TerminalTypes());
    }
    ModuleChanged();
}

// To be called after the module or the switches change: both the Alt shortcuts and the size report
// depend on them.
void TTerminal::ModuleChanged() {
    UpdateAccelerators();
    if (connection_) {
        connection_->SetReportWindowSize(
            switches_.ReportsSize(screen_ && screen_->Version2Module()));
    }
}

void TTerminal::TransferSettingsCommand() {
    TransferSettingsDialog dialog(this, ini_);
    // A controller that exists already reads the new settings now; after Cancel there is nothing
    // new to read.
    if (dialog.exec() == QDialog::Accepted && transfers_) {
        transfers_->ReadSettings();
    }
    ui::reportSettingsWrites(this, ini_, kSettingsCaption);
}

void TTerminal::DirectoriesCommand() {
    RunDirectoriesDialog(this);
}

void TTerminal::FunctionKeysCommand() {
    RunFunctionKeyDialog(this, keys_, ini_.path());
}

void TTerminal::SaveWindowSize() {
    // A minimised window has no size worth keeping for the next start.
    if (isMinimized()) {
        return;
    }
    // The outer size is saved because the constructor restores it as an outer size.
    const QSize outer = frameGeometry().size();
    ini_.writeInt(kTerminalSection, "TermSizeX", outer.width());
    ini_.writeInt(kTerminalSection, "TermSizeY", outer.height());
    ui::reportSettingsWrites(this, ini_, kSettingsCaption);
}

void TTerminal::HelpIndex() {
    ui::showHelp(kHelpFile, 0);
}

void TTerminal::AboutCommand() {
    RunAboutDialog(this);
}

void TTerminal::ProtocolCommand() {
    RunProtocolDialog(this, protocol_, ini_.path());
}

namespace {

// The main window as the transfer commands see it.
class TransferCommands : public TransferClient {
public:
    // Made on the stack of UploadCommand or DownloadCommand, so it and its reference to the window
    // last no longer than that command.
    TransferCommands(TTerminal& w, std::function<void(const QString&)> status)
        : w_(w), status_(std::move(status)) {}
    bool TransferHook(char direction, const std::vector<std::string>& files) override {
        return w_.TransferHook(direction, files);
    }
    void SetStatusText(const std::string& text) override { status_(QString::fromStdString(text)); }

private:
    TTerminal& w_;
    std::function<void(const QString&)> status_;
};

} // namespace

// Serves both the upload command and the controller's chooseUpload hook. An empty result means
// that no file was chosen.
std::vector<std::string> ChooseUploadFiles(QWidget* owner, const UploadFileRequest& want) {
    FileDialogRequest req;
    req.title = want.title;
    req.filters = {{want.filterName, want.filterPattern}};
    req.mustExist = want.mustExist;
    req.multiple = want.multiple;
    return ChooseFiles(owner, req);
}

void TTerminal::UploadCommand() {
    // A transfer runs inside a session: without one there is nothing to
    // start, and the status line keeps what it says.
    if (!connected_) {
        return;
    }
    TransferCommands client(*this, [this](const QString& t) { SetStateText(t); });
    StartUpload(
        protocol_, [this](const UploadFileRequest& r) { return ChooseUploadFiles(this, r); },
        client);
}

void TTerminal::DownloadCommand() {
    if (!connected_) {
        return;
    }
    TransferCommands client(*this, [this](const QString& t) { SetStateText(t); });
    StartDownload(client);
}

// Passes a transfer request to the controller. False also covers a window whose connection offers
// no transfers.
bool TTerminal::TransferHook(char direction, const std::vector<std::string>& files) {
    return transfers_ && transfers_->Hook(direction, files);
}

// Sends the clipboard, or with primary set the mouse selection, which the middle button uses. The
// text is converted at once, so a later change of character set does not affect what is already
// waiting.
void TTerminal::Paste(bool primary) {
    const QString text =
        QGuiApplication::clipboard()->text(primary ? QClipboard::Selection : QClipboard::Clipboard);
    if (text.isEmpty() || !connection_) {
        return;
    }
    PasteForm form;
    form.charset = SessionCharacterSet();
    form.fontPage = screen_ && screen_->FontCharSet() == kOemCharSet
                        ? platform::CodePage::Oem437
                        : platform::CodePage::Windows1252;
    form.bracketed = screen_ && screen_->BracketedPaste();
    // A second paste during the first is added behind it. The buffer is emptied only when nothing
    // waits, or the unsent rest would be lost.
    if (PastePending() == 0) {
        paste_.clear();
        pasteSent_ = 0;
    }
    paste_ += PasteBytes(text, form);
    // Kept apart from the text, so that CancelPaste can still close the bracket when the rest is
    // dropped.
    pasteEnd_ = form.bracketed ? std::string("\x1b[201~") : std::string();
    SendPastePiece();
}

// Sends one piece now and leaves the rest to the timer, which spreads a long paste over time and
// keeps the window responsive. Text no longer than kPastePiece goes out in a single call and the
// timer never starts.
void TTerminal::SendPastePiece() {
    const std::size_t n = std::min(PastePending(), kPastePiece);
    if (n > 0 && connection_) {
        connection_->SendData(paste_.data() + pasteSent_, n);
        pasteSent_ += n;
    }
    if (PastePending() == 0 || !connection_) {
        // The normal end goes this way too. Nothing is pending then, so no extra closing bracket
        // is sent.
        CancelPaste();
        return;
    }
    if (!pasteTimer_->isActive()) {
        pasteTimer_->start();
    }
}

void TTerminal::CancelPaste() {
    pasteTimer_->stop();
    // Worked out before the buffer is cleared, because afterwards nothing would count as pending.
    const bool unfinished = PastePending() > 0;
    paste_.clear();
    pasteSent_ = 0;
    if (unfinished && connection_ && !pasteEnd_.empty()) {
        // The host must not stay in its paste mode.
        connection_->SendData(pasteEnd_.data(), pasteEnd_.size());
    }
    pasteEnd_.clear();
}

} // namespace talma
