#pragma once

// The option dialogs of the Options button: "Options", "Program Options" and
// "Session Options". What they change in the main window (layout, list font,
// the remote file list, the current listing) goes through OptionsActions,
// which the main window fills.

#include "profiles/ShellSettings.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class DLG_OPTIONS;
class DLG_PROG_OPTIONS;
class DLG_SES_OPTIONS;
} // namespace Ui

namespace orven {

struct OptionsActions {
    std::function<bool()> connected;
    std::function<std::string()> remoteDir; // the current remote directory
    std::function<std::string()> localDir;  // the current local directory
    std::function<bool()> maximized;
    std::function<WindowPlacement()> placement; // outer rectangle and splitters
    std::function<void()> relayout;             // after LAYOUT or BONTOP changed
    std::function<void()> applyListFont;        // when the Options dialog closes
    std::function<void(bool sorted)> recreateRemoteFileList;
    std::function<void(unsigned hostType)> reparseListing; // connected only
    std::function<void()> updateModeButtons;
    std::function<QFont(QWidget* owner)> chooseCustomFont; // "Custom Font" clicked
};

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(OptionsActions actions, QWidget* parent = nullptr);
    ~OptionsDialog() override;

    void saveDirName(); // "Sa&ve Dir Name"
    void saveWinLoc();  // "Save &Win Loc"

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::DLG_OPTIONS> ui_;
    OptionsActions actions_;
};

class ProgramOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ProgramOptionsDialog(OptionsActions actions, QWidget* parent = nullptr);
    ~ProgramOptionsDialog() override;

    void accept() override; // "Save"

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::DLG_PROG_OPTIONS> ui_;
    OptionsActions actions_;
};

class SessionOptionsDialog : public QDialog {
    Q_OBJECT
public:
    SessionOptionsDialog(OptionsActions actions, QWidget* parent = nullptr);
    ~SessionOptionsDialog() override;

    void accept() override; // "Save"
    void saveAsDefault();   // "Sa&ve as Default"

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::DLG_SES_OPTIONS> ui_;
    OptionsActions actions_;
};

// Opens "Options" modally; on return the list font is applied again and the
// transfer-mode buttons brought up to date.
void runOptionsDialog(const OptionsActions& actions, QWidget* owner);

} // namespace orven
