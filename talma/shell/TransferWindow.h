#pragma once

// The window a running transfer shows: file name, bytes, rate, time left and
// Cancel. Closing it cancels too.

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace talma {

class SessionTransfer;

class TransferWindow : public QDialog {
    Q_OBJECT
public:
    TransferWindow(QWidget* owner, SessionTransfer& transfer, const QString& title);

    // Reads the transfer's progress into the labels.
    void Refresh();

    QLabel* FileLabel() const { return file_; }
    QLabel* BytesLabel() const { return bytes_; }
    QLabel* RateLabel() const { return rate_; }
    QLabel* TimeLeftLabel() const { return left_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void reject() override;

private:
    SessionTransfer& transfer_;
    QLabel* file_;
    QLabel* bytes_;
    QLabel* rate_;
    QLabel* left_;
    QPushButton* cancel_;
    QTimer* timer_;
};

// "1,234,567" style counts and "1.5 MB/s" style rates.
QString ByteCountText(unsigned long long n);
QString RateText(double bytesPerSecond);

} // namespace talma
