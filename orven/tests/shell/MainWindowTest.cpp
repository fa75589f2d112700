#include "shell/MainWindow.h"

#include <QSignalSpy>
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsCaptionedAndCloses() {
        auto* w = new orven::MainWindow;
        w->setAttribute(Qt::WA_DeleteOnClose);
        QSignalSpy destroyed(w, &QObject::destroyed);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN"));
        QVERIFY(w->close());
        QTRY_COMPARE(destroyed.count(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
