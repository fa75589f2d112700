// The panes in the main window: the local pane in a temporary directory, the
// buttons' prompts, boxes and enabled states, and the remote pane against a
// real vsftpd. No real viewer runs: program starts are recorded.

#include "shell/PaneCommands.h"

#include "widgets/WindowText.h"

#include "control/FtpSession.h"
#include "control/Logon.h"
#include "listing/HostTypes.h"
#include "listing/ListingCache.h"
#include "listing/RemoteListing.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/ProgramStart.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "shell/BrowsingConnection.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace orven;
namespace fs = std::filesystem;

using orven::test::listTexts;
using orven::test::logText;

namespace {

// Selects the entries whose names are given, as a click would, and tells
// the window (which updates the buttons).
void select(MainWindow& w, int listId, const std::vector<std::string>& names) {
    ListBox* box = w.list(listId);
    // Index -1 addresses all entries, so what was selected before does not add to the new
    // selection.
    box->setSel(false, -1);
    for (int i = 0; i < box->count(); ++i) {
        // Compares the raw bytes and not the shown text, so names that are not valid UTF-8 can be
        // selected too.
        const std::string entry = box->entryBytes(i);
        for (const std::string& n : names) {
            // A LONGDIR entry carries padding, a tab and details after the name, so a name
            // followed by a blank or tab counts as a match. "b.c" finds "b.c  \t| ..." but not
            // "b.c.bak"; it would also find a file called "b.c old". A name that matches nothing
            // is passed over silently.
            if (entry == n || entry.rfind(n + " ", 0) == 0 || entry.rfind(n + "\t", 0) == 0) {
                box->setSel(true, i);
                box->setCaretIndex(i);
            }
        }
    }
    // Sent once, after the whole selection is in place, so the buttons are worked out from the
    // final state.
    w.command(listId, lbn::SelChange);
}

bool enabled(MainWindow& w, int id) {
    return w.button(id)->isEnabled();
}

std::string slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Drives the panes by sending command ids to a MainWindow and then checks the lists, the disk and
// the recorded prompts, boxes and program starts. Qt Test calls init() and cleanup() around each
// test slot. The options, the profile, the command flags and the working directory belong to the
// process and not to a window, so init() sets them up before a test builds its window.
class PaneCommandsTest : public QObject {
    Q_OBJECT
private:
    // startDir_ is where the process began and stays fixed for the run; dir_ is the temporary
    // directory of the current test.
    std::string startDir_, dir_;
    // One argument vector for each program start, oldest first, so back() is the latest one.
    // init() empties it.
    std::vector<std::vector<std::string>> started_;

    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next command looks. The one-byte default matters to the tests that sort by size.
    void write(const std::string& name, const std::string& bytes = "x") {
        std::ofstream(dir_ + "/" + name) << bytes;
    }

private slots:
    void initTestCase() {
        installCommandHooks();
        platform::StartSockets();
        // Returning true makes the caller believe the program started. The lambda holds this
        // object, so cleanupTestCase() takes it out again.
        platform::setProgramStarterForTests([this](const std::vector<std::string>& argv) {
            started_.push_back(argv);
            return true;
        });
        char buf[4096];
        startDir_ = ::getcwd(buf, sizeof buf);
    }
    void init() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/olisting-pane-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // The local pane shows the process's working directory, so this has to happen before a
        // test constructs its window.
        QVERIFY(::chdir(dir_.c_str()) == 0);
        // The six bytes of "readme" are counted on later, in the directory report and in the size
        // column. The mix of upper and lower case shows that the lists sort without regard to
        // case.
        write("README.TXT", "readme");
        write("noext");
        write("b.c");
        fs::create_directory(dir_ + "/sub");
        programOptions() = ProgramOptions();
        sessionOptions() = SessionOptions();
        currentProfile() = SessionProfile();
        remoteCommandFlags().reset();
        started_.clear();
        setDetailsView(false); // whatever an earlier run left in the settings
    }
    void cleanup() {
        // Leave the directory before removing it; otherwise the process would be left in a working
        // directory that no longer exists.
        QVERIFY(::chdir(startDir_.c_str()) == 0);
        fs::remove_all(dir_);
    }
    void cleanupTestCase() { platform::setProgramStarterForTests({}); }

