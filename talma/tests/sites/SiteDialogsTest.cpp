/*
 * Drives the site list, address, directories, function-key and protocol dialogs through their
 * numeric control ids, then compares what they show with what reaches the caller's objects and the
 * files under the settings home. Button 1 accepts and button 2 cancels throughout. Tests usually
 * fill the site list or the settings file first, build a dialog on top, click, and read the files
 * back. They share the settings home, which is emptied before each test function, so files must be
 * written after that and before the dialog that should see them. Dialogs run modally need their
 * clicks queued before the blocking call.
 */
#include "testfs/TestMounts.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/MessageBox.h"
#include "sites/AddressDialog.h"
#include "sites/DirectoriesDialog.h"
#include "sites/FunctionKeyDialog.h"
#include "sites/ProtocolDialog.h"
#include "sites/SiteListDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <optional>

using platform::ui::control;

namespace talma {

namespace {

// Returns the entries in the order shown, which may differ from the order in the file. Id 500 is
// the list box of the site list and protocol dialogs; in the address dialog the same number is a
// combo box, so this helper does not fit there.
QStringList boxNames(const QDialog& dialog) {
    QStringList out;
    auto* box = control<QListWidget>(&dialog, 500);
    for (int i = 0; i < box->count(); ++i) {
        out << box->item(i)->text();
    }
    return out;
}

void selectName(QDialog& dialog, const QString& name) {
    auto* box = control<QListWidget>(&dialog, 500);
    const auto found = box->findItems(name, Qt::MatchExactly);
    // A failed QVERIFY records the failure and returns from this helper, which is why helpers that
    // use it return void. The check comes before front(), which needs a non-empty list.
    QVERIFY(!found.isEmpty());
    box->setCurrentItem(found.front());
}

// Clicks through the button itself, so no window has to be visible. The lookup is by
// QAbstractButton, which lets one helper serve push buttons, radio buttons and check boxes.
void click(QDialog& dialog, int id) {
    auto* button = control<QAbstractButton>(&dialog, id);
    QVERIFY2(button, qPrintable(QString::number(id)));
    button->click();
}

// Loads the list afresh, so it shows what was really written and not what a dialog holds in
// memory. Names come in file order: after Work is saved as Home the file gives Work, Home while
// the box shows Home, Work.
std::vector<std::string> fileNames(bool shared) {
    std::vector<std::string> out;
    const SiteList list = LoadSiteList(shared);
    for (const auto& s : list.Items()) {
        out.push_back(s.Name());
    }
    return out;
}

// Clicks a button of the dialog that is about to open modally.
void clickInNextModal(int id) {
    // The zero timer fires only once an event loop runs, and that is the loop of the modal dialog
    // opened next. Call this before the blocking call; afterwards would be too late, as nothing
    // would close the dialog. With no modal dialog active the timer does nothing.
    QTimer::singleShot(0, [id] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            click(*modal, id);
        }
    });
}

} // namespace

// The private slots are the test functions, which QtTest finds through the meta-object. A slot
// whose name ends in _data supplies the rows for the slot of the same name without that ending.
class SiteDialogsTest : public QObject {
    Q_OBJECT
    std::string home;

private slots:
    // QtTest calls this before each test function and again before each data row, so no site list
    // or setting carries over. The home path is kept in the member because several tests build
    // file names from it.
    void init() {
        home = platform::settingsHome("talma");
        for (const auto& e : std::filesystem::directory_iterator(home)) {
            std::filesystem::remove_all(e.path());
        }
    }

    // The port alone decides how a telnet site is shown: 23 checks the standard-port radio 400 and
    // leaves field 230 empty, while 2323 checks radio 410 and appears in the field.
    void addressDialogShowsTelnetOrCustomPort() {
        SiteRecord telnet("a", "host.example", 23);
        AddressDialog d1(&telnet);
        QCOMPARE(d1.windowTitle(), QString("Address"));
        QCOMPARE(control<QLineEdit>(&d1, 200)->text(), QString("a"));
        QCOMPARE(control<QLineEdit>(&d1, 210)->text(), QString("host.example"));
        QVERIFY(control<QRadioButton>(&d1, 400)->isChecked());
        QVERIFY(!control<QRadioButton>(&d1, 410)->isChecked());
        QCOMPARE(control<QLineEdit>(&d1, 230)->text(), QString());

        SiteRecord custom("b", "h", 2323);
        AddressDialog d2(&custom);
        QVERIFY(control<QRadioButton>(&d2, 410)->isChecked());
        QCOMPARE(control<QLineEdit>(&d2, 230)->text(), QString("2323"));
        QCOMPARE(control<QLineEdit>(&d2, 200)->maxLength(), 50);
        QCOMPARE(control<QLineEdit>(&d2, 210)->maxLength(), 50);
        QCOMPARE(control<QLineEdit>(&d2, 230)->maxLength(), 200);
    }

