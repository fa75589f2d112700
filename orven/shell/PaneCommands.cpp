/*
 * Carries out the directory and file commands of the local and remote panes and fills their four
 * lists. Commands arrive through the hooks and registrations set by installPaneCommands() or
 * through the pane functions, which pick the local or remote handler and then bring the buttons up
 * to date. Local handlers work relative to the process's current directory and reread it
 * afterwards; remote ones go to SFTP when sftpBrowsing() holds and otherwise to the FTP
 * connection. Lists show decoded text but keep the raw bytes, and commands take their names from
 * those bytes.
 */
#include "PaneCommands.h"

#include "BrowsingConnection.h"
#include "ListBox.h"
#include "MainWindow.h"
#include "SftpBrowsing.h"

#include "control/FtpSession.h"
#include "listing/HostTypes.h"
#include "listing/LocalListing.h"
#include "listing/MlsdParser.h"
#include "listing/RemoteCommands.h"
#include "listing/RemoteListing.h"
#include "listing/RemoteListingParser.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "platform/core/ProgramStart.h"
#include "platform/core/TempFiles.h"
#include "platform/ui/MessageBox.h"
#include "profiles/Associations.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "transfer/LocalName.h"
#include "transfer/Transfers.h"
#include "ui/OrvenUi.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

namespace orven {

namespace {

// A list's entries as shown, with the bytes of those whose text does not
// give them back.
struct ListTexts {
    std::vector<QString> texts;
    std::vector<std::string> bytes; // empty while every text gives its bytes back
};

// The bytes vector stays empty until the first entry whose text is not exact; it then grows to the
// full entry count so that row numbers match. With three entries of which only the second is
// inexact, it ends as empty, raw bytes, empty.
ListTexts toTexts(const std::vector<std::string>& entries, bool utf8Only = false) {
    ListTexts out;
    out.texts.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool exact = true;
        out.texts.push_back(listText(entries[i], utf8Only, &exact));
        if (!exact) {
            out.bytes.resize(entries.size());
            out.bytes[i] = entries[i];
        }
    }
    return out;
}

// -1 until the settings file was read.
int g_detailsView = -1;

// The permissions as listed, a numeric mode as letters.
QString permissionsOf(const std::string& perm, bool utf8) {
    // Up to four digits from 0 to 7 count as a numeric mode: "755" is read in base 8 as 493 and
    // worded by permissionText(), while "rwxr-xr-x" is shown as listed. An empty string would pass
    // this test and make std::stoul throw, so callers must leave it out, as columnsOf() does.
    const bool octal = perm.size() <= 4 && perm.find_first_not_of("01234567") == perm.npos;
    return octal ? QString::fromStdString(permissionText(std::stoul(perm, nullptr, 8)))
                 : listText(perm, utf8);
}

// The entries' columns: the numbers as they are (the list words them only
// for the rows it paints); a permission text seen before is shared.
std::vector<ListBoxColumns> columnsOf(const std::vector<ListingEntry>& details, std::size_t count,
                                      bool utf8) {
    std::vector<ListBoxColumns> out;
    // Columns are matched to rows by position, so details that do not have one entry for each
    // listed name are dropped as a whole rather than shown against the wrong rows. With the
    // details view off nothing is built, which is why switching it on has to refill the lists.
    if (!detailsView() || details.size() != count) {
        return out;
    }
    out.reserve(details.size());
    // Lives for one listing only. A directory of thousands of files tends to repeat a few modes,
    // and a copied QString shares its text with the first one.
    std::unordered_map<std::string, QString> permissions;
    for (const ListingEntry& e : details) {
        ListBoxColumns& c = out.emplace_back();
        // The name column is set only for a link with a known target: "docs" pointing to
        // "pub/docs" becomes "docs -> pub/docs". This is display text, and the commands still use
        // the entry's own bytes.
        if (e.kind == ListingEntry::Kind::Link && !e.linkTarget.empty()) {
            c.name = listText(e.name, utf8) + QStringLiteral(" -> ") + listText(e.linkTarget, utf8);
        }
        if (e.size) {
            // The listed size is unsigned and the column signed; a value above the signed 64-bit
            // maximum is cut to that maximum, since a plain cast could turn it negative.
            c.size = static_cast<std::int64_t>(
                std::min<std::uint64_t>(*e.size, std::numeric_limits<std::int64_t>::max()));
        }
        if (e.modified) {
            c.time = *e.modified;
            c.timeIsLocal = e.modifiedIsLocal;
        }
        if (!e.permissions.empty()) {
            // try_emplace() inserts an empty text only for a permission string not met before, so
            // the conversion runs once per distinct string.
            auto [it, added] = permissions.try_emplace(e.permissions);
            if (added) {
                it->second = permissionsOf(e.permissions, utf8);
            }
            c.permissions = it->second;
        }
    }
    return out;
}

// Takes its vectors by value and moves them on, so a caller can pass temporaries without a copy
// here. The view mode is set first so that the items arrive in a list already in the right mode.
void fill(ListBox* box, ListTexts t, std::vector<ListBoxColumns> columns = {}) {
    if (box->detailsView() != detailsView()) {
        box->setDetailsView(detailsView()); // the setting as the program started
    }
    box->setItems(std::move(t.texts), std::move(t.bytes), std::move(columns));
}

void setExtent(MainWindow& w, ListBox* box, const std::vector<std::string>& files,
               std::size_t longest) {
    // An empty list, or an index that does not point into it, resets the extent to 0; this also
    // keeps files[longest] below within range.
    if (files.empty() || longest >= files.size()) {
        box->setHorizontalExtent(0);
        return;
    }
    // The width of the longest entry plus twelve base units: with a base unit of 8 and a text 200
    // wide the extent is 296.
    box->setHorizontalExtent(12 * w.baseUnitX() + box->textWidth(listText(files[longest], true)));
}

std::string currentDirectory() {
    return platform::currentDirectory();
}

ListBox* list(int id) {
    MainWindow* w = mainWindow();
    return w ? w->list(id) : nullptr;
}

// The caret item's bytes when the list has a selection.
bool selectedCaretItem(int listId, std::string& item) {
    // A caret alone is not enough, because it can stand on a row while nothing is selected. On
    // false the item is left untouched, and the change and remove directory commands then ask for
    // a name or give up.
    ListBox* box = list(listId);
    if (!box || box->selCount() == 0 || box->caretIndex() < 0) {
        return false;
    }
    item = box->entryBytes(box->caretIndex());
    return true;
}

// Names are cut from the entry bytes, not from the shown text, so a name that could not be decoded
// still reaches the file system or server unchanged. Without a window or a selection the result is
// empty.
std::vector<std::string> selectedNames(int listId) {
    std::vector<std::string> names;
    if (ListBox* box = list(listId)) {
        for (int i : box->selectedItems()) {
            names.push_back(fileEntryName(box->entryBytes(i)));
        }
    }
    return names;
}

// "Are you sure..." captioned "Verify Deletion": IdYes, IdNo or IdCancel.
int verifyDeletion(const std::string& name) {
    // Callers compare the answer with IdYes alone, so No and Cancel both leave the item in place.
    const std::string text = "Are you sure you want to delete \"" + name + "\"?";
    return platform::ui::messageBox(
        mainWindow(), text, "Verify Deletion",
        {platform::ui::Icon::Question, platform::ui::Buttons::YesNoCancel, 0});
}

// The files of a selection that are to go: one question for all of them
// (one file keeps its own question); Cancel or No deletes none.
std::vector<std::string> confirmedForDeletion(std::vector<std::string> names) {
    // With verification switched off the whole selection passes unasked. This option covers files
    // only; the directory commands call verifyDeletion() directly and ask regardless of it.
    if (programOptions().vrfyDel == 0 || names.empty()) {
        return names;
    }
    if (names.size() == 1) {
        return verifyDeletion(names[0]) == platform::ui::IdYes ? names : std::vector<std::string>{};
    }
    std::string text =
        "Are you sure you want to delete these " + std::to_string(names.size()) + " files?\n";
    // At most ten names are spelled out to keep the box short. Twelve files give ten names and
    // "... and 2 more"; exactly ten give no closing line.
    constexpr std::size_t kNamed = 10;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) {
        text += "\n\"" + names[i] + "\"";
    }
    if (names.size() > kNamed) {
        text += "\n... and " + std::to_string(names.size() - kNamed) + " more";
    }
    const int answer =
        platform::ui::messageBox(mainWindow(), text, "Verify Deletion",
                                 {platform::ui::Icon::Question, platform::ui::Buttons::YesNo, 0});
    return answer == platform::ui::IdYes ? names : std::vector<std::string>{};
}