    // Walks the local pane through listing, refresh, change of directory and making one, first
    // with a selection and then with prompts.
    void localPaneListsAndChangesDirectory() {
        MainWindow w;
        // No refresh was sent: building the window alone fills the pane.
        QCOMPARE(w.pathLabel(Pane::Local)->text().toStdString(), dir_);
        QCOMPARE(listTexts(w.list(cmd::LocalDirList)), (std::vector<std::string>{"..", "sub"}));
        QCOMPARE(listTexts(w.list(cmd::LocalFileList)),
                 (std::vector<std::string>{"b.c", "noext", "README.TXT"}));

        programOptions().longDir = 1;
        // An empty filter is replaced by "*.*" on refresh, both in the stored value and in the
        // edit field. The pattern still lets "noext" through although it has no dot, hence three
        // entries below.
        w.setFilter(Pane::Local, "");
        w.command(cmd::LocalRefresh);
        QCOMPARE(w.filter(Pane::Local), std::string("*.*"));
        QCOMPARE(w.filterEdit(Pane::Local)->text(), QStringLiteral("*.*"));
        const std::vector<std::string> entries = listTexts(w.list(cmd::LocalFileList));
        QCOMPARE(entries.size(), std::size_t(3));
        QVERIFY(entries[2].rfind("README.TXT  \t| ", 0) == 0);
        // Name padded to 12, separator 3, date 6, blank, time 4, blank, size 8: 35 characters in
        // all. "README.TXT" has 10, so two blanks precede the tab.
        QVERIFY(entries[2].size() == 12 + 3 + 6 + 1 + 4 + 1 + 8);
        QVERIFY(w.list(cmd::LocalFileList)->horizontalExtent() > 0);

        // LONGDIR is still on here; select() finds the directory whether or not its entry carries
        // details.
        select(w, cmd::LocalDirList, {"sub"});
        w.command(cmd::LocalChgDir);
        QCOMPARE(w.pathLabel(Pane::Local)->text().toStdString(), dir_ + "/sub");

        // No selection: the prompt, then the change.
        platform::ui::ScriptedPrompts prompts;
        // Answers are queued before the command, because the prompt is answered while the command
        // runs.
        prompts.queueAnswer(dir_);
        w.command(cmd::LocalChgDir);
        QCOMPARE(prompts.requests().size(), std::size_t(1));
        QCOMPARE(prompts.requests()[0].prompt, std::string("Enter local directory name:"));
        QCOMPARE(prompts.requests()[0].helpContext, 180u);
        QCOMPARE(w.pathLabel(Pane::Local)->text().toStdString(), dir_);

        // A bare name is made under the directory the pane has just returned to, so this also
        // checks that the change took effect.
        prompts.queueAnswer(std::string("made"));
        w.command(cmd::LocalMkDir);
        QVERIFY(fs::is_directory(dir_ + "/made"));
        QCOMPARE(prompts.requests()[1].helpContext, 185u);
    }

