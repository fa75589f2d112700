#pragma once

// The FTP client's main window: the 43 children of the child table, their
// keyboard rules, the filters, drag and drop and shutdown. It owns three
// objects that do the rest:
//   WindowUi (ShellUi.h)           the OrvenUi the logic reports through: the
//                                  message log and its status lines, the log
//                                  window, prompts, boxes, busy and the cursor
//   PaneFrames (PaneFrames.h)      layout, frames, splitters, placement
//   CommandRouter (WindowCommands.h) the command dispatch, menus, accelerators
// The window's own methods of the same names hand over to them.
//
// Other modules reach the children by control number (control(), list(),
// button(), filterEdit()) or by table index (tableChild()).

#include "ChildTable.h"
#include "Commands.h"
#include "Layout.h"
#include "MessageLog.h"
#include "PaneFrames.h"
#include "ShellUi.h"
#include "WindowCommands.h"

#include "profiles/ShellSettings.h"

#include <QMargins>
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

class MainWindow : public QWidget {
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
    void setEncryptionMark(const QString& text) { frames_.setEncryptionMark(text); }
    const QString& encryptionMark() const { return frames_.encryptionMark(); }
    void setConnectButtonText(const std::string& text);
    void setPathText(Pane pane, const std::string& text);
    void setByteCount(Pane pane, const std::string& text);

    // Empties the remote file list and makes it sorted exactly when sortLbx;
    // it keeps its place, number, tab position and font.
    void recreateRemoteFileList(bool sortLbx);

    // --- The objects the window owns ---
    WindowUi& windowUi() { return ui_; }
    PaneFrames& frames() { return frames_; }
    CommandRouter& commands() { return commands_; }

    // --- Commands (CommandRouter) ---
    // WM_COMMAND: the dispatch with the busy rule.
    void command(int id, int notify = 0, const std::string& text = {}) {
        commands_.command(id, notify, text);
    }
    // Posted for later, in posting order (lParam text for 7654).
    void postCommand(int id, std::string text = {}) { commands_.postCommand(id, std::move(text)); }
    // The system-menu commands (9037 and 5557 among the standard ones).
    void sysCommand(int id) { commands_.sysCommand(id); }
    bool isBusy() const { return commands_.isBusy(); }

    QMenu* popupMenu() const { return commands_.popupMenu(); }
    QMenu* systemMenu() const { return commands_.systemMenu(); }
    void showPopupMenu(const QPoint& globalPos) { commands_.showPopupMenu(globalPos); }
    void showSystemMenu() { commands_.showSystemMenu(); }

    // --- Layout (PaneFrames) ---
    void relayout() { frames_.relayout(); }
    const LayoutResult& layout() const { return frames_.layout(); }
    int splitX() const { return frames_.splitX(); }
    int splitY() const { return frames_.splitY(); }
    void setSplits(int splitX, int splitY) { frames_.setSplits(splitX, splitY); }
    // The outer rectangle and the splitters, as "Save Win Loc" stores them in
    // LOC; the window is made that size again (frame included) at start.
    WindowPlacement currentPlacement() const { return frames_.currentPlacement(); }
    // What the window system puts around the client area (title bar and
    // borders), known once a window manager has framed the window.
    QMargins windowFrameMargins() const { return frames_.windowFrameMargins(); }
    // Tests stand in for a window manager's frame (empty: the real one).
    static void simulateFrameMargins(const QMargins& margins) {
        PaneFrames::simulateFrameMargins(margins);
    }
    // LAYOUT and BONTOP changed by the options: relayout as for a new size.
    void setLayoutOptions(bool alternate, bool buttonsOnTop);
    bool alternateLayout() const { return frames_.alternate(); }
    bool buttonsOnTop() const { return frames_.buttonsOnTop(); }
    int baseUnitX() const { return frames_.layout().baseX; }
    int baseUnitY() const { return frames_.layout().baseY; }

    // --- Message log (WindowUi) ---
    MessageLog& messageLog() { return ui_.messageLog(); }
    void setVerbose(bool on) { ui_.messageLog().setVerbose(on); }
    void scrollStatus(int delta) { ui_.scrollStatus(delta); }
    void showLogWindow() { ui_.showLogWindow(); }
    LogWindow* logWindow() const { return ui_.logWindow(); }
    // Writes the stored lines into a file; false when it could not be created.
    bool saveLog(const std::string& path) const { return ui_.saveLog(path); }
    // The start-up lines of the log.
    void writeStartupLines() { ui_.writeStartupLines(); }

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
    bool overRemotePane(const QPoint& pos) const;
    bool overLocalPane(const QPoint& pos) const;

private:
    void createChildren();
    bool childKeyOrMouse(int index, QObject* watched, QEvent* event);
    void moveFocus(int index, bool backwards);
    bool listKey(int index, int key);

    bool sortLbx_;
    std::array<QWidget*, kChildCount> children_{};
    std::vector<QWidget*> tabList_;
    std::string localFilter_ = "*.*";
    std::string remoteFilter_;
    WindowUi ui_;
    PaneFrames frames_;
    CommandRouter commands_;
    bool shutDown_ = false;
    std::vector<std::string> ownTempFiles_;
    bool quitOnShutdown_ = false;
};

// The main window while it exists.
MainWindow* mainWindow();

} // namespace orven
