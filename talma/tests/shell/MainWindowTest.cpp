#include "shell/TTerminal.h"

#include <QSignalSpy>
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsCaptionedAndCloses() {
        auto* w = new talma::TTerminal;
        w->setAttribute(Qt::WA_DeleteOnClose);
        QSignalSpy destroyed(w, &QObject::destroyed);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal"));
        QVERIFY(w->close());
        QTRY_COMPARE(destroyed.count(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