    // A selection of several files is asked about once; one file keeps its
    // own question; No deletes nothing.
    void localDeleteAsksOnceForTheSelection() {
        // Goes through the answers No, Yes and Cancel, then switches the question off; each step
        // looks at the disk as well as at the boxes.
        MainWindow w;
        platform::ui::ScriptedMessageBoxes boxes;
        select(w, cmd::LocalFileList, {"b.c", "noext"});
        QVERIFY(enabled(w, cmd::LocalDelete));
        // Deleting works on several files, viewing does not, so the same selection turns one
        // button on and the other off.
        QVERIFY(!enabled(w, cmd::LocalView));
        boxes.queueAnswer(platform::ui::IdNo);
        w.command(cmd::LocalDelete);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QCOMPARE(boxes.boxes()[0].caption, std::string("Verify Deletion"));
        QCOMPARE(
            boxes.boxes()[0].text,
            std::string("Are you sure you want to delete these 2 files?\n\n\"b.c\"\n\"noext\""));
        QVERIFY(fs::exists(dir_ + "/b.c"));
        QVERIFY(fs::exists(dir_ + "/noext"));

        boxes.clear();
        select(w, cmd::LocalFileList, {"b.c", "noext"});
        boxes.queueAnswer(platform::ui::IdYes);
        w.command(cmd::LocalDelete);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(!fs::exists(dir_ + "/b.c"));
        QVERIFY(!fs::exists(dir_ + "/noext"));

        boxes.clear();
        select(w, cmd::LocalFileList, {"README.TXT"});
        // Cancel has to count as a refusal just as No does.
        boxes.queueAnswer(platform::ui::IdCancel);
        w.command(cmd::LocalDelete);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QCOMPARE(boxes.boxes()[0].text,
                 std::string("Are you sure you want to delete \"README.TXT\"?"));
        QVERIFY(fs::exists(dir_ + "/README.TXT"));

        // Without the option no box may appear, so no answer is queued. The option stays off for
        // the rest of this test, which is what makes the question about the directory below
        // meaningful.
        programOptions().vrfyDel = 0;
        boxes.clear();
        select(w, cmd::LocalFileList, {"README.TXT"});
        w.command(cmd::LocalDelete);
        QVERIFY(boxes.boxes().empty());
        QVERIFY(!fs::exists(dir_ + "/README.TXT"));

        // Removing a directory always asks.
        select(w, cmd::LocalDirList, {"sub"});
        boxes.queueAnswer(platform::ui::IdYes);
        w.command(cmd::LocalRmDir);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(!fs::exists(dir_ + "/sub"));
    }

    // The keys of the lists: Enter opens the selected directory, Backspace
    // goes to the parent, Delete deletes the selected files after one
    // question, Enter in the file list sends the selection.
    void listKeys() {
        MainWindow w;
        w.show();
        platform::ui::ScriptedMessageBoxes boxes;
        select(w, cmd::LocalDirList, {"sub"});
        QTest::keyClick(w.list(cmd::LocalDirList), Qt::Key_Return);
        QCOMPARE(w.pathLabel(Pane::Local)->text().toStdString(), dir_ + "/sub");
        // Sent to the file list and not to the directory list: going to the parent works from
        // either one.
        QTest::keyClick(w.list(cmd::LocalFileList), Qt::Key_Backspace);
        QCOMPARE(w.pathLabel(Pane::Local)->text().toStdString(), dir_);

        select(w, cmd::LocalFileList, {"b.c", "noext"});
        boxes.queueAnswer(platform::ui::IdYes);
        QTest::keyClick(w.list(cmd::LocalFileList), Qt::Key_Delete);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(!fs::exists(dir_ + "/b.c"));
        QVERIFY(!fs::exists(dir_ + "/noext"));
        // Nothing selected: the Delete button is off, and so is the key.
        QTest::keyClick(w.list(cmd::LocalFileList), Qt::Key_Delete);
        // The boxes were not cleared, so a count that is still 1 means the second key press raised
        // no question.
        QCOMPARE(boxes.boxes().size(), std::size_t(1));

        int sent = 0;
        CommandHooks& h = commandHooks();
        // The hooks are shared by the whole process, so the real one is kept and put back after
        // the count.
        const auto saved = h.sendSelectedFiles;
        h.sendSelectedFiles = [&] { ++sent; };
        select(w, cmd::LocalFileList, {"README.TXT"});
        // Off without a connection, as the "-->" button is.
        QTest::keyClick(w.list(cmd::LocalFileList), Qt::Key_Enter);
        QCOMPARE(sent, 0);
        // Enables the button by hand in place of a connection: the key follows the button's state,
        // not the socket.
        w.button(cmd::Send)->setEnabled(true);
        QTest::keyClick(w.list(cmd::LocalFileList), Qt::Key_Enter);
        // Put back before the last comparison, since a failing QCOMPARE returns at once and the
        // hook would go on holding a reference to the dead counter.
        h.sendSelectedFiles = saved;
        QCOMPARE(sent, 1);
    }

