#pragma once

// The main window's command routing: every button, list, menu item and
// accelerator arrives at command(id, notify) as a command number and goes to
// the pane operations, the command hooks or the window, with the busy rule
// (while an operation waits only Cancel, Close and Exit act). The popup and
// system menus and the accelerator table belong to it.

#include <QPoint>

#include <string>

class QKeyEvent;
class QMenu;
class QObject;

namespace orven {

class MainWindow;

class CommandRouter {
public:
    explicit CommandRouter(MainWindow& window);
    ~CommandRouter();
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    void buildMenus();
    void installAccelerators();

    void command(int id, int notify = 0, const std::string& text = {});
    void postCommand(int id, std::string text = {});
    void sysCommand(int id);
    bool isBusy() const;

    QMenu* popupMenu() const { return popup_; }
    QMenu* systemMenu() const { return systemMenu_; }
    void showPopupMenu(const QPoint& globalPos);
    void showSystemMenu();
    bool acceleratorFor(const QKeyEvent& e, int& command) const;

private:
    class AcceleratorFilter;

    void listNotify(int id, int code);
    void busyCommand(int id);
    void runAboutDialog();
    void changeMode(char mode);
    void checkModeButtons();
    // The arrow back after an operation, when nothing waits any more.
    void arrowWhenIdle();

    MainWindow& window_;
    QMenu* popup_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QObject* accelerators_ = nullptr;
};

} // namespace orven
