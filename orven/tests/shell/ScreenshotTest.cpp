// Pictures of the main window in its three layouts, each checked against the
// geometry of the layout function: the frames painted around the lists, path
// labels and transfer buttons, the pane and status frames, the captions and
// the lists themselves lie where computeLayout puts them. The pictures are
// kept (normal.png, alternate.png, buttons-on-top.png, normal-800x600.png,
// details-800x600.png in $SCREENSHOT_DIR, else <build>/screenshots) to judge
// the look.

#include "resources/ShellMenus.h"
#include "shell/Commands.h"
#include "shell/Layout.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"

#include <QDir>
#include <QPixmap>
#include <QScrollBar>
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

    // Where the picture differs from what the layout says, one line each.
    static QStringList misplaced(const QImage& picture, const MainWindow& w,
                                 const ShellSettings& s) {
        QStringList faults;
        const QSize units = dialogBaseUnits();
        const LayoutResult at = computeLayout({w.width(), w.height(), units.width(), units.height(),
                                               0, 0, s.alternate, s.buttonsOnTop});
        const QColor shadow = w.palette().color(QPalette::Dark);
        const QColor light = w.palette().color(QPalette::Light);
        const QColor face = buttonFaceColor();
        auto expect = [&](const char* what, int x, int y, const QColor& colour) {
            const QColor seen = picture.pixelColor(x, y);
            if (seen.rgb() != colour.rgb()) {
                faults << QStringLiteral("%1 at (%2,%3): %4, not %5")
                              .arg(QLatin1String(what))
                              .arg(x)
                              .arg(y)
                              .arg(seen.name(), colour.name());
            }
        };
        if (picture.size() != w.size()) {
            faults << QStringLiteral("picture %1x%2").arg(picture.width()).arg(picture.height());
        }
        for (int i = 0; i < kChildCount; ++i) {
            const LayoutRect& r = at.children[static_cast<std::size_t>(i)];
            if (w.tableChild(i)->geometry() != QRect(r.x, r.y, r.w, r.h)) {
                faults << QStringLiteral("child %1 not at its layout rectangle").arg(i);
            }
        }
        // The sunken frame two pixels around each framed child: shadow on
        // the left, light on the right. In the alternate layout the transfer
        // buttons stand in the row of pane buttons, whose neighbours cover it.
        std::vector<int> framed = {child::LocalPath,  child::RemotePath, child::LocalDirs,
                                   child::LocalFiles, child::RemoteDirs, child::RemoteFiles};
        if (!s.alternate) {
            framed.insert(framed.end(), {child::SendButton, child::ReceiveButton});
        }
        for (int i : framed) {
            const LayoutRect& c = at.children[static_cast<std::size_t>(i)];
            expect("frame left", c.x - 2, c.y + c.h / 2, shadow);
            expect("frame left", c.x - 1, c.y + c.h / 2, shadow);
            expect("frame right", c.x + c.w + 1, c.y + c.h / 2, light);
        }
        // The lists show their own background below their few entries (and
        // above a scroll bar of columns wider than the list).
        for (int i : {child::LocalDirs, child::LocalFiles, child::RemoteDirs, child::RemoteFiles}) {
            const LayoutRect& c = at.children[static_cast<std::size_t>(i)];
            const auto* list = qobject_cast<const ListBox*>(w.tableChild(i));
            const QScrollBar* bar = list ? list->horizontalScrollBar() : nullptr;
            const int below = bar && bar->isVisible() ? bar->height() : 0;
            expect("list", c.x + c.w / 2, c.y + c.h - 4 - below,
                   w.tableChild(i)->palette().color(QPalette::Base));
        }
        // The raised status frame, and the pane frames of the normal layout.
        expect("status frame", at.statusFrame.x, at.statusFrame.y + at.statusFrame.h / 2, light);
        if (at.hasPaneFrames) {
            for (const LayoutRect& f : {at.localFrame, at.remoteFrame}) {
                expect("pane frame", f.x, f.y + f.h / 2, shadow);
            }
        }
        // Each caption's text starts at its point.
        const QFontMetrics fm(labelFontFor(at.baseY));
        for (const auto& [point, text] : {std::pair{at.localCaption, res::kLocalCaption},
                                          std::pair{at.remoteCaption, res::kRemoteCaption}}) {
            const QRect box(point.x, point.y, fm.horizontalAdvance(QLatin1String(text)),
                            fm.height());
            int ink = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    ink += picture.pixelColor(x, y).rgb() != face.rgb();
                }
            }
            if (ink == 0) {
                faults << QStringLiteral("no caption \"%1\" at (%2,%3)")
                              .arg(QLatin1String(text))
                              .arg(point.x)
                              .arg(point.y);
            }
            // Nothing of it to the left of its point.
            for (int y = box.top(); y <= box.bottom(); ++y) {
                expect("before caption", point.x - 1, y, face);
            }
        }
        return faults;
    }

    // The four lists in the details view, with columns as the panes make them.
    static void fillDetails(MainWindow& w) {
        const auto row = [](const char* name, qint64 size, qint64 time, const char* perm) {
            ListBoxColumns c;
            c.name = QString::fromUtf8(name);
            c.size = size;
            if (time) {
                c.time = time;
            }
            c.permissions = QString::fromLatin1(perm);
            return c;
        };
        for (int id : cmd::kListIds) {
            w.list(id)->setDetailsView(true);
        }
        w.list(924)->setItems({"..", "docs", "src"}, {},
                              {row("..", -1, 0, ""), row("docs", -1, 1797852120, "rwxr-xr-x"),
                               row("src", -1, 1797758100, "rwxr-xr-x")});
        w.list(927)->setItems({"README", "Makefile", "notes.txt"}, {},
                              {row("README", 4112, 1797852120, "rw-r--r--"),
                               row("Makefile", 988, 1797788400, "rw-r--r--"),
                               row("notes.txt", 77, 1795939200, "rw-------")});
        w.list(929)->setItems({"..", "emacs", "latest"}, {},
                              {row("..", -1, 0, ""), row("emacs", -1, 1796083200, "rwxr-xr-x"),
                               row("latest -> gcc-14", -1, 1796212800, "rwxrwxrwx")});
        w.list(931)->setItems({"ls-lR.gz", "\xc3\xa9t\xc3\xa9.txt", "index.html"}, {},
                              {row("ls-lR.gz", 1048576, 1797912000, "rw-r--r--"),
                               row("\xc3\xa9t\xc3\xa9.txt", 12, 1797897540, "rw-r--r--"),
                               row("index.html", 2560, 1767225600, "rw-r--r--")});
        w.list(931)->sortByColumn(1, Qt::DescendingOrder);
        w.list(927)->setSel(true, 1);
    }

    static void shoot(const char* name, ShellSettings s, bool details = false) {
        // The shell's own hooks give the real label fonts.
        installShellCommands(commandHooks());
        MainWindow w(s);
        fill(w);
        if (details) {
            fillDetails(w);
        }
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        const QString path = outputDir() + QLatin1Char('/') + QLatin1String(name);
        const QImage picture = w.grab().toImage();
        QVERIFY(picture.save(path));
        const QStringList faults = misplaced(picture, w, s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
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

    void details() {
        ShellSettings s;
        s.placement.width = 800;
        s.placement.height = 600;
        shoot("details-800x600.png", s, true);
    }
};

QTEST_MAIN(ScreenshotTest)
#include "ScreenshotTest.moc"