    // Commands that end in a program start are checked through the recorded arguments, the rename
    // through the disk and the list.
    void viewRenameAndDirInfo() {
        MainWindow w;
        select(w, cmd::LocalFileList, {"noext"});
        QVERIFY(enabled(w, cmd::LocalView));
        QVERIFY(enabled(w, cmd::LocalRename));
        w.command(cmd::LocalView);
        // With no viewer set, the desktop's opener shows the file, named as it is.
        QCOMPARE(started_.back(), (std::vector<std::string>{"xdg-open", "noext"}));
        // The setting is split at blanks into program and options, and the file name follows as an
        // argument of its own.
        programOptions().viewer = "less -R";
        w.command(cmd::LocalView);
        QCOMPARE(started_.back(), (std::vector<std::string>{"less", "-R", "noext"}));

        platform::ui::ScriptedPrompts prompts;
        prompts.queueAnswer(std::string("renamed"));
        w.command(cmd::LocalRename);
        QCOMPARE(prompts.requests()[0].prompt, std::string("Enter new name for \"noext\":"));
        QVERIFY(fs::exists(dir_ + "/renamed"));
        // The list follows the rename without a refresh being sent. "renamed" sorts after
        // "README.TXT" because, with case ignored, "n" follows "a" in the third place.
        QCOMPARE(listTexts(w.list(cmd::LocalFileList)),
                 (std::vector<std::string>{"b.c", "README.TXT", "renamed"}));

        w.command(cmd::LocalDirInfo);
        // The report is a file whose path is the last argument of the latest start. It gives names
        // in lower case, so README.TXT is looked for as "readme.txt" with its size of 6.
        const std::string report = slurp(started_.back().back());
        QVERIFY(report.rfind(" Directory of " + dir_ + "\n\n", 0) == 0);
        QVERIFY(report.find("readme.txt                    6 ") != std::string::npos);
        fs::remove(started_.back().back());

        // Remote buttons wait for a connection.
        QVERIFY(!enabled(w, cmd::RemoteChgDir));
        QVERIFY(!enabled(w, cmd::RemoteRefresh));
        QVERIFY(!enabled(w, cmd::Send));
        // The command is sent past its button; an unchanged number of starts shows that without a
        // connection it opens no report.
        const std::size_t before = started_.size();
        w.command(cmd::RemoteDirInfo);
        QCOMPARE(started_.size(), before);
    }

