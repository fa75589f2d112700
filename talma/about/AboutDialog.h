#pragma once

// The terminal's About box: the program's name, "Ver <version> , <date>" in
// control 189, and the rotating solids over the frame control 500.

#include <QDialog>

#include <memory>

namespace Ui {
class ABOUT;
}

namespace talma {

class CubicWin;

// The text of control 189 for a version and a build date.
QString AboutText(const char* version, const char* buildDate);
// This build's version and date.
QString AboutText();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    CubicWin* Animation() const { return animation_; }

private:
    std::unique_ptr<Ui::ABOUT> ui_;
    CubicWin* animation_;
};

// The About command (9900).
void RunAboutDialog(QWidget* parent);

} // namespace talma