FtpSession& conn() {
    return browsingConnection();
}

bool doUpdate() {
    return sessionOptions().doUpdate != 0;
}

std::string localMask() {
    MainWindow* w = mainWindow();
    return w ? w->filter(Pane::Local) : std::string("*.*");
}

// The listing code's way into the window: it reports new lists and permitted commands here and
// asks for the file mask. Without a window the reports do nothing and the mask is empty.
class ShellListingView : public ListingView {
public:
    void showRemoteLists() override {
        if (MainWindow* w = mainWindow()) {
            showRemoteListsIn(*w);
        }
    }
    void showRemoteCommandFlags(const RemoteCommandFlags& f) override {
        MainWindow* w = mainWindow();
        if (!w) {
            return;
        }
        w->button(cmd::RemoteMkDir)->setEnabled(f.mkdirAllowed);
        w->button(cmd::RemoteRmDir)->setEnabled(f.rmdirAllowed);
        w->button(cmd::RemoteRename)->setEnabled(f.renameAllowed);
        w->button(cmd::RemoteDelete)->setEnabled(f.deleteAllowed);
    }
    std::string remoteFileMask() override {
        MainWindow* w = mainWindow();
        return w ? w->filter(Pane::Remote) : std::string();
    }
};

// --- Local pane ---