    // The details view: off by default, a menu switch kept in the settings;
    // columns from the file system and from the listing's details, in the
    // locale's form; a header click sorts, a second one the other way round.
    void detailsViewColumnsAndSorting() {
        const auto at = [this](const char* name, std::int64_t when, fs::perms mode) {
            const std::string path = dir_ + "/" + name;
            // Access and modification time get the same whole second. A failing check inside this
            // lambda leaves only the lambda, though the test is still marked as failed.
            const timespec times[2] = {{when, 0}, {when, 0}};
            QVERIFY(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
            fs::permissions(path, mode);
        };
        // Has to come before the times are set, because changing the size would move the
        // modification time to now.
        fs::resize_file(dir_ + "/noext", 3 * 1024 * 1024);
        // The dates put noext first, README.TXT second and b.c last, an order that differs from
        // the one by name, so a sort that does nothing would show.
        at("README.TXT", 1600000000, fs::perms(0644));
        at("noext", 1500000000, fs::perms(0600));
        at("b.c", 1700000000, fs::perms(04755));
        // German writes a decimal comma, which tells text formed by the locale from text with a
        // fixed format.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        MainWindow w;
        refreshLocalDirectory();
        ListBox* files = w.list(cmd::LocalFileList);
        QVERIFY(!files->detailsView()); // the name lists stay as they were
        QCOMPARE(listTexts(files), (std::vector<std::string>{"b.c", "noext", "README.TXT"}));

        w.command(cmd::DetailsView);
        // The fallback is 0, so a 1 can only come from the stored setting. The check after
        // switching off uses a fallback of 1 for the same reason.
        QCOMPARE(readConfigInt("DETAILS", 0), 1);
        for (int id : cmd::kListIds) {
            QVERIFY(w.list(id)->detailsView());
            QVERIFY(!w.list(id)->header()->isHidden());
        }
        QCOMPARE(listTexts(files), (std::vector<std::string>{"b.c", "noext", "README.TXT"}));
        // Columns are 0 name, 1 size, 2 date and 3 permissions. The fixed row numbers below hold
        // only while the list is still in name order.
        const auto column = [files](int row, int col) {
            const ListBoxColumns* c = files->listModel()->columns(row);
            const QString cells[] = {c->name, c->sizeText(), c->dateText(), c->permissions};
            return cells[col];
        };
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(column(1, 1), QStringLiteral("3,00 MiB"));
        QCOMPARE(column(2, 1), german.formattedDataSize(6));
        QCOMPARE(column(0, 2),
                 german.toString(QDateTime::fromSecsSinceEpoch(1700000000), QLocale::ShortFormat));
        QCOMPARE(column(2, 3), QStringLiteral("rw-r--r--"));
        // Mode 04755 has the set-user-ID bit, which turns the owner's "x" into "s".
        QCOMPARE(column(0, 3), QStringLiteral("rwsr-xr-x"));

        // By date, then the other way round; the names go along with their rows.
        QHeaderView* header = files->header();
        // The event goes to the header's viewport, so the point is in viewport coordinates, 5
        // pixels inside the section's left edge.
        const auto click = [header](int section) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
        };
        click(2);
        QCOMPARE(listTexts(files), (std::vector<std::string>{"noext", "README.TXT", "b.c"}));
        click(2);
        QCOMPARE(listTexts(files), (std::vector<std::string>{"b.c", "README.TXT", "noext"}));
        // A click on another column starts in ascending order again: 1 byte, 6 bytes, 3 MiB. This
        // happens to equal the order just before it, so the sort column is checked as well.
        click(1);
        QCOMPARE(listTexts(files), (std::vector<std::string>{"b.c", "README.TXT", "noext"}));
        QCOMPARE(files->sortColumn(), 1);
        // A refresh keeps the order chosen.
        write("a.txt", "four");
        w.command(cmd::LocalRefresh);
        // The new file has 4 bytes and so lands between b.c with 1 and README.TXT with 6, not at
        // the end and not by name.
        QCOMPARE(listTexts(files),
                 (std::vector<std::string>{"b.c", "a.txt", "README.TXT", "noext"}));

        // The remote pane from the listing's details: ".." stays first, a
        // link shows its target, a numeric mode its letters, a time given
        // without a zone as it was given.
        RemoteLists& l = remoteLists();
        // The shared lists are filled by hand, so this part needs no server. Names and details
        // belong together by index, so both have to be given in the same order.
        l.directory = "/pub";
        l.directories = {"..", "sub", "latest"};
        ListingEntry up, sub, latest, older, newer;
        up.name = "..";
        sub.name = "sub";
        sub.modified = 1600000000;
        latest.name = "latest";
        latest.kind = ListingEntry::Kind::Link;
        latest.linkTarget = "releases/1.2";
        l.directoryDetails = {up, sub, latest};
        older.name = "older.txt";
        older.size = 5;
        older.modified = 1262304000; // 2010-01-01 00:00
        older.modifiedIsLocal = true;
        older.permissions = "0640";
        newer.name = "newer.txt";
        // 1536 bytes are 1.5 times 1024, shown as "1,50 KiB".
        newer.size = 1536;
        newer.modified = 1704067200;
        l.files = {"older.txt", "newer.txt"};
        l.fileDetails = {older, newer};
        showRemoteListsIn(w);
        ListBox* rdirs = w.list(cmd::RemoteDirList);
        ListBox* rfiles = w.list(cmd::RemoteFileList);
        QCOMPARE(rdirs->listModel()->columns(1)->name, QStringLiteral("latest -> releases/1.2"));
        QCOMPARE(rfiles->listModel()->columns(0)->permissions, QStringLiteral("rw-r-----"));
        QCOMPARE(rfiles->listModel()->columns(0)->dateText(),
                 german.toString(QDateTime(QDate(2010, 1, 1), QTime(0, 0)), QLocale::ShortFormat));
        QCOMPARE(rfiles->listModel()->columns(1)->sizeText(), QStringLiteral("1,50 KiB"));
        rdirs->sortByColumn(0, Qt::DescendingOrder);
        // Descending by name puts "sub" before "latest", with ".." held at the top. The entry
        // itself is still "latest": the link target appears only in the name column.
        QCOMPARE(listTexts(rdirs), (std::vector<std::string>{"..", "sub", "latest"}));

        // Off again: the plain lists, and the setting says so.
        w.command(cmd::DetailsView);
        QCOMPARE(readConfigInt("DETAILS", 1), 0);
        QVERIFY(!files->detailsView());
        QCOMPARE(listTexts(files),
                 (std::vector<std::string>{"a.txt", "b.c", "noext", "README.TXT"}));
        // The header exists only while the details view is on, so code that uses it has to look at
        // the mode first.
        QVERIFY(!files->header());
        // init() resets neither the default locale nor the remote lists, so the test puts both
        // back itself.
        QLocale::setDefault(QLocale::c());
        remoteLists() = RemoteLists();
    }

