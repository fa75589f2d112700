/*
 * Operates the extension list, association and about dialogs the way a user would and checks what
 * they show and store. Controls are found by numeric id, given text or clicked, and the outcome is
 * read from the widgets, the dialog result and the files on disk. Qt Test calls init before each
 * test slot and cleanup after it, so each slot starts with an empty directory and writes the files
 * it needs before it builds the dialog that reads them.
 */
#include "dialogs/OptionDialogs.h"

#include "support/ScriptedUi.h"

#include "platform/ui/DialogControls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orven;
using platform::ui::control;

class OptionDialogsTest : public QObject {
    Q_OBJECT
    fs::path dir_;

    std::string file(const char* name) const { return (dir_ / name).string(); }
    // Returns the file's exact bytes, or an empty string when it cannot be opened.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

private slots:
    void init() {
        // The name holds only the process id, so all slots share one path and it has to be emptied
        // each time.
        dir_ = fs::temp_directory_path() / ("orven-optdlg-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void cleanup() { fs::remove_all(dir_); }

    void extensionsDialogAddsByThePrefixRuleAndSavesOnExit() {
        std::ofstream(file("ORVEN.EXT")) << ".HTML\n.TXT\n";
        ExtensionsDialog dlg(file("ORVEN.EXT"));
        auto* edit = control<QLineEdit>(&dlg, 954);
        auto* list = control<QListWidget>(&dlg, 955);
        // QVERIFY leaves the slot on failure, so the pointers below are not used when a control
        // was not found.
        QVERIFY(edit && list);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Auto Detect Extensions"));
        QCOMPARE(list->count(), 2);
        edit->setText(QStringLiteral(".HT")); // a listed entry begins with it
        control<QPushButton>(&dlg, 128)->click();
        QCOMPARE(list->count(), 2);
        edit->setText(QStringLiteral("c")); // one character
        control<QPushButton>(&dlg, 128)->click();
        QCOMPARE(list->count(), 2);
        edit->setText(QStringLiteral(".CPP"));
        control<QPushButton>(&dlg, 128)->click();
        QCOMPARE(list->count(), 3);
        // Removal uses the prefix rule too, without regard to case: ".tx" takes out ".TXT" and
        // leaves ".CPP" and ".HTML".
        edit->setText(QStringLiteral(".tx"));
        control<QPushButton>(&dlg, 945)->click();
        QCOMPARE(list->count(), 2);
        // Selecting an item copies it into the edit field.
        emit list->itemClicked(list->item(0));
        QCOMPARE(edit->text(), list->item(0)->text());
        QCOMPARE(slurp(file("ORVEN.EXT")), std::string(".HTML\n.TXT\n")); // not yet written
        control<QPushButton>(&dlg, 1)->click();
        // The edits reach the file only through this button. ".CPP" was added last but is written
        // first, so the list is kept in order.
        QCOMPARE(slurp(file("ORVEN.EXT")), std::string(".CPP\n.HTML\n"));
    }

    void extensionsDialogSaysWhenTheListCannotBeWritten() {
        orven::test::ScriptedUi ui;
        // The directory "missing" does not exist. Reading falls back to the default entry, while
        // saving fails and must produce one box that names the path.
        ExtensionsDialog dlg(file("missing/ORVEN.EXT"));
        QCOMPARE(control<QListWidget>(&dlg, 955)->count(), 1); // ".TXT" alone
        control<QPushButton>(&dlg, 1)->click();
        QCOMPARE(ui.boxes.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(ui.boxes[0]).contains(QStringLiteral("missing/ORVEN.EXT")));
    }

    void associateDialogFillsLooksUpAndStores() {
        // The upper-case key and "GEdit" check that both boxes show lower case, and the command
        // list shows only the part before the caret. The empty zip entry is left out, so two
        // extensions remain.
        std::ofstream(file("WIN.INI")) << "[extensions]\nTXT=GEdit ^.txt\ndoc=writer ^.doc\nzip=\n";
        AssociationTable table(file("WIN.INI"));
        AssociateDialog dlg(table, "pdf");
        auto* ext = control<QComboBox>(&dlg, 121);
        auto* cmd = control<QComboBox>(&dlg, 122);
        QCOMPARE(ext->count(), 2);
        QCOMPARE(ext->itemText(0), QStringLiteral("txt"));
        QCOMPARE(cmd->itemText(0), QStringLiteral("gedit"));
        QCOMPARE(ext->currentText(), QStringLiteral("pdf"));
        ext->setEditText(QStringLiteral("doc"));
        // Called directly, so this checks the result of the lookup and not the event that triggers
        // it. The field receives the full stored command, caret included.
        dlg.lookUpExtension();
        QCOMPARE(cmd->currentText(), QStringLiteral("writer ^.doc"));
        ext->setEditText(QStringLiteral("pdf"));
        cmd->setEditText(QStringLiteral("evince"));
        // The bare "evince" is completed on the way into the table and is stored as "evince
        // ^.pdf".
        control<QPushButton>(&dlg, 1)->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(table.lookup("pdf"), std::string("evince ^.pdf"));
    }

    void associateDialogWithAnEmptyFieldEndsAsCancelled() {
        AssociationTable table(file("WIN.INI"));
        AssociateDialog dlg(table, "pdf");
        // The command field is still empty, so the same button that stores an entry in the test
        // above rejects the dialog and writes nothing.
        control<QPushButton>(&dlg, 1)->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(table.lookup("pdf"), std::string());
    }

    void aboutShowsVersionAndMachineFacts() {
        AboutDialog dlg;
        QCOMPARE(control<QLabel>(&dlg, 921)->text(), QStringLiteral("Version 1.0"));
        // The facts of this machine, read here from other sources than the
        // dialog's: the processor itself and the page size.
        QCOMPARE(control<QLabel>(&dlg, 919)->text().endsWith(QStringLiteral(" Mode Paged Memory")),
                 ::sysconf(_SC_PAGESIZE) > 0);
        QVERIFY(control<QLabel>(&dlg, 919)->text().contains(QStringLiteral(" Mode")));
        // Stays true on processors that neither branch below covers.
        bool fpu = true;
#if defined(__x86_64__) || defined(__i386__)
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __get_cpuid returns 0 when the processor does not support the requested leaf, and the
        // registers would then say nothing.
        QVERIFY(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
        fpu = (edx & 1) != 0; // CPUID 1, EDX bit 0: x87 FPU on chip
#elif defined(__aarch64__)
        fpu = (::getauxval(AT_HWCAP) & HWCAP_FP) != 0;
#endif
        QCOMPARE(control<QLabel>(&dlg, 916)->text(),
                 fpu ? QStringLiteral("Present") : QStringLiteral("Not Present"));
        const QRegularExpression kb(QStringLiteral("^\\d+ KB Free$"));
        QVERIFY(kb.match(control<QLabel>(&dlg, 914)->text()).hasMatch());
        QVERIFY(kb.match(control<QLabel>(&dlg, 918)->text()).hasMatch());
        // Only control 914 must be above zero; 918 may read "0 KB Free".
        QVERIFY(control<QLabel>(&dlg, 914)->text() != QStringLiteral("0 KB Free"));
        // Samples of processor descriptions, each with the expected answer. An "fpu : yes" line,
        // an fpu flag, or fp or vfp among the Features is enough. Names must match as a whole, so
        // "fpuish : yes" does not count, and empty text means not present.
        const std::pair<const char*, bool> cpus[] = {
            {"processor\t: 0\nfpu\t\t: yes\nflags\t\t: fpu vme de\n", true},
            {"processor\t: 0\nfpu\t\t: no\nflags\t\t: vme de\n", false},
            {"flags\t\t: vme fpu de\n", true},
            {"processor\t: 0\nFeatures\t: fp asimd evtstrm\n", true},
            {"Features\t: half thumb vfp edsp\n", true},
            {"Features\t: half thumb edsp\nfpuish : yes\n", false},
            {"", false},
        };
        for (const auto& [text, present] : cpus) {
            QVERIFY2(coprocessorPresent(text) == present, text);
        }
        QCOMPARE(dlg.picture().format(), QImage::Format_Indexed8);
        QCOMPARE(dlg.palette().size(), 256);
        // A count of 0 stands for the full palette of that depth: 2 entries for 1 bit, 16 for 4
        // bits, and none for 24 bits, where pixels hold their colour directly. A count other than
        // 0 is taken as it is, so 20 at 8 bits gives 20.
        QCOMPARE(paletteEntries(0, 1), 2);
        QCOMPARE(paletteEntries(0, 4), 16);
        QCOMPARE(paletteEntries(0, 24), 0);
        QCOMPARE(paletteEntries(20, 8), 20);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The look, for a person to judge: build/screenshots/orven-about.png.
        const QString shots =
            qEnvironmentVariable("TEST_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(shots);
        // No check depends on whether the picture was saved.
        dlg.grab().save(shots + QStringLiteral("/orven-about.png"));
    }
};

// Supplies main with the application object that widgets need. The .moc include follows because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(OptionDialogsTest)
#include "OptionDialogsTest.moc"
