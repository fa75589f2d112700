#pragma once

// The FTP client's main window: the 43 children of the child table placed by
// computeLayout, the command dispatch, the keyboard rules of the children,
// the message log with its status lines, the splitters and the painting.
// It is also the OrvenUi the logic reports through.
//
// One class in four files: MainWindow.cpp (creation, children, their keys,
// drag and drop, shutdown), WindowCommands.cpp (menus, accelerators, the
// command dispatch), PaneFrames.cpp (layout, frames, splitters, cursors) and
// ShellUi.cpp (the OrvenUi side: log, status lines, prompts, boxes).
//
// Other modules reach the children by control number (control(), list(),
// button(), filterEdit()) or by table index (tableChild()).

#include "ChildTable.h"
#include "Commands.h"
#include "Layout.h"
#include "MessageLog.h"

#include "profiles/ShellSettings.h"
#include "ui/OrvenUi.h"

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace orven {

class ListBox;
class LogWindow;

class MainWindow : public QWidget, public OrvenUi {
    Q_OBJECT
public:
    explicit MainWindow(const ShellSettings& settings = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- Children ---
    QWidget* tableChild(int index) const;
    QWidget* control(int id) const; // by control number; nullptr when none
    ListBox* list(int id) const;    // 924, 927, 929, 931
    QPushButton* button(int id) const;
    QLineEdit* filterEdit(Pane pane) const;
    QLabel* pathLabel(Pane pane) const;
    QLabel* byteCounter(Pane pane) const; // Local: sending, Remote: receiving
    const std::vector<QWidget*>& tabList() const { return tabList_; }
    int tableIndexOf(const QObject* child) const; // -1 when not a child

    // The filter values (local: at most 12 characters, empty means "*.*";
    // remote: at most 19) and reading them from the edits.
    const std::string& filter(Pane pane) const;
    void setFilter(Pane pane, const std::string& value); // sets the edit too
    void readFilter(Pane pane);

    void setCaption(const std::string& text);
    // The mark beside "Remote System" that says the session is encrypted
    // ("TLS", or "TLS, data in clear"); empty for a plain session.
    void setEncryptionMark(const QString& text);
    const QString& encryptionMark() const { return encryptionMark_; }
    void setConnectButtonText(const std::string& text);
    void setPathText(Pane pane, const std::string& text);
    void setByteCount(Pane pane, const std::string& text);

    // Empties the remote file list and makes it sorted exactly when sortLbx;
    // it keeps its place, number, tab position and font.
    void recreateRemoteFileList(bool sortLbx);

    // --- Commands ---
    // WM_COMMAND: the dispatch with the busy rule.
    void command(int id, int notify = 0, const std::string& text = {});
    // Posted for later, in posting order (lParam text for 7654).
    void postCommand(int id, std::string text = {});
    // The system-menu commands (9037 and 5557 among the standard ones).
    void sysCommand(int id);
    bool isBusy() const;

    QMenu* popupMenu() const { return popup_; }
    QMenu* systemMenu() const { return systemMenu_; }
    void showPopupMenu(const QPoint& globalPos); // centred at the point
    void showSystemMenu();

    // --- Layout ---
    void relayout();
    const LayoutResult& layout() const { return layout_; }
    int splitX() const { return splitX_; }
    int splitY() const { return splitY_; }
    void setSplits(int splitX, int splitY); // 0: default; takes effect with relayout
    // The outer rectangle and the splitters, as "Save Win Loc" stores them in
    // LOC; the window is made that size again (frame included) at start.
    WindowPlacement currentPlacement() const;
    // What the window system puts around the client area (title bar and
    // borders), known once a window manager has framed the window.
    QMargins windowFrameMargins() const;
    // Tests stand in for a window manager's frame (empty: the real one).
    static void simulateFrameMargins(const QMargins& margins);
    // LAYOUT and BONTOP changed by the options: relayout as for a new size.
    void setLayoutOptions(bool alternate, bool buttonsOnTop);
    bool alternateLayout() const { return settings_.alternate; }
    bool buttonsOnTop() const { return settings_.buttonsOnTop; }
    int baseUnitX() const { return layout_.baseX; }
    int baseUnitY() const { return layout_.baseY; }

    // --- Message log ---
    MessageLog& messageLog() { return log_; }
    void setVerbose(bool on) { log_.setVerbose(on); }
    void scrollStatus(int delta); // status scroll bar: -1 line up, +1 line down
    void showLogWindow();
    LogWindow* logWindow() const;
    // Writes the stored lines into a file; false when it could not be created.
    bool saveLog(const std::string& path) const;

    // The start-up lines of the log.
    void writeStartupLines();

    // --- OrvenUi ---
    void logLine(std::string_view line) override;
    bool prompt(PromptKind kind, std::string_view text, unsigned helpContext,
                std::string& answer) override;
    int messageBox(std::string_view text, unsigned flags) override;
    void beep() override;
    void setBusy(bool busy) override;

    // Shutdown, as WM_CLOSE runs it; also reached by closing the window.
    void shutdown();
    bool isShutDown() const { return shutDown_; }
    // Whether shutdown ends the event loop (the program sets it; tests do not).
    void setQuitOnShutdown(bool on) { quitOnShutdown_ = on; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    class AcceleratorFilter;
    friend class AcceleratorFilter;

    void createChildren();
    void createDragBar();
    void buildMenus();
    void installAccelerators();
    bool childKeyOrMouse(int index, QObject* watched, QEvent* event);
    void moveFocus(int index, bool backwards);
    void listNotify(int id, int code);
    void paintEncryptionMark(QPainter& p, int x, int y, const QFontMetrics& fm);
    bool listKey(int index, int key);
    void busyCommand(int id);
    void runAboutDialog();
    void changeMode(char mode);
    void checkModeButtons();
    void updateStatusLines();
    void updateCursor();
    void applyBusyCursor(bool busy);
    void startDrag(bool vertical, const QPoint& pos);
    void moveDragBar(const QPoint& pos);
    void paintFrames(class QPainter& p);
    void applyLabelFont();
    void applyRestoredSize();
    bool acceleratorFor(const class QKeyEvent& e, int& command) const;

    ShellSettings settings_;
    std::array<QWidget*, kChildCount> children_{};
    std::vector<QWidget*> tabList_;
    std::string localFilter_ = "*.*";
    std::string remoteFilter_;
    LayoutResult layout_;
    QString encryptionMark_;
    QFont labelFont_;
    int splitX_ = 0, splitY_ = 0;
    QSize rememberedSize_;
    // The outer size from LOC, until the frame is known and it is applied.
    QSize restoredOuter_;
    bool relayoutInProgress_ = false;
    MessageLog log_;
    QPointer<LogWindow> logWindow_;
    QMenu* popup_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QObject* accelerators_ = nullptr;
    QWidget* dragBar_ = nullptr;
    enum class Drag { None, Vertical, Horizontal } drag_ = Drag::None;
    QPoint lastMouse_;
    int busyCalls_ = 0;
    bool busyCursorShown_ = false;
    bool busyRestorePending_ = false;
    bool shutDown_ = false;
    std::vector<std::string> ownTempFiles_;
    bool quitOnShutdown_ = false;
};

// The main window while it exists.
MainWindow* mainWindow();

} // namespace orven
