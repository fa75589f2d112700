#pragma once

#include "TalmaSettings.h"

#include <QDialog>
#include <QFont>

#include <memory>
#include <optional>

namespace Ui {
class DIALOG_OPTIONS;
class FONT_1543;
} // namespace Ui

namespace talma {

class TerminalScreen;

// "Options": screen size, font and the four display switches. OK writes the
// sizes exactly as typed, gives the screen the numbers they start with and
// sets the switches; the main window then writes and applies the switches.
// A font chosen with Browse goes to the screen at once, even if the dialog
// is cancelled afterwards.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(QWidget* parent, Switches& switches, TerminalScreen& screen,
                  platform::ProfileFile& ini);
    ~OptionsDialog() override;

    void accept() override;

private:
    void Browse();

    std::unique_ptr<Ui::DIALOG_OPTIONS> ui_;
    Switches& switches_;
    TerminalScreen& screen_;
    platform::ProfileFile& ini_;
    QString scrollbackText_;
    QString wordCharacters_;
    int cursorStyle_ = -1;
};

// A screen font as Browse chooses it: face and style, and the character set
// the screen's bytes are shown (and pasted) in.
struct FontChoice {
    QFont font;
    int charSet = 1;
};

// The font choice behind Browse: fixed-pitch faces and their styles, no
// size, and the script: "Western" (Windows-1252) or "OEM/DOS" (code page 437,
// character set 255, for box-drawing art).
class FontChoiceDialog : public QDialog {
    Q_OBJECT
public:
    FontChoiceDialog(QWidget* parent, const FontChoice& start);
    ~FontChoiceDialog() override;
    FontChoice Chosen() const;

private:
    void FillStyles();

    std::unique_ptr<Ui::FONT_1543> ui_;
    FontChoice start_;
};

// The description Browse starts from: the screen's font with weight 400 and
// neither italic nor underline.
QFont BrowseStartFont(const QFont& screenFont);

// Tests answer the font choice instead of the dialog: the function gets the
// starting description and returns the choice (nullopt: cancelled).
using FontChooser = std::optional<FontChoice> (*)(const FontChoice& start);
void SetFontChooserForTests(FontChooser chooser);

} // namespace talma
