#pragma once

// The main window's two fonts: the list font (the four lists and the two
// filter fields) and the label font (pane captions, buttons and statics).

#include <QFont>

#include <string>

class QWidget;

namespace orven {

// The list font choices of FONT; values other than 0, 1, 2 and 4 act as 3.
enum ListFontChoice {
    SystemVariable = 0,
    SystemFixed = 1,
    AnsiVariable = 2,
    AnsiFixed = 3,
    CustomFont = 4
};

// The stand-ins for the four stock fonts: the desktop's general and fixed
// fonts, each in a bold "system" cut and a regular "ANSI" cut, at the
// default size.
QFont stockFont(int choice);

// The custom font as [_config_] describes it.
struct CustomFontSpec {
    int height = -11;                 // FHEIGHT: negative is the character height in pixels
    int width = 0;                    // FWIDTH
    int weight = 400;                 // FWEIGHT
    int pitch = 49;                   // FPITCH: fixed pitch, modern family
    std::string name = "Courier New"; // FNAME, at most 30 characters
};
CustomFontSpec readCustomFontSpec();
void writeCustomFontSpec(const CustomFontSpec& spec); // with FONT 4
QFont fontFromSpec(const CustomFontSpec& spec);
CustomFontSpec specFromFont(const QFont& font);

// The list font for the current FONT option (the custom font read once and
// kept until another is chosen).
QFont listFont();

// The font dialog for the custom font. Whatever the answer, FONT becomes 4,
// the description is stored and the (possibly unchanged) font is returned.
QFont chooseCustomFont(QWidget* owner);

// The label font for a vertical layout unit: with "Scale Fonts" on and a unit
// other than the system's, a variable-pitch font of unit * dpiY / 140 pixels;
// otherwise the stock variable-pitch font.
QFont labelFont(int verticalUnit, int systemUnit, bool scale, int dpiY);

} // namespace orven
