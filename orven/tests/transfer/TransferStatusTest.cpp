// The "Transfer Status" dialog: progress text, counter, percentage bar, the
// two kinds of Cancel and the remembered place.

#include "shell/TransferStatus.h"

#include "control/FtpSession.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/ui/DialogControls.h"
#include "shell/BrowsingConnection.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using orven::TransferStatusDialog;
using platform::ui::control;

// Drives real dialogs together with the shared browsing connection, finding widgets by control
// number: 831 holds the text, 104 the byte counter, 116 the percentage bar and 2 the Cancel
// button. Two tests feed in byte counts and check the labels or painted pixels. The other two
// click Cancel with the connection marked as receiving or as sending, then wait for the dialog to
// be destroyed. The connection and the remembered place outlive a dialog, so init clears both
// before each test.
class TransferStatusTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orven::browsingConnection().reset();
        TransferStatusDialog::forgetPlace();
    }

    void barTowardsTheAnnouncedSize() {
        const std::string text = "150 Opening BINARY mode data connection for x (1234 bytes).";
        TransferStatusDialog d(nullptr, text, 1234);
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("Transfer Status"));
        QCOMPARE(control<QLabel>(&d, 831)->text(), QString::fromStdString(text));
        d.setByteCount(617);
        QCOMPARE(control<QLabel>(&d, 104)->text(), QStringLiteral("617"));
        QCOMPARE(control<QLabel>(&d, 116)->text(), QStringLiteral("50%"));
        QLabel* bar = control<QLabel>(&d, 116);
        bar->resize(350, 20); // drawn 300 wide: whole hundreds only
        const QImage image = bar->grab().toImage();
        QCOMPARE(QColor(image.pixel(10, 10)), QColor(192, 192, 192));
        // 617 of 1234 bytes is 50%, which fills 150 of the 300 drawn pixels: x 139 is still grey
        // and x 160 is already white.
        QCOMPARE(QColor(image.pixel(149 - 10, 2)), QColor(192, 192, 192));
        QCOMPARE(QColor(image.pixel(160, 2)), QColor(Qt::white));
        d.setByteCount(5000);
        // 5000 * 100 / 1234 is 405.1, cut to 405: the figure is not capped at 100 when more bytes
        // come than were announced.
        QCOMPARE(d.percentage(), 405u);
        const QImage full = bar->grab().toImage();
        QCOMPARE(QColor(full.pixel(290, 2)), QColor(192, 192, 192));
    }

    void noBarWithoutSize() {
        TransferStatusDialog d(nullptr, "150 Opening BINARY mode data connection.", 0);
        // With an expected size of 0 there is nothing to divide by, so the counter still moves but
        // the bar's text stays empty.
        d.setByteCount(99);
        QCOMPARE(control<QLabel>(&d, 104)->text(), QStringLiteral("99"));
        QCOMPARE(control<QLabel>(&d, 116)->text(), QString());
    }

    void cancelDuringDownloadStopsAndRemembersThePlace() {
        orven::browsingConnection().setSendingData(false);
        // Allocated with new because Cancel ends in the dialog's destruction; the QPointer turns
        // null at that moment.
        auto* d = new TransferStatusDialog(nullptr, "x", 0);
        d->show();
        d->move(123, 77);
        QPointer<TransferStatusDialog> guard(d);
        // Taken before the click, since d must not be used once the dialog may be gone.
        const QRect place = d->geometry();
        control<QPushButton>(d, 2)->click();
        QVERIFY(orven::browsingConnection().cancelRequested());
        QTRY_VERIFY(guard.isNull()); // closed and gone
        QCOMPARE(TransferStatusDialog::lastPlace(), place);
        TransferStatusDialog again(nullptr, "y", 0);
        QCOMPARE(again.geometry(), place);
    }

    void cancelDuringUploadAbortsAndStopsTheSending() {
        peers::ScriptedPeer ctrl;
        // The script completes only if ABOR arrives on the control connection, which finish()
        // checks below.
        ctrl.accept().readUntil("ABOR");
        ctrl.start();
        platform::StartSockets();
        orven::FtpSession& s = orven::browsingConnection();
        s.setControlSocket(orven::browsingConnection().connect("127.0.0.1", ctrl.port(), "tcp"));
        QVERIFY(s.ctrlSocket() != -1);
        s.setDataSocket(platform::createSocket());
        s.setSendingData(true);
        auto* d = new TransferStatusDialog(nullptr, "Sending BINARY file x", 0);
        QPointer<TransferStatusDialog> guard(d);
        d->show();
        control<QPushButton>(d, 2)->click();
        // The server is asked to abort, and the sending here is stopped.
        QVERIFY2(ctrl.finish(), ctrl.error().c_str());
        QVERIFY(s.cancelRequested());
        QTRY_VERIFY(guard.isNull()); // closed and gone
        // The connection is shared by the whole program, so its state and both sockets are put
        // back by hand.
        s.setState(orven::SessionState::Cancelled, false);
        s.closeDataSocket();
        s.closeControlSocket();
    }
};

QTEST_MAIN(TransferStatusTest)
#include "TransferStatusTest.moc"