    void addressDialogOkTakesPortFromServiceOrDigits_data() {
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        // The radio wins over the text: 8080 stands in the field, but with the standard port
        // chosen the result is 23.
        QTest::newRow("telnet radio") << true << "8080" << 23;
        QTest::newRow("service name") << false << "telnet" << 23;
        QTest::newRow("mail service") << false << "smtp" << 25;
        // Leading digits count and the rest is dropped, so 8080x gives 8080. Text that starts with
        // a non-digit and is no service name gives 0, as in the next row, and so does an empty
        // field.
        QTest::newRow("digits then junk") << false << "8080x" << 8080;
        QTest::newRow("no digits") << false << "x80" << 0;
        QTest::newRow("empty") << false << "" << 0;
    }
    void addressDialogOkTakesPortFromServiceOrDigits() {
        QFETCH(bool, telnet);
        QFETCH(QString, text);
        QFETCH(int, port);
        // The starting port 2323 matches none of the expected results, so a row cannot pass just
        // because Ok left the port alone.
        SiteRecord site("old", "old", 2323);
        AddressDialog d(&site);
        control<QLineEdit>(&d, 200)->setText("New name");
        control<QLineEdit>(&d, 210)->setText("new.host");
        control<QRadioButton>(&d, telnet ? 400 : 410)->setChecked(true);
        control<QLineEdit>(&d, 230)->setText(text);
        click(d, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(site.Name(), std::string("New name"));
        QCOMPARE(site.Address(), std::string("new.host"));
        QCOMPARE(site.Port(), port);
    }

    // One site goes through telnet, SSH and back, with a new dialog for each step, so each dialog
    // also checks that the stored record is shown correctly.
    void addressDialogChoosesTheProtocolAndItsPort() {
        SiteRecord site("s", "h", 23);
        AddressDialog d(&site);
        QVERIFY(control<QRadioButton>(&d, 420)->isChecked());
        QVERIFY(!control<QLineEdit>(&d, 440)->isEnabled());
        QCOMPARE(control<QRadioButton>(&d, 400)->text(), QString("&Telnet"));
        // Choosing SSH enables the user field. The port radio stays on standard, and what standard
        // means follows the protocol: the stored port goes from 23 to 22.
        control<QRadioButton>(&d, 430)->setChecked(true);
        QVERIFY(control<QLineEdit>(&d, 440)->isEnabled());
        control<QLineEdit>(&d, 440)->setText("me");
        click(d, 1);
        QCOMPARE(site.Protocol(), SiteProtocol::Ssh);
        QCOMPARE(site.User(), std::string("me"));
        QCOMPARE(site.Port(), 22);

        // Port 22 of an SSH site is its standard port; 23 is a custom one.
        AddressDialog again(&site);
        QVERIFY(control<QRadioButton>(&again, 430)->isChecked());
        QVERIFY(control<QRadioButton>(&again, 400)->isChecked());
        QCOMPARE(control<QLineEdit>(&again, 440)->text(), QString("me"));
        control<QRadioButton>(&again, 410)->setChecked(true);
        // The service name is resolved to 23, which is not the standard port of SSH, so the next
        // dialog opens with the custom radio 410 checked.
        control<QLineEdit>(&again, 230)->setText("telnet");
        click(again, 1);
        QCOMPARE(site.Port(), 23);
        AddressDialog custom(&site);
        QVERIFY(control<QRadioButton>(&custom, 410)->isChecked());
        control<QRadioButton>(&custom, 420)->setChecked(true);
        click(custom, 1);
        QCOMPARE(site.Protocol(), SiteProtocol::Telnet);
        // The user name belongs to SSH only: saving the site as telnet clears the "me" stored
        // earlier.
        QCOMPARE(site.User(), std::string());
    }

    void addressDialogKeysAreUniqueAndATypedPortStays() {
        SiteRecord site = NewUserSite();
        AddressDialog d(&site);
        // Every Alt key of the dialog reaches one control, for either protocol.
        for (const int protocol : {420, 430}) {
            control<QRadioButton>(&d, protocol)->setChecked(true);
            QStringList keys;
            QStringList texts;
            // findChildren also returns disabled and hidden widgets, so their keys must be unique
            // too. Buttons, labels and group boxes are read here; other widgets leave the text
            // empty and are passed over.
            for (QWidget* w : d.findChildren<QWidget*>()) {
                QString text;
                if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                    text = b->text();
                } else if (auto* l = qobject_cast<QLabel*>(w)) {
                    text = l->text();
                } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                    text = g->title();
                }
                // The letter after the first ampersand is the key, in lower case so that T and t
                // collide: "&Telnet" gives t. The size check skips a text that ends in an
                // ampersand.
                const int at = text.indexOf('&');
                if (at >= 0 && at + 1 < text.size()) {
                    const QString key = text.mid(at + 1, 1).toLower();
                    const int same = keys.indexOf(key);
                    // keys and texts grow together, so the index of a repeated key also finds the
                    // text that used it first, and the failure message can name both.
                    QVERIFY2(same < 0, qPrintable(text + " and " + texts.value(same)));
                    keys << key;
                    texts << text;
                }
            }
        }
        // A port typed first, then SSH chosen: the typed port is kept.
        control<QRadioButton>(&d, 420)->setChecked(true);
        QVERIFY(control<QRadioButton>(&d, 400)->isChecked());
        // Real key presses matter here, since setText does not emit textEdited. Radio 400 is still
        // checked when 2222 is typed, yet 2222 is stored; the "telnet radio" row above fills the
        // field with setText and gets the standard port.
        QTest::keyClicks(control<QLineEdit>(&d, 230), "2222");
        control<QRadioButton>(&d, 430)->setChecked(true);
        click(d, 1);
        QCOMPARE(site.Protocol(), SiteProtocol::Ssh);
        QCOMPARE(site.Port(), 2222);
    }

    void addressDialogKeepsAnSshSitesForwards() {
        SiteRecord site = NewUserSite();
        AddressDialog d(&site);
        QVERIFY(!control<QCheckBox>(&d, 520)->isEnabled()); // telnet: nothing to forward
        control<QRadioButton>(&d, 430)->setChecked(true);
        QVERIFY(control<QCheckBox>(&d, 520)->isEnabled());
        QVERIFY(!control<QCheckBox>(&d, 520)->isChecked()); // the agent stays home by default
        control<QCheckBox>(&d, 520)->setChecked(true);
        // The two forwards are separated by two spaces here and come back with one, so the stored
        // text is normalised and not a plain copy of the field.
        control<QLineEdit>(&d, 530)->setText("8080:localhost:80  *:9000:db:5432");
        control<QLineEdit>(&d, 540)->setText("nonsense");
        // Records the message boxes, so the click on Ok returns and the text can be examined. The
        // count keeps growing across clicks: 1 after the bad forward, 2 after the bad jump list.
        platform::ui::ScriptedMessageBoxes boxes;
        click(d, 1);
        QCOMPARE(d.result(), 0); // still open: the remote forward is no forward
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY(boxes.boxes().front().text.find("\"nonsense\" is not a forward") !=
                std::string::npos);
        control<QLineEdit>(&d, 540)->setText("2222:127.0.0.1:22");
        // The empty entry between the two commas makes the whole list invalid. The remote forward
        // was corrected just before, so this second box can only come from the jump hosts.
        control<QLineEdit>(&d, 550)->setText("me@gate:2200,,x");
        click(d, 1);
        QCOMPARE(d.result(), 0); // no jump host list either
        QCOMPARE(boxes.boxes().size(), std::size_t(2));
        control<QLineEdit>(&d, 550)->setText("me@gate:2200,inner");
        // The trailing x does not count: 30x is stored as 30 seconds.
        QTest::keyClicks(control<QLineEdit>(&d, 560), "30x");
        click(d, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(site.JumpHosts(), std::string("me@gate:2200,inner"));
        QCOMPARE(site.KeepAliveSeconds(), 30);
        QVERIFY(site.AgentForwarding());
        QCOMPARE(site.LocalForwards(), std::string("8080:localhost:80 *:9000:db:5432"));
        QCOMPARE(site.RemoteForwards(), std::string("2222:127.0.0.1:22"));
        // A new dialog on the same record shows that the values were stored in it and are not just
        // left in the old controls.
        AddressDialog again(&site);
        QVERIFY(control<QCheckBox>(&again, 520)->isChecked());
        QCOMPARE(control<QLineEdit>(&again, 540)->text(), QString("2222:127.0.0.1:22"));
    }

    void addressDialogMakesASerialSite() {
        SiteRecord site = NewUserSite();
        AddressDialog d(&site);
        // A serial line has no TCP port, so the port radios are disabled and the line settings
        // become available. The address field then holds the device path.
        control<QRadioButton>(&d, 435)->setChecked(true);
        QVERIFY(!control<QRadioButton>(&d, 400)->isEnabled());
        QVERIFY(control<QComboBox>(&d, 470)->isEnabled());
        control<QLineEdit>(&d, 210)->setText("/dev/ttyUSB0");
        // Picks an entry by its visible text, so the test does not depend on the order of the
        // entries. findText gives -1 for a missing text, which is reported here before it could
        // clear the selection.
        auto choose = [&](int id, const QString& text) {
            auto* box = control<QComboBox>(&d, id);
            const int at = box->findText(text);
            QVERIFY2(at >= 0, qPrintable(text));
            box->setCurrentIndex(at);
        };
        choose(470, "115200");
        choose(480, "7");
        choose(490, "Even");
        choose(500, "2");
        choose(510, "RTS/CTS");
        click(d, 1);
        QCOMPARE(site.Protocol(), SiteProtocol::Serial);
        QCOMPARE(site.Address(), std::string("/dev/ttyUSB0"));
        QCOMPARE(site.Serial().speed, 115200);
        QCOMPARE(site.Serial().dataBits, 7);
        QVERIFY(site.Serial().parity == platform::SerialSettings::Parity::Even);
        QCOMPARE(site.Serial().stopBits, 2);
        QVERIFY(site.Serial().flow == platform::SerialSettings::Flow::RtsCts);

        AddressDialog again(&site);
        QVERIFY(control<QRadioButton>(&again, 435)->isChecked());
        QCOMPARE(control<QComboBox>(&again, 470)->currentText(), QString("115200"));
        QCOMPARE(control<QComboBox>(&again, 510)->currentText(), QString("RTS/CTS"));
    }

    void addressDialogOffersTheSitesModuleAndCharacterSet() {
        // Pairs of a display name and a module file name. The box joins them as "VT100
        // (vt100.so)", but the site stores only the file name.
        const std::vector<EmulationChoice> modules{{"VT100", "vt100.so"}, {"XTERM", "xterm.so"}};
        SiteRecord plain("p", "h", 23);
        AddressDialog d(&plain, nullptr, modules);
        auto* module = control<QComboBox>(&d, 450);
        auto* set = control<QComboBox>(&d, 460);
        QStringList texts;
        for (int i = 0; i < module->count(); ++i) {
            texts << module->itemText(i);
        }
        QCOMPARE(texts, QStringList({"(default)", "VT100 (vt100.so)", "XTERM (xterm.so)"}));
        texts.clear();
        for (int i = 0; i < set->count(); ++i) {
            texts << set->itemText(i);
        }
        QCOMPARE(texts, QStringList({"(default)", "UTF-8", "CP437", "Latin-1"}));
        QCOMPARE(module->currentIndex(), 0);
        QCOMPARE(set->currentIndex(), 0);
        // Entry 0 is the default in both boxes, so index 2 is the second module, xterm.so, and
        // index 1 is UTF-8.
        module->setCurrentIndex(2);
        set->setCurrentIndex(1);
        click(d, 1);
        QCOMPARE(plain.Emulation(), std::string("xterm.so"));
        QCOMPARE(plain.CharacterSet(), SiteCharacterSet::Utf8);

        // Shown as stored; a module no longer in the directory stays chosen.
        AddressDialog again(&plain, nullptr, modules);
        QCOMPARE(control<QComboBox>(&again, 450)->currentText(), QString("XTERM (xterm.so)"));
        QCOMPARE(control<QComboBox>(&again, 460)->currentText(), QString("UTF-8"));
        plain.SetEmulation("gone.so");
        plain.SetCharacterSet(SiteCharacterSet::Cp437);
        // The list offers no gone.so, so the box shows the bare file name without a display name.
        // Ok without touching the box must write it back; falling to the default entry would
        // silently lose the choice.
        AddressDialog gone(&plain, nullptr, modules);
        QCOMPARE(control<QComboBox>(&gone, 450)->currentText(), QString("gone.so"));
        click(gone, 1);
        QCOMPARE(plain.Emulation(), std::string("gone.so"));
        QCOMPARE(plain.CharacterSet(), SiteCharacterSet::Cp437);
        AddressDialog back(&plain, nullptr, modules);
        // The default entry is stored as an empty module name and SiteCharacterSet::Default, which
        // clears the earlier choices.
        control<QComboBox>(&back, 450)->setCurrentIndex(0);
        control<QComboBox>(&back, 460)->setCurrentIndex(0);
        click(back, 1);
        QCOMPARE(plain.Emulation(), std::string());
        QCOMPARE(plain.CharacterSet(), SiteCharacterSet::Default);
    }

    void aNewSiteStartsWithTheCharacterSetOfTheOptions() {
        std::vector<SiteCharacterSet> sets;
        // Each call builds a new dialog and presses New. The editor notes the character set it was
        // offered and returns false, so no site is stored and the second run starts from the same
        // empty list.
        auto newSite = [&] {
            SiteRecord target;
            SiteListDialog d(target);
            d.SetSiteEditor([&](QWidget*, SiteRecord& s) {
                sets.push_back(s.CharacterSet());
                return false;
            });
            click(d, 310);
        };
        newSite();
        // Written between the two runs: the first has no setting and gets Default, the second gets
        // Cp437.
        platform::ProfileFile(TalmaIniPath())
            .writeString("Terminal", "NewSiteCharacterSet", "cp437");
        newSite();
        QCOMPARE(sets, (std::vector<SiteCharacterSet>{SiteCharacterSet::Default,
                                                      SiteCharacterSet::Cp437}));
    }

    void addressDialogCancelChangesNothing() {
        SiteRecord site("keep", "keep.host", 2323);
        // A full copy, so the comparison after Cancel covers all that the record's equality looks
        // at, not just the two controls changed below.
        const SiteRecord before = site;
        AddressDialog d(&site);
        control<QLineEdit>(&d, 200)->setText("changed");
        // With Ok this would turn port 2323 into 23, so Cancel has both a name and a port change
        // to discard.
        control<QRadioButton>(&d, 400)->setChecked(true);
        click(d, 2);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(site == before);

        AddressDialog none(nullptr); // no site: Ok stores nothing
        click(none, 1);
        QCOMPARE(none.result(), int(QDialog::Accepted));
    }

    void siteListShowsSortedNamesAndChoosesByDoubleClick() {
        SiteList list;
        for (const char* n : {"zeta", "Alpha", "mike", "bravo"}) {
            list.Insert(SiteRecord(n, std::string(n) + ".host", 23));
        }
        // Index 2 is mike, both in the order of insertion and in the sorted order. Its own port
        // makes sure that the whole record is handed over, not just name and address.
        list.At(2).SetPort(2323);
        SaveSiteList(false, list);

        SiteRecord target("current", "current.host", 23);
        QString caption;
        SiteListDialog d(target);
        d.SetCaptionSetter([&](const QString& c) { caption = c; });
        QCOMPARE(d.windowTitle(), QString("Open  configuaration"));
        QVERIFY(control<QRadioButton>(&d, 360)->isChecked());
        QCOMPARE(boxNames(d), QStringList({"Alpha", "bravo", "mike", "zeta"}));

        auto* box = control<QListWidget>(&d, 500);
        auto* mike = box->findItems("mike", Qt::MatchExactly).front();
        box->setCurrentItem(mike);
        // The signal is emitted directly, so the dialog need not be shown and no mouse position
        // has to be worked out.
        emit box->itemDoubleClicked(mike);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(caption, QString("Terminal - mike"));
        QCOMPARE(target.Address(), std::string("mike.host"));
        QCOMPARE(target.Port(), 2323);
    }

    void siteListOkWithoutSelectionKeepsTheTarget() {
        // The lambda is called on the spot to build a one-entry list, so there is something to
        // select and the result cannot come from an empty box.
        SaveSiteList(false, [] {
            SiteList l;
            l.Insert(SiteRecord("one", "h", 23));
            return l;
        }());
        SiteRecord target("current", "current.host", 99);
        const SiteRecord before = target;
        bool captionSet = false;
        SiteListDialog d(target);
        d.SetCaptionSetter([&](const QString&) { captionSet = true; });
        // The dialog opens with an entry selected, so the selection has to be removed to reach the
        // case under test.
        control<QListWidget>(&d, 500)->clearSelection();
        click(d, 302); // Delete and Edit without a selection do nothing
        click(d, 320);
        QCOMPARE(fileNames(false), std::vector<std::string>{"one"});
        click(d, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Ok still accepts the dialog, but with nothing chosen neither the caption setter nor the
        // target is touched.
        QVERIFY(!captionSet);
        QVERIFY(target == before);
    }

    void siteListOpensWithAnEntrySelectedThatOkAndReturnChoose() {
        SiteList list;
        for (const char* n : {"zeta", "Alpha", "mike"}) {
            list.Insert(SiteRecord(n, std::string(n) + ".host", 23));
        }
        SaveSiteList(false, list);
        for (const bool byReturn : {false, true}) {
            SiteRecord target;
            SiteListDialog d(target);
            const auto selected = control<QListWidget>(&d, 500)->selectedItems();
            QCOMPARE(selected.size(), 1);
            // The first entry of the sorted box is selected, not the first of the file, which is
            // zeta.
            QCOMPARE(selected.front()->text(), QString("Alpha"));
            if (byReturn) {
                // The key press goes to the list box in a dialog that is on screen, so the window
                // is shown and waited for first. The button click in the other branch needs no
                // window.
                d.show();
                QVERIFY(QTest::qWaitForWindowExposed(&d));
                QTest::keyClick(control<QListWidget>(&d, 500), Qt::Key_Return);
            } else {
                click(d, 1);
            }
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(target.Address(), std::string("Alpha.host"));
        }
        // After New and Edit the site just stored is the one selected.
        SiteRecord target;
        SiteListDialog d(target);
        d.SetSiteEditor([](QWidget*, SiteRecord& s) {
            s.SetName("new one");
            return true;
        });
        click(d, 310);
        QCOMPARE(control<QListWidget>(&d, 500)->selectedItems().front()->text(),
                 QString("new one"));
    }

    void siteListNewEditAndDeleteGoToTheFile() {
        SiteRecord target;
        SiteListDialog d(target);
        std::vector<SiteRecord> edited;
        SiteRecord answer("Work", "work.host", 0);
        bool accept = true;
        // The editor stands in for the address dialog: it keeps a copy of the site it was given,
        // then changes it only when accept is set. answer and accept are captured by reference, so
        // changing them below alters what the next click does.
        d.SetSiteEditor([&](QWidget*, SiteRecord& site) {
            edited.push_back(site);
            if (accept) {
                site.SetName(answer.Name());
                site.SetAddress(answer.Address());
            }
            return accept;
        });

        click(d, 310); // New: a fresh site with the telnet port
        QCOMPARE(edited.size(), size_t(1));
        QCOMPARE(edited[0].Port(), 23);
        QCOMPARE(edited[0].Name(), std::string());
        QCOMPARE(boxNames(d), QStringList({"Work"}));
        QCOMPARE(fileNames(false), std::vector<std::string>{"Work"});

        accept = false; // cancelled New stores nothing
        click(d, 310);
        QCOMPARE(fileNames(false), std::vector<std::string>{"Work"});

        // Edit that renames: sites are matched by name, so both remain.
        accept = true;
        answer.SetName("Home");
        selectName(d, "Work");
        click(d, 320);
        // Edit hands over the stored site, still under its old name, since the copy was taken
        // before the editor renamed it.
        QCOMPARE(edited.back().Name(), std::string("Work"));
        QCOMPARE(boxNames(d), QStringList({"Home", "Work"}));
        // The renamed site is added at the end of the file, while the box sorts the two names.
        QCOMPARE(fileNames(false), (std::vector<std::string>{"Work", "Home"}));

        // Work has to be selected again, as the entry stored by Edit is Home.
        selectName(d, "Work");
        click(d, 302); // Delete: no confirmation
        QCOMPARE(boxNames(d), QStringList({"Home"}));
        QCOMPARE(fileNames(false), std::vector<std::string>{"Home"});
    }

    void siteListReportsWritesThatFailOrMoveADamagedFileAside() {
        platform::ui::ScriptedMessageBoxes boxes;
        // A damaged file: the new list keeps what read, the old file is kept.
        {
            // The stream is a temporary, so the file is written and closed before the dialog reads
            // it. With no directory set, the private list is direct.stm in the settings home
            // itself.
            std::ofstream(home + "/direct.stm", std::ios::binary) << "not a site list";
            SiteRecord target;
            SiteListDialog d(target);
            d.SetSiteEditor([](QWidget*, SiteRecord& s) {
                s.SetName("fresh");
                return true;
            });
            click(d, 310);
            QCOMPARE(boxes.boxes().size(), std::size_t(1));
            const auto& box = boxes.boxes().front();
            QCOMPARE(box.caption, std::string("Site list"));
            // Only the start of the new name is compared, because a suffix that the test does not
            // know follows the hyphen.
            QVERIFY2(box.text.find("could not be read. It has been kept as " + home +
                                   "/direct.stm.damaged-") != std::string::npos,
                     box.text.c_str());
            QCOMPARE(fileNames(false), std::vector<std::string>{"fresh"});
        }
        // Emptied so that the counts below start from 1 again.
        boxes.clear();
        // A read-only folder: the change stays on the screen and is written
        // with the next change once the folder can be written again.
        std::filesystem::create_directory(home + "/list");
        // A relative directory is taken from the settings home, which puts the list at
        // list/direct.stm. Setting and first site must be written before the folder becomes
        // read-only.
        platform::ProfileFile(TalmaIniPath()).writeString("Terminal", "PrivateDirectory", "list");
        AddOrReplaceSite(false, SiteRecord("old", "h", 23));
        // Held in an optional so that the mount can be ended in the middle of the test while the
        // dialog stays open.
        std::optional<testfs::TestMount> readOnly(testfs::TestMount::readOnly(home + "/list"));
        // The mount may not be possible on a given machine; the test is then skipped, not failed.
        if (!readOnly->mounted()) {
            QSKIP(readOnly->skipReason().c_str());
        }
        SiteRecord target;
        SiteListDialog d(target);
        QString next = "first";
        // next is captured by reference, so the same editor names the first site "first" and the
        // later one "second".
        d.SetSiteEditor([&next](QWidget*, SiteRecord& s) {
            s.SetName(next.toStdString());
            return true;
        });
        click(d, 310);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        const std::string text = boxes.boxes().front().text;
        QVERIFY2(text.starts_with("The site list " + home +
                                  "/list/direct.stm could not be "
                                  "written (Read-only file system)."),
                 text.c_str());
        QVERIFY(boxes.boxes().front().options.icon == platform::ui::Icon::Error);
        // Screen and file differ on purpose here: the box already has the new site, while the file
        // still holds only old.
        QCOMPARE(boxNames(d), QStringList({"first", "old"}));
        QCOMPARE(fileNames(false), std::vector<std::string>{"old"});
        // Destroying the mount makes the folder writable again. The next change must then write
        // both pending sites without another box, so the count stays at 1.
        readOnly.reset();
        next = "second";
        click(d, 310);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QCOMPARE(fileNames(false), (std::vector<std::string>{"old", "first", "second"}));
    }

    void directoriesThatCannotBeSavedKeepTheDialogOpen() {
        platform::ui::ScriptedMessageBoxes boxes;
        // Written while the home is still writable, so there is an old value to compare with after
        // the failed save.
        platform::ProfileFile(TalmaIniPath()).writeString("Terminal", "PrivateDirectory", "old");
        const auto readOnly = testfs::TestMount::readOnly(home);
        if (!readOnly.mounted()) {
            QSKIP(readOnly.skipReason().c_str());
        }
        DirectoriesDialog d;
        // The dialog is shown because the test later takes being visible as proof that it stayed
        // open; a dialog never shown would not be visible either way.
        d.show();
        control<QLineEdit>(&d, 240)->setText("new");
        click(d, 1);
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QVERIFY2(boxes.boxes().front().text.starts_with(
                     "The settings file " + TalmaIniPath() +
                     " could not be written (Read-only file system)."),
                 boxes.boxes().front().text.c_str());
        QVERIFY(d.isVisible());
        // The typed text stays in the field, so the user can try again, while the file keeps its
        // old value.
        QCOMPARE(control<QLineEdit>(&d, 240)->text(), QString("new"));
        QCOMPARE(platform::ProfileFile(TalmaIniPath()).readString("Terminal", "PrivateDirectory"),
                 std::string("old"));
    }

    void siteListRadiosSwitchBetweenTheLists() {
        platform::ProfileFile ini(TalmaIniPath());
        // With both directories at "." the two radios show one list.
        AddOrReplaceSite(false, SiteRecord("same", "h", 23));
        {
            SiteRecord target;
            SiteListDialog d(target);
            click(d, 365);
            QVERIFY(d.ShowsShared());
            QCOMPARE(boxNames(d), QStringList({"same"}));
        }
        std::filesystem::create_directory(home + "/shared");
        // The folder and both settings come before the shared site is added. Without the shared
        // directory both lists would be the same file, and team would end up next to same.
        ini.writeString("Terminal", "SharedDirectory", "shared");
        ini.writeString("Terminal", "UseSharedDirectory", "1");
        AddOrReplaceSite(true, SiteRecord("team", "h", 23));

        SiteRecord target;
        SiteListDialog d(target);
        // The setting decides which list is shown first; the radio then switches between the lists
        // for this dialog only.
        QVERIFY(control<QRadioButton>(&d, 365)->isChecked());
        QCOMPARE(boxNames(d), QStringList({"team"}));
        click(d, 360);
        QCOMPARE(boxNames(d), QStringList({"same"}));
        // New goes into the list shown.
        d.SetSiteEditor([](QWidget*, SiteRecord& s) {
            s.SetName("private new");
            return true;
        });
        click(d, 310);
        QCOMPARE(fileNames(false), (std::vector<std::string>{"same", "private new"}));
        // The shared list must not change: only the private one was shown when New was pressed.
        QCOMPARE(fileNames(true), std::vector<std::string>{"team"});
        // The radio does not change the setting.
        QCOMPARE(ini.readInt("Terminal", "UseSharedDirectory", 0), 1);
    }

    void siteListShowsAnUnreadableFileAsEmpty() {
        std::FILE* f = std::fopen((home + "/direct.stm").c_str(), "wb");
        std::fputs("garbage that is not a site list", f);
        // Closing the file writes out its buffered text before the dialog loads it.
        std::fclose(f);
        SiteRecord target;
        SiteListDialog d(target);
        // This covers opening alone. What happens to such a file at the next write is checked in
        // siteListReportsWritesThatFailOrMoveADamagedFileAside.
        QCOMPARE(boxNames(d), QStringList());
    }

    void directoriesDialogReadsAndWritesTheFourKeys() {
        platform::ProfileFile ini(TalmaIniPath());
        {
            DirectoriesDialog d;
            QCOMPARE(d.windowTitle(), QString("Directories"));
            QVERIFY(control<QRadioButton>(&d, 360)->isChecked());
            // With no settings file, the three directory fields fall back to ".", and the private
            // radio is checked.
            for (int id : {235, 240, 370}) {
                QCOMPARE(control<QLineEdit>(&d, id)->text(), QString("."));
            }
            control<QLineEdit>(&d, 240)->setText("changed");
            click(d, 2);
            // The missing section also shows that opening the dialog does not write the default
            // values to the file.
            QVERIFY(!ini.hasSection("Terminal")); // Cancel writes nothing
        }
        DirectoriesDialog d;
        // The two radios exclude each other, so checking 365 has to uncheck 360.
        control<QRadioButton>(&d, 365)->click();
        QVERIFY(!control<QRadioButton>(&d, 360)->isChecked());
        control<QLineEdit>(&d, 235)->setText("/srv/sites");
        control<QLineEdit>(&d, 240)->setText("mine");
        control<QLineEdit>(&d, 370)->setText("/opt/emulations");
        click(d, 1);
        // ini was created before the dialog saved, and its reads must still give the new values.
        QCOMPARE(ini.readString("Terminal", "UseSharedDirectory"), std::string("1"));
        QCOMPARE(ini.readString("Terminal", "SharedDirectory"), std::string("/srv/sites"));
        QCOMPARE(ini.readString("Terminal", "PrivateDirectory"), std::string("mine"));
        QCOMPARE(ini.readString("Terminal", "DLLDirectory"), std::string("/opt/emulations"));

        DirectoriesDialog again;
        QVERIFY(control<QRadioButton>(&again, 365)->isChecked());
        QCOMPARE(control<QLineEdit>(&again, 240)->text(), QString("mine"));
        click(again, 360);
        click(again, 1);
        // Going back to the private list writes "0" explicitly and does not remove the key.
        QCOMPARE(ini.readString("Terminal", "UseSharedDirectory"), std::string("0"));
    }

    // Edits have to survive switching between the four tables, because the same fields are reused
    // for each one. The caller's set may change only on Ok.
    void functionKeyDialogSwitchesTablesAndKeepsEdits() {
        FunctionKeySet keys;
        keys.Set(KeyTable::Normal, 1, "plain1");
        keys.Set(KeyTable::Normal, 10, "plain F10");
        keys.Set(KeyTable::Shift, 3, "shift3");
        keys.Set(KeyTable::ShiftCtrl, 12, "both12");
        const FunctionKeySet before = keys;

        FunctionKeyDialog d(keys);
        d.show();
        QCOMPARE(d.windowTitle(), QString("Function key definitions"));
        // The id is 200 plus the number of the key, so F1 is 201 and F12 is 212. Which table a
        // field stands for depends on the two modifier buttons.
        auto field = [&](int key) { return control<QLineEdit>(&d, 200 + key); };
        QCOMPARE(field(1)->text(), QString("plain1"));
        // F10 has a definition in the plain table, yet its field is hidden and disabled there; it
        // becomes usable once Shift is on.
        QVERIFY(!field(10)->isVisible());
        QVERIFY(!field(10)->isEnabled());

        field(2)->setText("typed plain2");
        // Buttons 310 and 320 toggle Shift and Ctrl separately, so the clicks go from Normal to
        // Shift, ShiftCtrl, Ctrl and back to Normal, passing each table once.
        click(d, 310); // Shift on
        QCOMPARE(d.ShownTable(), KeyTable::Shift);
        QVERIFY(field(10)->isVisible() && field(10)->isEnabled());
        QCOMPARE(field(3)->text(), QString("shift3"));
        QCOMPARE(field(2)->text(), QString());
        field(3)->setText("typed shift3");
        field(10)->setText("shift10");
        click(d, 320); // Shift and Ctrl
        QCOMPARE(d.ShownTable(), KeyTable::ShiftCtrl);
        QCOMPARE(field(12)->text(), QString("both12"));
        click(d, 310); // Ctrl only
        QCOMPARE(d.ShownTable(), KeyTable::Ctrl);
        click(d, 320); // back to plain
        QCOMPARE(d.ShownTable(), KeyTable::Normal);
        // The text typed before the first switch must come back, which shows that the dialog
        // collects the fields each time it leaves a table.
        QCOMPARE(field(2)->text(), QString("typed plain2"));
        QVERIFY(!field(10)->isVisible());
        click(d, 310);
        QCOMPARE(field(3)->text(), QString("typed shift3"));
        QCOMPARE(field(10)->text(), QString("shift10"));

        QVERIFY(keys == before); // only Ok touches the main window's set
        click(d, 2);
        QVERIFY(keys == before);
    }

    void functionKeyDialogOkSavesAndRemovesClearedKeys() {
        platform::ProfileFile ini(TalmaIniPath());
        ini.writeString("Keyboard", "Shift_F3", "old shift3");
        ini.writeString("Keyboard", "Normal_F10", "plain F10 from the file");
        ini.writeString("Keyboard", "Normal_F4", "four");
        FunctionKeySet keys;
        // The set is loaded from the same file that Ok writes later, so the keys that are not
        // edited have to come through the whole round unchanged.
        keys.Load(ini);

        // Both timers are queued before the blocking call and run in this order inside the
        // dialog's loop. The table must be switched first, or field 203 would be plain F3 and not
        // Shift+F3.
        clickInNextModal(310); // show the Shift table ...
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            control<QLineEdit>(d, 203)->clear(); // ... clear Shift+F3 ...
            control<QLineEdit>(d, 205)->setText("new shift5");
            click(*d, 1); // ... and Ok
        });
        QVERIFY(RunFunctionKeyDialog(nullptr, keys));
        // A cleared key is removed from the file, not kept with an empty value.
        QVERIFY(!ini.hasKey("Keyboard", "Shift_F3"));
        QCOMPARE(ini.readString("Keyboard", "Shift_F5"), std::string("new shift5"));
        // The plain F10 definition has no visible field in its table, and saving must not lose it.
        QCOMPARE(ini.readString("Keyboard", "Normal_F10"), std::string("plain F10 from the file"));
        QCOMPARE(ini.readString("Keyboard", "Normal_F4"), std::string("four"));
        QCOMPARE(keys.Get(KeyTable::Shift, 5), std::string("new shift5"));

        // Cancel makes the call return false, where Ok returned true.
        clickInNextModal(2);
        QVERIFY(!RunFunctionKeyDialog(nullptr, keys));
    }

    void protocolDialogSelectsByPrefix_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("row");
        // "Xmodem-1k" also begins with this text, but the exact name at row 0 must win.
        QTest::newRow("exact, not the longer name") << "Xmodem" << 0;
        // Upper and lower case are ignored, so the K still finds "Xmodem-1k". In the next row
        // "zmo" is enough to find Zmodem at row 3.
        QTest::newRow("other case") << "xmodem-1K" << 1;
        QTest::newRow("prefix") << "zmo" << 3;
        QTest::newRow("no match") << "Kermit" << -1;
    }
    void protocolDialogSelectsByPrefix() {
        QFETCH(QString, current);
        QFETCH(int, row);
        std::string protocol = current.toStdString();
        ProtocolDialog d(protocol);
        QCOMPARE(d.windowTitle(), QString("Protocol options"));
        auto* box = control<QListWidget>(&d, 500);
        QCOMPARE(boxNames(d), QStringList({"Xmodem", "Xmodem-1k", "Ymodem", "Zmodem", "Telink"}));
        const auto selected = box->selectedItems();
        // An empty selection is turned into -1, so the row without a match can be compared like
        // the others.
        QCOMPARE(selected.isEmpty() ? -1 : box->row(selected.front()), row);
        QVERIFY(!control<QPushButton>(&d, 1000)->isEnabled());
        QVERIFY(control<QCheckBox>(&d, 200));
    }

    void protocolDialogOkNeedsASelection() {
        platform::ui::ScriptedMessageBoxes boxes;
        // Kermit is not in the list, so the dialog opens with nothing selected.
        std::string protocol = "Kermit";
        ProtocolDialog d(protocol);
        d.show();
        click(d, 1);
        // Ok without a selection beeps and leaves the dialog open and the string unchanged.
        QCOMPARE(boxes.beeps(), 1);
        QVERIFY(d.isVisible());
        QCOMPARE(protocol, std::string("Kermit"));
        control<QListWidget>(&d, 500)->setCurrentRow(2);
        click(d, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(protocol, std::string("Ymodem"));
        // Still 1: the second Ok found a selection, here row 2, Ymodem, and closed without another
        // beep.
        QCOMPARE(boxes.beeps(), 1);
    }

    void protocolIsWrittenBackWhateverTheResult() {
        platform::ProfileFile ini(TalmaIniPath());
        std::string protocol = "Xmodem";
        clickInNextModal(2);
        QVERIFY(!RunProtocolDialog(nullptr, protocol));
        // The settings file was empty before this call, so the value can only have been written by
        // the cancelled run.
        QCOMPARE(ini.readString("TALMA", "Protocol"), std::string("Xmodem"));

        // Queued first, because RunProtocolDialog blocks until the dialog closes. Row 4 is Telink,
        // the last entry.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            control<QListWidget>(d, 500)->setCurrentRow(4);
            click(*d, 1);
        });
        QVERIFY(RunProtocolDialog(nullptr, protocol));
        QCOMPARE(protocol, std::string("Telink"));
        QCOMPARE(ini.readString("TALMA", "Protocol"), std::string("Telink"));
    }
};

} // namespace talma

// Supplies main with an application object for the widgets and runs the slots of the class. The
// moc file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(talma::SiteDialogsTest)
#include "SiteDialogsTest.moc"