    // A server that speaks UTF-8: its names show as such, one that is not
    // UTF-8 with a replacement character, and each goes back as its bytes
    // (the sorted directory list keeps them with their entries).
    void remotePaneOfAUtf8Server() {
        peers::PyftpdlibServer server;
        if (!server.start()) {
            // A server that is installed but does not start is a failure; one that is not
            // installed only skips the test.
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        // A lone 0xE9 byte is not valid UTF-8 and shows as U+FFFD, while 0xC3 0xA9 is a proper
        // "é". The original byte cannot be regained from the replacement character.
        const std::string latin1 = "caf\xe9.txt", utf8 = "\xc3\xa9t\xc3\xa9.txt";
        std::ofstream(server.home() + "/" + latin1) << "latin";
        std::ofstream(server.home() + "/" + utf8) << "utf8";
        fs::create_directory(server.home() + "/z\xff dir");
        fs::create_directory(server.home() + "/a dir");
        MainWindow w;
        currentProfile().host = "127.0.0.1";
        currentProfile().port = server.port();
        currentProfile().userId = server.userName();
        currentProfile().password = server.userPassword();
        currentProfile().passiveMode = true;
        currentProfile().timeout = 30;
        // The logon returns the control socket, or -1 when it failed; the window's log then serves
        // as the failure message, so the window has to exist first.
        browsingConnection().setControlSocket(doLogon(browsingConnection(), currentProfile()));
        QVERIFY2(browsingConnection().ctrlSocket() != -1, logText(w).c_str());
        // The cache outlives a single test, so it is emptied to have the listing come from this
        // server.
        listingCache().clear();
        listRemoteDirectory(browsingConnection());
        ListBox* dirs = w.list(cmd::RemoteDirList);
        ListBox* files = w.list(cmd::RemoteFileList);
        QCOMPARE(dirs->items(), (std::vector<QString>{"..", "a dir", u"z\uFFFD dir"_qs}));
        // The text shows a replacement character, but the entry still holds 0xFF, and that is what
        // goes back to the server. It was created first and is listed last, so the bytes have to
        // move along with the sort.
        QCOMPARE(dirs->entryBytes(2), std::string("z\xff dir"));
        std::vector<QString> shown = files->items();
        // Sorted here so that the check does not depend on the order in which the server sends the
        // files.
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (std::vector<QString>{u"caf\uFFFD.txt"_qs, u"\u00e9t\u00e9.txt"_qs}));

        // Both downloads under their own names; the local pane shows them.
        select(w, cmd::RemoteFileList, {latin1, utf8});
        // select() ignores names it cannot find, so the count proves that both were matched by
        // their bytes.
        QCOMPARE(files->selCount(), 2);
        w.command(cmd::Receive);
        QCOMPARE(slurp(dir_ + "/" + latin1), std::string("latin"));
        QCOMPARE(slurp(dir_ + "/" + utf8), std::string("utf8"));
        QVERIFY(w.list(cmd::LocalFileList)->findStringExact(-1, u"\u00e9t\u00e9.txt"_qs) >= 0);

        browsingConnection().closeControlSocket();
        browsingConnection().setState(SessionState::Connected, false);
        // Listing without a connection empties the remote pane, so no names of this server are
        // left in the shared lists.
        listRemoteDirectory(browsingConnection());
        listingCache().clear();
    }