void localChangeDir() {
    std::string dir;
    // A selected directory is taken at once, and only without one is the user asked. The prompt
    // leaves its answer in the shared inputText, which is copied straight away. If the change
    // fails, the lists stay as they are.
    if (!selectedCaretItem(cmd::LocalDirList, dir)) {
        helpContext = 180;
        if (!askText(nullptr, "Enter local directory name:")) {
            return;
        }
        dir = inputText;
    }
    if (!dir.empty() && platform::changeDirectory(dir)) {
        refreshLocalDirectory();
    }
}

void localMakeDir() {
    helpContext = 185;
    if (askText(nullptr, "Enter new local directory name:") && !inputText.empty()) {
        // The result is not looked at: the refresh that follows shows whether the directory is
        // there.
        platform::makeDirectory(inputText);
        refreshLocalDirectory();
    }
}

void localRemoveDir() {
    std::string dir;
    if (!selectedCaretItem(cmd::LocalDirList, dir)) {
        return;
    }
    // The order matters: the removal is tried only after a Yes, and the pane is reread only after
    // it succeeded.
    if (verifyDeletion(dir) == platform::ui::IdYes && platform::removeDirectory(dir)) {
        refreshLocalDirectory();
    }
}

// Goes by the caret, not by the selection. updateButtons() enables the view, run and rename
// buttons only when exactly one file is selected. An empty result means there is nothing to act
// on, and callers stop there.
std::string caretFileName(int listId) {
    ListBox* box = list(listId);
    if (!box || box->caretIndex() < 0) {
        return {};
    }
    return fileEntryName(box->entryBytes(box->caretIndex()));
}

void localView() {
    const std::string name = caretFileName(cmd::LocalFileList);
    if (!name.empty()) {
        // The name goes as it is: "readme." would be another file here.
        startViewer(name);
    }
}

void localExec() {
    const std::string name = caretFileName(cmd::LocalFileList);
    if (!name.empty()) {
        AssociationTable table;
        // The name is joined to the current directory, so the program started for it gets a full
        // path.
        runByAssociation(currentDirectory() + "/" + name, table);
    }
}

void localRename() {
    const std::string name = caretFileName(cmd::LocalFileList);
    if (name.empty()) {
        return;
    }
    // The conditions run from left to right: the rename happens only after an accepted, non-empty
    // answer, and the refresh only after the rename worked.
    if (askText(nullptr, "Enter new name for \"%s\":", name.c_str()) && !inputText.empty() &&
        platform::renameFile(name, inputText)) {
        refreshLocalDirectory();
    }
}

void localDelete() {
    // A declined question yields an empty list, so the loop removes nothing; the pane is reread in
    // either case.
    for (const std::string& name : confirmedForDeletion(selectedNames(cmd::LocalFileList))) {
        platform::removeFile(name);
    }
    refreshLocalDirectory();
}

