/*
 * Takes a typed address, a recent entry or a link from the command line, turns it into a target
 * with parseQuickConnect, and logs the window's browsing connection on to it. Dialog, recent menu
 * and links meet in quickConnect, which stores the entry in the settings file, closes an open SFTP
 * session, connects and then walks to the target's path. The path may name a folder or a file, so
 * goToPath finds out by trying and, for a file, opens its parent and selects it. The command-line
 * functions leave their link in one shared string, which must be filled before the OpenLink
 * command runs. installQuickConnect ties the actions to command numbers, which the recent menu's
 * entries reuse by position.
 */
#include "QuickConnect.h"

#include "BrowsingConnection.h"
#include "Commands.h"
#include "ListBox.h"
#include "MainWindow.h"
#include "SftpBrowsing.h"

#include "control/Logon.h"
#include "listing/RemoteCommands.h"
#include "listing/RemoteListing.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "transfer/QuickConnect.h"
#include "ui/OrvenUi.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

namespace orven {

namespace {

// The position is appended, counting from 1, so the newest entry is stored under QUICK1.
constexpr const char* kRecentKey = "QUICK";

// Holds the parsed target, which is meaningful only after exec() returned Accepted; a rejected
// dialog may still hold a failed parse.
class QuickConnectDialog : public QDialog {
public:
    explicit QuickConnectDialog(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Quick Connect"));
        setObjectName(QStringLiteral("QuickConnect"));
        auto* form = new QFormLayout(this);
        host_ = new QComboBox(this);
        host_->setEditable(true);
        host_->setObjectName(QStringLiteral("host"));
        host_->setMinimumContentsLength(32);
        for (const std::string& entry : recentQuickConnects()) {
            host_->addItem(QString::fromStdString(entry));
        }
        // An editable combo box takes its first added item as the current text, so the field is
        // emptied after filling or the last host would stand there already.
        host_->setEditText(QString());
        host_->lineEdit()->setPlaceholderText(QStringLiteral("host, host:port or ftp://host/path"));
        user_ = new QLineEdit(this);
        user_->setObjectName(QStringLiteral("user"));
        user_->setPlaceholderText(QStringLiteral("anonymous"));
        password_ = new QLineEdit(this);
        password_->setObjectName(QStringLiteral("password"));
        password_->setEchoMode(QLineEdit::Password);
        port_ = new QLineEdit(this);
        port_->setObjectName(QStringLiteral("port"));
        port_->setMaxLength(5);
        form->addRow(QStringLiteral("&Host:"), host_);
        form->addRow(QStringLiteral("&User:"), user_);
        form->addRow(QStringLiteral("&Password:"), password_);
        form->addRow(QStringLiteral("P&ort:"), port_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Connect"));
        form->addRow(buttons);
        // Connect goes through tryAccept rather than accept, so input that doesn't parse leaves
        // the dialog open with the fields as typed.
        connect(buttons, &QDialogButtonBox::accepted, this, &QuickConnectDialog::tryAccept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    const QuickConnectTarget& target() const { return target_; }

private:
    void tryAccept() {
        target_ = parseQuickConnect(host_->currentText().toStdString(), user_->text().toStdString(),
                                    password_->text().toStdString(), port_->text().toStdString());
        if (target_.error != QuickConnectTarget::None) {
            messageBox(quickConnectErrorText(target_.error), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        accept();
    }

    QComboBox* host_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* port_;
    QuickConnectTarget target_;
};

FtpSession& conn() {
    return browsingConnection();
}

// Selects the file of that name in the remote file list (and shows it).
void selectRemoteFile(const std::string& name) {
    MainWindow* w = mainWindow();
    if (!w) {
        return;
    }
    ListBox* files = w->list(cmd::RemoteFileList);
    const RemoteLists& l = remoteLists();
    for (int i = 0; i < files->count(); ++i) {
        const std::string entry = files->entryBytes(i);
        // A row counts in three forms: the bare name, the name followed by a tab and bar, or a row
        // starting with the name whose details record at the same index has exactly that name. For
        // "a.txt" the row "a.txt.bak" fails all three, since its record's name differs. The index
        // is checked first because there may be fewer records than rows.
        const bool same =
            entry == name || entry.rfind(name + "\t| ", 0) == 0 ||
            (static_cast<std::size_t>(i) < l.fileDetails.size() &&
             l.fileDetails[static_cast<std::size_t>(i)].name == name && entry.rfind(name, 0) == 0);
        if (same) {
            files->setSel(false, -1);
            files->setSel(true, i);
            files->setCaretIndex(i);
            // Sent after selection and caret are set, so that the command's handler finds the new
            // state.
            w->command(cmd::RemoteFileList, lbn::SelChange);
            files->setFocus();
            return;
        }
    }
    logMessagef("%s is not in the listing of the directory", name.c_str());
}

// Where the link points, once logged on.
void goToPath(const std::string& path) {
    if (sftpBrowsing()) {
        // An empty path means no particular place was asked for, and the session stays in the
        // directory it logged on to.
        if (path.empty() || sftpIsDirectory(path)) {
            if (!path.empty()) {
                sftpChangeDir(path);
            }
            return;
        }
        // A file: its folder, with the file selected.
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // "/pub/a.txt" gives the parent "/pub", "/a.txt" gives "/" and "a.txt" gives none, so the
        // current directory is kept.
        const std::string parent = slash == std::string::npos ? std::string()
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
        if (!parent.empty()) {
            sftpChangeDir(parent);
        }
        selectRemoteFile(name);
        return;
    }
    FtpSession& c = conn();
    // quickConnect comes here whether or not the logon worked; without a connection there is
    // nothing to list.
    if (!c.connected()) {
        return;
    }
    // The server is simply asked to enter the path: 2 is the class of FTP's success replies, and
    // any other result means it may be a file.
    if (path.empty() || changeRemoteDir(c, path) == 2) {
        listRemoteDirectory(c);
        return;
    }
    std::string dir = path;
    while (!dir.empty() && dir.back() == '/') {
        dir.pop_back();
    }
    // A shorter length shows that slashes were stripped: "/pub/x/" has 7 characters and "/pub/x"
    // 6. Only a path without a trailing slash goes on to be tried as a file.
    if (dir.size() != path.size()) {
        // Named as a directory and refused: the pane stays where it is.
        listRemoteDirectory(c);
        return;
    }
    const auto slash = dir.rfind('/');
    const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : dir.substr(0, slash);
    if (!parent.empty()) {
        changeRemoteDir(c, parent);
    }
    // The listing has to come before the selection, which searches the rows it fills in.
    listRemoteDirectory(c);
    selectRemoteFile(name);
}

// The link shared by the command-line functions and the OpenLink command; as a local static it is
// built on first use, whatever the order of static initialization.
std::string& pendingLink() {
    static std::string link;
    return link;
}

} // namespace

bool takeOpenSwitch(int& argc, char** argv) {
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--open") {
            found = true;
            if (i + 1 < argc) {
                pendingLink() = argv[++i];
            }
        } else if (a.rfind("--open=", 0) == 0) {
            found = true;
            pendingLink() = std::string(a.substr(7));
        } else {
            argv[kept++] = argv[i];
        }
    }
    // argv must end in a null pointer; when nothing was removed it already does.
    if (kept < argc) {
        argv[kept] = nullptr;
    }
    argc = kept;
    return found;
}

const std::string& linkToOpen() {
    return pendingLink();
}

bool takeFolderLink(int& argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as not set.
        return v && *v;
    };
    if (argc != 2 || !(set("DISPLAY") || set("WAYLAND_DISPLAY"))) {
        return false;
    }
    const std::string_view a = argv[1];
    const bool url = a.rfind("ftp://", 0) == 0 || a.rfind("ftps://", 0) == 0 ||
                     a.rfind("ftpes://", 0) == 0 || a.rfind("sftp://", 0) == 0;
    // The scheme test comes first, so back() is never called on an empty argument.
    if (!url || a.back() != '/') {
        return false;
    }
    pendingLink() = std::string(a);
    argv[1] = nullptr;
    argc = 1;
    return true;
}

std::vector<std::string> recentQuickConnects() {
    std::vector<std::string> out;
    const platform::ProfileFile& ini = settingsFile();
    for (int i = 1; i <= kRecentQuickConnects; ++i) {
        std::string entry =
            ini.readString(kConfigSection, kRecentKey + std::to_string(i), "", 2048);
        // Gaps in the numbering are skipped, so an entry's place in the result can be lower than
        // its key's number suggests.
        if (!entry.empty()) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

void rememberQuickConnect(const std::string& entry) {
    std::vector<std::string> recent = recentQuickConnects();
    // Removing an equal entry before inserting moves it to the front instead of doubling it: A, B,
    // C with C used again becomes C, A, B.
    recent.erase(std::remove(recent.begin(), recent.end(), entry), recent.end());
    recent.insert(recent.begin(), entry);
    if (recent.size() > static_cast<std::size_t>(kRecentQuickConnects)) {
        recent.resize(kRecentQuickConnects);
    }
    platform::ProfileFile& ini = settingsFile();
    ini.beginBatch();
    for (int i = 1; i <= kRecentQuickConnects; ++i) {
        const std::string key = kRecentKey + std::to_string(i);
        if (static_cast<std::size_t>(i) <= recent.size()) {
            ini.writeString(kConfigSection, key, recent[static_cast<std::size_t>(i - 1)]);
        } else {
            // Keys past the end of the list are deleted, or an old entry would come back at the
            // next read.
            ini.deleteKey(kConfigSection, key);
        }
    }
    ini.commitBatch();
    reportSettingsWrites();
}

void quickConnect(const QuickConnectTarget& target) {
    SessionProfile p = target.profile;
    // Stored before connecting, so a failed logon can be picked again from the menu, and taken
    // from the target, so the anonymous defaults filled in below are not part of it.
    rememberQuickConnect(quickConnectEntry(target));
    // Without a user an FTP server is logged on to anonymously; SSH takes
    // the local user, as the profile dialog's SFTP profiles do.
    if (p.userId.empty() && p.protocol == SessionProfile::Protocol::Ftp) {
        p.userId = "anonymous";
        // Anonymous FTP by custom takes a mail address as the password; this replaces any password
        // typed without a user.
        p.password = programOptions().mailAddr.empty() ? std::string("anonymous@")
                                                       : programOptions().mailAddr;
    }
    // The directory is gone to once the logon is through, file or folder.
    p.remoteDir.clear();
    // One connection at a time in the window, whichever kind was open.
    if (sftpBrowsing()) {
        sftpClose();
    }
    connectWithProfile(conn(), p, kCmdConnectMenu);
    goToPath(target.path);
}

// The link is parsed before anything is closed, so a bad one leaves the present connection alone.
// True means the link was well formed, not that the logon succeeded.
bool openLink(const std::string& url) {
    const QuickConnectTarget target = parseQuickConnect(url, "", "", "");
    if (target.error != QuickConnectTarget::None) {
        messageBox(quickConnectErrorText(target.error), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    quickConnect(target);
    return true;
}

void addRecentQuickConnectMenu(QMenu* menu) {
    QMenu* recent = menu->addMenu(QStringLiteral("&Recent connections"));
    // Rebuilt at each opening, so the menu shows connections made since the last time.
    QObject::connect(recent, &QMenu::aboutToShow, recent, [recent] {
        recent->clear();
        const std::vector<std::string> entries = recentQuickConnects();
        if (entries.empty()) {
            recent->addAction(QStringLiteral("(none)"))->setEnabled(false);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            QAction* a = recent->addAction(QString::fromStdString(entries[i]));
            // The position selects the command registered in installQuickConnect, which looks up
            // the same position in the list.
            a->setData(cmd::QuickConnectRecent + static_cast<int>(i));
        }
    });
}

void saveConnectionAsProfile() {
    SessionProfile p = currentProfile();
    if (p.host.empty()) {
        messageBox("There is no connection to save.", MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::string name = p.name.empty() ? p.host : p.name;
    if (!askText(&name, "Save the connection as the profile:") || name.empty()) {
        return;
    }
    // Shortened before the checks below, so they see the name that will really be written.
    if (name.size() >= kProfileFieldWidth) {
        name.resize(kProfileFieldWidth - 1);
    }
    // Profiles are sections of the same file as the program's settings, and one under such a name
    // would mix with them.
    if (name == kConfigSection || name == kFirewallSection || name == kOrvenSection) {
        messageBox("That name is reserved for the program's own settings.",
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (settingsFile().hasSection(name) && messageBox("A profile of that name exists. Replace it?",
                                                      MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    p.name = name;
    // The password is kept sealed, as the profile dialog keeps it; an
    // anonymous logon's address is not a secret to keep.
    p.savePassword = !p.password.empty() && !platform::equalsNoCase(p.userId, "anonymous");
    saveProfile(p);
    // The running connection takes the new name only once the write is reported as successful.
    if (reportSettingsWrites()) {
        currentProfile().name = name;
        logMessagef("saved the connection as the profile %s", name.c_str());
    }
}

void installQuickConnect() {
    registerCommand(cmd::QuickConnect, [](int) {
        QuickConnectDialog dialog(mainWindow());
        if (dialog.exec() == QDialog::Accepted) {
            quickConnect(dialog.target());
        }
    });
    for (int i = 0; i < kRecentQuickConnects; ++i) {
        registerCommand(cmd::QuickConnectRecent + i, [i](int) {
            // The list is read again when the command runs, since its order changes with every
            // connection; the size check covers positions that hold no entry.
            const std::vector<std::string> entries = recentQuickConnects();
            if (static_cast<std::size_t>(i) < entries.size()) {
                openLink(entries[static_cast<std::size_t>(i)]);
            }
        });
    }
    registerCommand(cmd::SaveAsProfile, [](int) { saveConnectionAsProfile(); });
    registerCommand(cmd::OpenLink, [](int) {
        // The link is not cleared, so the command can open it again.
        if (!pendingLink().empty()) {
            openLink(pendingLink());
        }
    });
}

} // namespace orven