    void remotePaneAgainstVsftpd() {
        peers::VsftpdServer server;
        if (!server.start()) {
            if (server.available()) {
                QFAIL(server.skipReason().c_str());
            }
            QSKIP(server.skipReason().c_str());
        }
        // Placed before the logon so that the first listing of /pub has them. The blank in the
        // name checks that it travels whole through listing, download and viewer.
        std::ofstream(server.anonRoot() + "/pub/my notes.txt") << "remote notes\n";
        std::ofstream(server.anonRoot() + "/pub/tool.exe") << "MZ";
        MainWindow w;
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedPrompts prompts;
        currentProfile().host = "127.0.0.1";
        currentProfile().port = static_cast<std::int16_t>(server.port());
        currentProfile().userId = "anonymous";
        currentProfile().password = "tester@example.org";
        currentProfile().passiveMode = true;
        currentProfile().timeout = 30;
        browsingConnection().setControlSocket(doLogon(browsingConnection(), currentProfile()));
        QVERIFY2(browsingConnection().ctrlSocket() != -1, logText(w).c_str());
        // The connection state is set by hand after the logon; the buttons are then worked out
        // from it by updateButtons().
        browsingConnection().setState(SessionState::Connected, true);
        listingCache().clear();
        listRemoteDirectory(browsingConnection());
        updateButtons();
        QCOMPARE(w.pathLabel(Pane::Remote)->text().toStdString(), std::string("/"));
        QCOMPARE(listTexts(w.list(cmd::RemoteDirList)),
                 (std::vector<std::string>{"..", "pub", "upload"}));
        QVERIFY(enabled(w, cmd::RemoteChgDir));
        QVERIFY(enabled(w, cmd::RemoteMkDir)); // vsftpd's HELP names MKD

        // A server without RMD keeps RmDir off whatever is selected.
        remoteCommandFlags().rmdirAllowed = 0;
        // Selecting again is what makes the window look at the changed flag; setting the flag
        // alone does not touch the button.
        select(w, cmd::RemoteDirList, {"pub"});
        QVERIFY(!enabled(w, cmd::RemoteRmDir));
        remoteCommandFlags().rmdirAllowed = 1;
        select(w, cmd::RemoteDirList, {"pub"});
        QVERIFY(enabled(w, cmd::RemoteRmDir));
        w.command(cmd::RemoteChgDir);
        QCOMPARE(w.pathLabel(Pane::Remote)->text().toStdString(), std::string("/pub"));
        QCOMPARE(listTexts(w.list(cmd::RemoteFileList)),
                 (std::vector<std::string>{"my notes.txt", "tool.exe"}));

        // View: fetched into the view file, then the viewer.
        select(w, cmd::RemoteFileList, {"my notes.txt"});
        QVERIFY(enabled(w, cmd::RemoteView));
        w.command(cmd::RemoteView);
        QCOMPARE(started_.back(), (std::vector<std::string>{"xdg-open", viewTempFile()}));
        QCOMPARE(slurp(viewTempFile()), std::string("remote notes\n"));

        // Exec of a program asks first, naming file and host; No runs nothing.
        select(w, cmd::RemoteFileList, {"tool.exe"});
        // Counted beforehand, because the viewer started above is already recorded; an equal count
        // after the No means nothing ran.
        const std::size_t before = started_.size();
        boxes.queueAnswer(IDNO);
        w.command(cmd::RemoteExec);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(boxes.boxes()[0].text.find("\"tool.exe\" was received from 127.0.0.1") !=
                std::string::npos);
        QCOMPARE(boxes.boxes()[0].options.defaultButton, 1);
        QCOMPARE(started_.size(), before);

        // The prompt of a ChgDir without selection offers the visited directories.
        w.list(cmd::RemoteDirList)->setSel(false, -1);
        prompts.queueAnswer(std::string("/upload"));
        w.command(cmd::RemoteChgDir);
        // The choices are the directories visited so far, in that order, and the field starts with
        // the current one, "/pub".
        QCOMPARE(prompts.requests().back().choices, (std::vector<std::string>{"/", "/pub"}));
        QCOMPARE(prompts.requests().back().initial, std::string("/pub"));
        QCOMPARE(w.pathLabel(Pane::Remote)->text().toStdString(), std::string("/upload"));

        // MkDir with DOUPDATE lists again; without, the lists stay.
        prompts.queueAnswer(std::string("new dir"));
        w.command(cmd::RemoteMkDir);
        QVERIFY(fs::is_directory(server.uploadDir() + "/new dir"));
        QCOMPARE(listTexts(w.list(cmd::RemoteDirList)),
                 (std::vector<std::string>{"..", "new dir"}));
        // With the option off the directory is made on the server but the pane goes on showing the
        // old listing until a refresh is sent.
        sessionOptions().doUpdate = 0;
        prompts.queueAnswer(std::string("second"));
        w.command(cmd::RemoteMkDir);
        QVERIFY(fs::is_directory(server.uploadDir() + "/second"));
        QCOMPARE(listTexts(w.list(cmd::RemoteDirList)),
                 (std::vector<std::string>{"..", "new dir"}));
        w.command(cmd::RemoteRefresh);
        QCOMPARE(listTexts(w.list(cmd::RemoteDirList)),
                 (std::vector<std::string>{"..", "new dir", "second"}));
        // Switched on again because the removal, rename and delete below expect the lists to
        // follow without a refresh.
        sessionOptions().doUpdate = 1;

        // RmDir of a selection confirms.
        select(w, cmd::RemoteDirList, {"second"});
        boxes.queueAnswer(platform::ui::IdYes);
        w.command(cmd::RemoteRmDir);
        QVERIFY(!fs::exists(server.uploadDir() + "/second"));
        QCOMPARE(listTexts(w.list(cmd::RemoteDirList)),
                 (std::vector<std::string>{"..", "new dir"}));

        // Rename and delete of remote files.
        std::ofstream(server.uploadDir() + "/a file.txt") << "a";
        // The file was put straight into the server's directory, past the client, so the pane
        // knows of it only after a refresh.
        w.command(cmd::RemoteRefresh);
        select(w, cmd::RemoteFileList, {"a file.txt"});
        QVERIFY(enabled(w, cmd::RemoteRename));
        prompts.queueAnswer(std::string("b file.txt"));
        w.command(cmd::RemoteRename);
        QVERIFY(fs::exists(server.uploadDir() + "/b file.txt"));
        QCOMPARE(listTexts(w.list(cmd::RemoteFileList)), (std::vector<std::string>{"b file.txt"}));
        select(w, cmd::RemoteFileList, {"b file.txt"});
        boxes.queueAnswer(platform::ui::IdYes);
        w.command(cmd::RemoteDelete);
        // Checked on the server's disk as well as in the list, since the list alone could change
        // without the command having worked.
        QVERIFY(!fs::exists(server.uploadDir() + "/b file.txt"));
        QVERIFY(listTexts(w.list(cmd::RemoteFileList)).empty());

        browsingConnection().closeControlSocket();
        browsingConnection().setState(SessionState::Connected, false);
        // With the socket closed and the state off, listing clears the pane, which the next check
        // confirms.
        listRemoteDirectory(browsingConnection());
        QVERIFY(listTexts(w.list(cmd::RemoteDirList)).empty());
        listingCache().clear();
    }
};

QTEST_MAIN(PaneCommandsTest)
#include "PaneCommandsTest.moc"