// --- Remote pane ---

void remoteChangeDir() {
    std::string dir;
    if (!selectedCaretItem(cmd::RemoteDirList, dir)) {
        // A copy of the remote directory is handed to the prompt, so that nothing done to it there
        // can alter the stored lists.
        std::string start = remoteLists().directory;
        helpContext = 180;
        if (!askDirectory(&start, "Enter remote directory name:")) {
            return;
        }
        dir = inputText;
    }
    if (sftpBrowsing()) {
        sftpChangeDir(dir);
    } else if (changeRemoteDir(conn(), dir) == 2) {
        listRemoteDirectory(conn());
    }
}

void remoteMakeDir() {
    helpContext = 185;
    if (sftpBrowsing()) {
        if (askText(nullptr, "Enter new remote directory name:")) {
            sftpMakeDir(inputText);
        }
        return;
    }
    // The name is sent only when the prompt was accepted, and the listing is fetched again only
    // when the server agreed and the update option is on. With the option off the pane keeps its
    // old entries until the next refresh.
    if (askText(nullptr, "Enter new remote directory name:") &&
        makeRemoteDir(conn(), inputText) == 2 && doUpdate()) {
        refreshRemoteDirectory(conn());
    }
}

void remoteRemoveDir() {
    std::string dir;
    // A typed name needs no second question, while a selected directory has to be confirmed. Both
    // ways then meet in the same removal below.
    if (!selectedCaretItem(cmd::RemoteDirList, dir)) {
        helpContext = 650;
        if (!askText(nullptr, "Enter remote directory name:")) {
            return;
        }
        dir = inputText;
    } else if (verifyDeletion(dir) != platform::ui::IdYes) {
        return;
    }
    if (sftpBrowsing()) {
        sftpRemoveDir(dir);
        return;
    }
    if (removeRemoteDir(conn(), dir) == 2 && doUpdate()) {
        refreshRemoteDirectory(conn());
    }
}

void remoteView() {
    std::string entry;
    if (!selectedCaretItem(cmd::RemoteFileList, entry)) {
        return;
    }
    if (sftpBrowsing()) {
        if (sftpFetch(fileEntryName(entry), viewTempFile())) {
            startViewer(viewTempFile());
        }
        refreshLocalDirectory();
        return;
    }
    SessionOptions& o = sessionOptions();
    // The session options are shared, so amode is changed for this one transfer only and put back
    // before the result is looked at, whether or not the file arrived.
    const int amode = o.amode;
    o.amode = 0;
    const int result = receiveFile(conn(), "RETR " + fileEntryName(entry), viewTempFile(), 'A');
    o.amode = amode;
    if (result == 2) {
        startViewer(viewTempFile());
    }
    refreshLocalDirectory();
}

void remoteExec() {
    std::string entry;
    if (!selectedCaretItem(cmd::RemoteFileList, entry)) {
        return;
    }
    const std::string name = fileEntryName(entry);
    const std::string dir = platform::tempDirectory();
    LocalNameRules rules;
    rules.hostType = currentProfile().hostType;
    // Lets makeLocalName() test candidate names against the temporary directory, where the file
    // will be stored. It refers to the local dir, so the rules must not outlive this function.
    rules.exists = [&dir](const std::string& n) {
        platform::FileStatus st;
        return platform::fileStatus(dir + "/" + n, st);
    };
    const std::string path = dir + "/" + makeLocalName(name, rules);
    logMessagef("receiving %s as %s", name.c_str(), path.c_str());
    // Both protocols end in one flag: sftpFetch() answers directly, while an FTP transfer counts
    // only with result 2. The file is requested as 'I', the FTP image type, because a text
    // conversion would damage a program or other binary file.
    const bool received = sftpBrowsing() ? sftpFetch(name, path)
                                         : receiveFile(conn(), "RETR " + name, path, 'I') == 2;
    if (received) {
        if (isProgramFile(path)) {
            // Downloaded code runs only when the user says so, knowing its source.
            const std::string question = "\"" + name + "\" was received from " +
                                         currentProfile().host +
                                         " and is a program.\n\nDo you want to run it?";
            // MB_DEFBUTTON2 makes No the default, so pressing Enter by habit does not start the
            // program. Files that are not programs skip the question and go to their association.
            if (messageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
                platform::startProgramArgv({path});
            }
        } else {
            AssociationTable table;
            runByAssociation(path, table);
        }
    }
    refreshLocalDirectory();
}

