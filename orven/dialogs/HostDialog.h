#pragma once

// The session profile dialog (DLG_HOST) and its advanced dialog
// (DLG_ADV_CONNECT). Both edit a working copy of the current profile; the
// profile dialog's Cancel puts the current profile back into it.

#include "profiles/SessionProfile.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class DLG_HOST;
}

class QKeyEvent;

namespace orven {

class HostDialog : public QDialog {
    Q_OBJECT
public:
    // Fills the working copy from the current profile, read again from its
    // section. exec() gives 1 for OK, 0 for Cancel.
    HostDialog(SessionProfile& working, QWidget* parent = nullptr);
    ~HostDialog() override;

    void accept() override; // OK
    void reject() override; // Cancel and the close box

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showProfile();
    void readControls();
    void loadNamed(const QString& name);
    void anonymousClicked(bool on);
    void save();
    void remove();
    void newProfile();
    void advanced();
    void showPasswordCharacters(bool shown);
    // Host type, account and anonymous log-in for FTP; key file and agent for SFTP.
    void showProtocolFields();
    void protocolChosen(int index);

    SessionProfile& working_;
    // The profile as it was read or last saved, to tell whether OK leaves
    // changes that were never saved.
    SessionProfile loaded_;
    std::unique_ptr<Ui::DLG_HOST> ui_;
    bool filling_ = false;
};

// A profile the dialog closed with OK after changes that were not saved
// (AUTOSAVE off); empty once saved. The window asks about it when it closes.
std::optional<SessionProfile>& unsavedProfileChanges();

// At the window's close: when a profile was changed and not saved, asks
// whether to save it (Yes saves, No forgets); nothing otherwise.
void offerToSaveProfileChanges();

// Whether two profiles differ in what their sections keep (the name aside).
bool storedFieldsDiffer(const SessionProfile& a, const SessionProfile& b);

// The dialog as the Connect command opens it; true for OK.
bool runHostDialog(SessionProfile& working, QWidget* parent);

// Makes the Connect command open this dialog over the window owner() gives.
void installHostDialog(std::function<QWidget*()> owner);

} // namespace orven
