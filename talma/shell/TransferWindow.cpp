/*
 * Displays a running transfer and lets the user cancel it. A timer calls Refresh, which pulls the
 * figures from the SessionTransfer; nothing is pushed to the window. It never closes itself:
 * Cancel, Escape and the close button only ask the transfer to stop, and the window's owner takes
 * it down. The transfer is held by reference and must outlive the window.
 */
#include "TransferWindow.h"

#include "transfer/SessionTransfer.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace talma {

QString ByteCountText(unsigned long long n) {
    QString digits = QString::number(n);
    // Going from right to left keeps the remaining positions valid: "1234567" gets a comma at 4,
    // then at 1, and becomes "1,234,567". Three digits or fewer start at 0 or below and get none.
    for (int at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return digits;
}

QString RateText(double r) {
    // No rate gives an empty text, so the label stays blank instead of showing zero.
    if (r <= 0) {
        return QString();
    }
    // The units are powers of 1024 and the largest is tested first: 1572864 gives "1.5 MB/s", 1536
    // gives "1.5 KB/s", and 500.9 is cut to "500 B/s".
    if (r >= 1024.0 * 1024.0) {
        return QString::number(r / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB/s");
    }
    if (r >= 1024.0) {
        return QString::number(r / 1024.0, 'f', 1) + QStringLiteral(" KB/s");
    }
    return QString::number(static_cast<long long>(r)) + QStringLiteral(" B/s");
}

TransferWindow::TransferWindow(QWidget* owner, SessionTransfer& transfer, const QString& title)
    : QDialog(owner), transfer_(transfer) {
    setWindowTitle(title);
    setModal(false);
    // Closing must not delete the object, since its creator still holds it and removes it when the
    // transfer ends.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* form = new QFormLayout;
    file_ = new QLabel(this);
    bytes_ = new QLabel(this);
    rate_ = new QLabel(this);
    left_ = new QLabel(this);
    file_->setObjectName(QStringLiteral("TransferFile"));
    bytes_->setObjectName(QStringLiteral("TransferBytes"));
    rate_->setObjectName(QStringLiteral("TransferRate"));
    left_->setObjectName(QStringLiteral("TransferTimeLeft"));
    file_->setMinimumWidth(260);
    form->addRow(QStringLiteral("File:"), file_);
    form->addRow(QStringLiteral("Bytes:"), bytes_);
    form->addRow(QStringLiteral("Rate:"), rate_);
    form->addRow(QStringLiteral("Time left:"), left_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("TransferCancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { transfer_.Cancel(); });
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(cancel_, 0, Qt::AlignRight);
    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &TransferWindow::Refresh);
    timer_->start();
    // Fills the labels now, as the first timer tick comes only after 250 ms.
    Refresh();
}

void TransferWindow::Refresh() {
    const TransferProgress& p = transfer_.Progress();
    // Taken once, so that rate and time left are worked out for the same moment.
    const std::uint64_t now = transfer_.NowMs();
    file_->setText(QString::fromLocal8Bit(p.FileName().c_str()));
    QString bytes = ByteCountText(p.Bytes());
    // With a total of 0 only the count is shown, as "1,500" instead of "1,500 of 4,096".
    if (p.Total() > 0) {
        bytes += QStringLiteral(" of ") + ByteCountText(p.Total());
    }
    bytes_->setText(bytes);
    rate_->setText(RateText(p.Rate(now)));
    left_->setText(QString::fromStdString(FormatSeconds(p.SecondsLeft(now))));
}

void TransferWindow::reject() {
    // Escape and the close button stop the transfer; the window goes when
    // the transfer has ended.
    transfer_.Cancel();
}

} // namespace talma