void remoteRename() {
    const std::string name = caretFileName(cmd::RemoteFileList);
    if (name.empty()) {
        return;
    }
    if (!askText(nullptr, "Enter new name for \"%s\":", name.c_str())) {
        return;
    }
    // Copied because inputText is shared by the prompts and could change before the new name is
    // sent.
    const std::string target = inputText;
    if (sftpBrowsing()) {
        sftpRename(name, target);
        return;
    }
    // FTP renames in two steps: RNFR names the old file and must be answered with a 3xx reply,
    // such as 350, before RNTO may give the new name. With another answer the sequence ends here
    // and RNTO is not sent.
    if (conn().doCommand("RNFR %s", name.c_str()) != 3) {
        return;
    }
    if (conn().doCommand("RNTO %s", target.c_str()) == 2 && doUpdate()) {
        refreshRemoteDirectory(conn());
    }
}

void remoteDelete() {
    const std::vector<std::string> names = confirmedForDeletion(selectedNames(cmd::RemoteFileList));
    // Files are deleted one by one and a failure does not stop the rest. The directory is listed
    // once after the loop instead of after each file, and not at all when nothing was confirmed.
    for (const std::string& name : names) {
        if (sftpBrowsing()) {
            sftpDelete(name);
        } else {
            deleteRemoteFile(conn(), name);
        }
    }
    if (names.empty()) {
        return;
    }
    if (doUpdate()) {
        sftpBrowsing() ? (void)sftpList() : refreshRemoteDirectory(conn());
    }
}

template <typename L, typename R>
void byPane(Pane p, L local, R remote) {
    // The handlers return early in many cases, such as a cancelled prompt; calling updateButtons()
    // here means that none of them has to do it.
    if (p == Pane::Local) {
        local();
    } else {
        remote();
    }
    updateButtons();
}

} // namespace

// Decodes as UTF-8 first. If that fails, the text is Latin-1, one character for each byte, or with
// utf8Only the decoded text with its replacement characters. The flag in exact reports the UTF-8
// check, so it is false for the Latin-1 text too, and toTexts() then keeps the bytes.
QString listText(const std::string& bytes, bool utf8Only, bool* exact) {
    // Wraps the caller's bytes without copying them, so raw must not be used after bytes has gone.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()));
    QString text = QString::fromUtf8(raw);
    // Undecodable bytes turn into U+FFFD, but a name may also hold that character properly.
    // Encoding the text again tells them apart: a lone byte E9 comes back as EF BF BD and fails,
    // while a real EF BF BD comes back unchanged and passes.
    const bool valid =
        !text.contains(QChar::ReplacementCharacter) || text.toUtf8() == raw; // U+FFFD itself
    if (exact) {
        *exact = valid;
    }
    if (valid || utf8Only) {
        return text;
    }
    return QString::fromLatin1(raw);
}

// Redraws from the stored remote lists and requests no new listing, so it also serves when only
// the view mode has changed.
void showRemoteListsIn(MainWindow& w) {
    const RemoteLists& l = remoteLists();
    w.setPathText(Pane::Remote, l.directory);
    ListBox* dirs = w.list(cmd::RemoteDirList);
    ListBox* files = w.list(cmd::RemoteFileList);
    // A server that speaks UTF-8 shows a name that is not UTF-8 with
    // replacement characters; the entry keeps its bytes for the commands.
    const bool utf8 = serverUsesUtf8(conn());
    fill(dirs, toTexts(l.directories, utf8),
         columnsOf(l.directoryDetails, l.directories.size(), utf8));
    fill(files, toTexts(l.files, utf8), columnsOf(l.fileDetails, l.files.size(), utf8));
    setExtent(w, files, l.files, l.longestFileIndex);
}

bool detailsView() {
    // The setting is read on first use and kept from then on; later changes go through
    // setDetailsView(), which updates this value and, if asked, the file.
    if (g_detailsView < 0) {
        g_detailsView = readConfigInt("DETAILS", 0) != 0;
    }
    return g_detailsView != 0;
}

