#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace talma {

// The bottom line of the main window: a sunken text field on the left half
// and the connection LED near the right edge.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetStatusText(const QString& text);
    // The LED to show; a null pixmap shows none.
    void SetLed(const QPixmap& led);

    const QString& StatusText() const { return text_; }
    const QPixmap& Led() const { return led_; }

    // Where the text field and the LED go for a line of w × s pixels.
    static QRect TextField(int w, int s);
    static QRect LedSquare(int w, int s);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont font_;
    QString text_;
    QPixmap led_;
};

} // namespace talma
