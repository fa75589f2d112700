// Pictures of the main window in its three layouts, to judge the look beside
// the geometry. Writes normal.png, alternate.png and buttons-on-top.png into
// $SCREENSHOT_DIR, else <build>/screenshots.

#include "shell/Commands.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"

#include <QDir>
#include <QPixmap>
#include <QtTest>

using namespace orven;

class ScreenshotTest : public QObject {
    Q_OBJECT

    static QString outputDir() {
        QString dir = qEnvironmentVariable("SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            dir = qEnvironmentVariable("TEST_BINARY_DIR", QDir::currentPath()) +
                  QStringLiteral("/screenshots");
        }
        QDir().mkpath(dir);
        return dir;
    }

    static void fill(MainWindow& w) {
        w.setPathText(Pane::Local, "/home/user/projects");
        w.setPathText(Pane::Remote, "/pub/gnu");
        w.list(924)->setItems({"[..]", "[docs]", "[src]", "[tests]", "[-a-]", "[-c-]"});
        w.list(927)->setItems({"README\t| 4,112  12-21-26  10:02", "Makefile\t| 988  12-20-26",
                               "orven.ini\t| 1,024  12-01-26", "notes.txt\t| 77  11-30-26"});
        w.list(929)->setItems({"[..]", "[emacs]", "[gcc]", "[make]"});
        w.list(931)->setItems({"ls-lR.gz", "README", "find.txt", "index.html"});
        w.list(927)->setSel(true, 1);
        w.setByteCount(Pane::Local, "12,288");
        w.setByteCount(Pane::Remote, "1,048,576");
        w.command(cmd::ModeBinary);
        logMessage("220 ftp.example.org FTP server ready.");
        logMessage("Transfer complete: 1048576 bytes in 2.1 sec (499.3 KB/s)");
    }

    static void shoot(const char* name, ShellSettings s) {
        // The shell's own hooks give the real label fonts.
        installShellCommands(commandHooks());
        MainWindow w(s);
        fill(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(50);
        const QString path = outputDir() + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(w.grab().save(path));
        qInfo("wrote %s (%dx%d, base units %d x %d)", qPrintable(path), w.width(), w.height(),
              w.baseUnitX(), w.baseUnitY());
    }

private slots:
    void cleanup() {
        commandHooks() = {};
        setLabelFontSource({});
    }

    void normal() { shoot("normal.png", {}); }

    void alternate() {
        ShellSettings s;
        s.alternate = true;
        shoot("alternate.png", s);
    }

    void buttonsOnTop() {
        ShellSettings s;
        s.buttonsOnTop = true;
        shoot("buttons-on-top.png", s);
    }

    void large() {
        ShellSettings s;
        s.placement.width = 800;
        s.placement.height = 600;
        shoot("normal-800x600.png", s);
    }
};

QTEST_MAIN(ScreenshotTest)
#include "ScreenshotTest.moc"