void setDetailsView(bool on, bool save) {
    // Must be set before the lists are refilled, because fill() and columnsOf() both read it
    // through detailsView().
    g_detailsView = on;
    if (save) {
        writeConfigString("DETAILS", on ? "1" : "0");
    }
    MainWindow* w = mainWindow();
    if (!w) {
        return;
    }
    // Switching the mode alone is not enough: the columns are built only while the details view is
    // on, so both panes are filled again below.
    for (int id : cmd::kListIds) {
        w->list(id)->setDetailsView(on);
    }
    showRemoteListsIn(*w);
    refreshLocalDirectory();
    updateButtons();
}

void refreshLocalDirectory() {
    MainWindow* w = mainWindow();
    if (!w) {
        return;
    }
    // The first local listing comes at start-up: the remote pane's lists
    // take the view from the settings then too, before they hold anything.
    for (int id : {cmd::RemoteDirList, cmd::RemoteFileList}) {
        if (w->list(id)->detailsView() != detailsView()) {
            w->list(id)->setDetailsView(detailsView());
        }
    }
    // The process's current directory is the local pane's only record of where it is. A command
    // that changes it must call this function, or the pane would show one directory while relative
    // names act in another.
    const LocalLists l =
        readLocalDirectory(currentDirectory(), localMask(), programOptions().longDir != 0);
    w->setPathText(Pane::Local, l.directory);
    fill(w->list(cmd::LocalDirList), toTexts(l.directories),
         columnsOf(l.directoryDetails, l.directories.size(), false));
    ListBox* files = w->list(cmd::LocalFileList);
    fill(files, toTexts(l.files), columnsOf(l.fileDetails, l.files.size(), false));
    setExtent(*w, files, l.files, l.longestFileIndex);
}

std::string viewerCommand() {
    const std::string& v = programOptions().viewer;
    // No viewer, or "notepad" in upper or lower case, means the desktop's own choice through
    // xdg-open; another value is used as the command as it stands.
    if (v.empty() || ::strcasecmp(v.c_str(), "notepad") == 0) {
        return "xdg-open";
    }
    return v;
}

bool startViewer(const std::string& path) {
    return platform::startProgram(viewerCommand(), {path});
}

void updateButtons() {
    MainWindow* w = mainWindow();
    if (!w) {
        return;
    }
    // A dropped connection keeps its buttons: they reconnect it.
    const bool connected = conn().connected() || sftpBrowsing() || browsingDropped();
    const RemoteCommandFlags& f = remoteCommandFlags();
    ListBox* localDirs = w->list(cmd::LocalDirList);
    ListBox* localFiles = w->list(cmd::LocalFileList);
    ListBox* remoteDirs = w->list(cmd::RemoteDirList);
    ListBox* remoteFiles = w->list(cmd::RemoteFileList);
    // View, run and rename work on one file and need a count of exactly 1, while delete takes one
    // or more. With three files selected only delete can be enabled.
    const int localSel = localFiles->selCount();
    const int remoteSel = remoteFiles->selCount();
    // Skips a control number that has no button.
    auto set = [w](int id, bool on) {
        if (QPushButton* b = w->button(id)) {
            b->setEnabled(on);
        }
    };
    set(cmd::LocalRmDir, localDirs->caretIndex() >= 0);
    set(cmd::LocalView, localSel == 1);
    set(cmd::LocalExec, localSel == 1);
    set(cmd::LocalRename, localSel == 1);
    set(cmd::LocalDelete, localSel >= 1);
    set(cmd::RemoteChgDir, connected);
    set(cmd::RemoteMkDir, connected && f.mkdirAllowed);
    set(cmd::RemoteRmDir, remoteDirs->caretIndex() >= 0 && connected && f.rmdirAllowed);
    set(cmd::RemoteView, remoteSel == 1);
    set(cmd::RemoteExec, remoteSel == 1);
    set(cmd::RemoteRename, remoteSel == 1 && f.renameAllowed);
    set(cmd::RemoteDelete, remoteSel >= 1 && f.deleteAllowed);
    set(cmd::Send, connected);
    set(cmd::Receive, connected);
    set(cmd::RemoteRefresh, connected);
    set(cmd::RemoteDirInfo, connected);
}

// For the remote pane this shows the listing file already stored and fetches nothing; for the
// local pane it writes a report first. An empty report path means that there is nothing to open,
// and no viewer is started.
void writeDirectoryInfo(Pane pane) {
    if (pane == Pane::Remote) {
        if (!conn().connected()) {
            return;
        }
        // A machine listing is facts, not lines to read: it is shown in the
        // report's form instead.
        const std::string listing = listingTempFile();
        if (isMachineListing(conn(), listing)) {
            std::ifstream in(listing, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            const std::string report = writeDirectoryReport(
                machineListingReport(remoteLists().directory, parseMlsdListing(text)));
            if (!report.empty()) {
                startViewer(report);
            }
            return;
        }
        startViewer(listing);
        return;
    }
    const std::string path = writeLocalDirectoryInfo(currentDirectory(), localMask());
    if (!path.empty()) {
        startViewer(path);
    }
}

void paneMakeDir(Pane p) {
    byPane(p, localMakeDir, remoteMakeDir);
}

void paneRemoveDir(Pane p) {
    byPane(p, localRemoveDir, remoteRemoveDir);
}

void paneExec(Pane p) {
    byPane(p, localExec, remoteExec);
}

void paneRename(Pane p) {
    byPane(p, localRename, remoteRename);
}

void paneDelete(Pane p) {
    byPane(p, localDelete, remoteDelete);
}

void paneRefresh(Pane p) {
    // The filter field is restored before the local directory is read. The remote branch asks the
    // server for a fresh listing over SFTP or FTP, whichever is in use.
    byPane(
        p,
        [] {
            // The filter value already reads an empty field as "*.*";
            // the field itself shows it again.
            MainWindow* w = mainWindow();
            if (w && w->filterEdit(Pane::Local)->text().isEmpty()) {
                w->setFilter(Pane::Local, "*.*");
            }
            refreshLocalDirectory();
        },
        [] { sftpBrowsing() ? (void)sftpList() : refreshRemoteDirectory(conn()); });
}

void paneDirInfo(Pane p) {
    // Called without byPane() because writeDirectoryInfo() tells the panes apart itself; the
    // buttons are therefore updated here.
    writeDirectoryInfo(p);
    updateButtons();
}

void printRemoteDirectory() {
    printRemoteDir(conn());
}

void quoteRemoteCommand(const std::string& text) {
    quoteCommand(conn(), text);
}

int listRemoteToFile(const std::string& verb) {
    return listToFile(conn(), verb);
}

// Has to run before the hooks are used. The hooks call conn() each time they run instead of
// keeping a reference, so they follow whichever connection is the browsing one at that moment.
void installPaneCommands(CommandHooks& h) {
    // Static because only its address is handed over, and it has to stay valid after this function
    // returns.
    static ShellListingView view;
    setListingView(&view);
    installListingHooks();
    h.changeDir = [](Pane p) { byPane(p, localChangeDir, remoteChangeDir); };
    h.viewFile = [](Pane p) { byPane(p, localView, remoteView); };
    h.updateButtons = [](int) { updateButtons(); };
    h.listLocalDirectory = [] { refreshLocalDirectory(); };
    h.listRemoteDirectory = [] { listRemoteDirectory(conn()); };
    h.clearListingCache = [] { clearListingCache(conn()); };
    h.doCommand = [](const std::string& command) {
        // The command is passed as an argument to "%s" and not as the format, so a percent sign in
        // it, as in "CWD 100%done", is sent as it is.
        return conn().doCommand("%s", command.c_str());
    };
    h.changeRemoteDir = [](const std::string& dir) { changeRemoteDir(conn(), dir); };
    registerCommand(cmd::DetailsView, [](int) { setDetailsView(!detailsView()); });
    registerCommand(cmd::LocalParent, [](int) {
        if (platform::changeDirectory("..")) {
            refreshLocalDirectory();
        }
        updateButtons();
    });
    registerCommand(cmd::RemoteParent, [](int) {
        // SFTP is tested first, because conn() speaks for the FTP connection only. On FTP the
        // parent is listed only when connected and after the change was answered with 2; the
        // buttons are updated in each case.
        if (sftpBrowsing()) {
            sftpChangeDir("..");
        } else if (conn().connected() && changeRemoteDir(conn(), "..") == 2) {
            listRemoteDirectory(conn());
        }
        updateButtons();
    });
}

} // namespace orven
