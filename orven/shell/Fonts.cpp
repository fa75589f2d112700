/*
 * Turns the stored font options into QFont objects and back. A custom font travels as a
 * CustomFontSpec, read from the settings, converted for drawing, and rebuilt from the dialog's
 * answer before it is written again. listFont() fills a shared cache on first need, and
 * chooseCustomFont() stores the spec first and then replaces that cache.
 */
#include "Fonts.h"

#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

#include <QFontDatabase>
#include <QFontDialog>

#include <algorithm>
#include <optional>

namespace orven {

namespace {

// writeCustomFontSpec() does not touch this cache, so a caller that stores a new spec has to
// replace the cached font too, as chooseCustomFont() does.
std::optional<QFont>& customFontCache() {
    static std::optional<QFont> f;
    return f;
}

} // namespace

QFont stockFont(int choice) {
    switch (choice) {
    case SystemVariable: {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    case SystemFixed: {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    case AnsiVariable:
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    default:
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
}

CustomFontSpec readCustomFontSpec() {
    CustomFontSpec s;
    s.height = readConfigInt("FHEIGHT", s.height);
    // For example, 65525 becomes -11, while values up to 32767 pass unchanged.
    if (s.height > 32767 && s.height <= 65535) {
        s.height -= 65536; // a 16-bit negative height written unsigned
    }
    s.width = readConfigInt("FWIDTH", s.width);
    s.weight = readConfigInt("FWEIGHT", s.weight);
    s.pitch = readConfigInt("FPITCH", s.pitch);
    s.name = readConfigString("FNAME", s.name.c_str(), 31);
    return s;
}

void writeCustomFontSpec(const CustomFontSpec& s) {
    // The running option changes together with the stored one, because listFont() looks at
    // programOptions().
    programOptions().font = CustomFont;
    // Signed: a negative height written unsigned would not read back.
    settingsFile().writeInt(kConfigSection, "FHEIGHT", s.height);
    settingsFile().writeInt(kConfigSection, "FWIDTH", s.width);
    writeProfileInt(kConfigSection, "FWEIGHT", static_cast<unsigned>(s.weight));
    writeProfileInt(kConfigSection, "FPITCH", static_cast<unsigned>(s.pitch));
    writeProfileInt(kConfigSection, "FONT", CustomFont);
    writeConfigString("FNAME", s.name.substr(0, 30));
    reportSettingsWrites();
}

QFont fontFromSpec(const CustomFontSpec& s) {
    QFont f(QString::fromLocal8Bit(s.name.c_str()));
    // The sign is dropped, so -11 and 11 both give 11 pixels. The limits keep a zero height from
    // reaching Qt, which ignores pixel sizes of 0 or less.
    f.setPixelSize(std::clamp(s.height < 0 ? -s.height : s.height, 4, 200));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(s.weight == 0 ? 400 : s.weight, 100, 900)));
    // The low two bits hold the pitch and the high four the family: 49 is 0x31, so fixed pitch
    // with the typewriter hint.
    const bool fixed = (s.pitch & 3) == 1;
    f.setFixedPitch(fixed);
    switch (s.pitch & 0xF0) {
    case 0x10:
        f.setStyleHint(QFont::Serif);
        break;
    case 0x20:
        f.setStyleHint(QFont::SansSerif);
        break;
    case 0x30:
        f.setStyleHint(QFont::TypeWriter);
        break;
    case 0x40:
        f.setStyleHint(QFont::Cursive);
        break;
    case 0x50:
        f.setStyleHint(QFont::Decorative);
        break;
    default:
        f.setStyleHint(fixed ? QFont::TypeWriter : QFont::AnyStyle);
        break;
    }
    return f;
}

CustomFontSpec specFromFont(const QFont& f) {
    CustomFontSpec s;
    // pixelSize() is -1 for a font sized in points, which is then converted at 96 dpi: 10 points
    // give 13 pixels.
    const int px =
        f.pixelSize() > 0 ? f.pixelSize() : static_cast<int>(f.pointSizeF() * 96.0 / 72.0 + 0.5);
    s.height = -px;
    s.width = 0;
    s.weight = f.weight();
    const bool fixed = f.fixedPitch() || QFontInfo(f).fixedPitch();
    // Both values read back through fontFromSpec(): 0x31 as fixed typewriter, 0x22 as variable
    // sans serif.
    s.pitch = fixed ? 0x31 : 0x22;
    s.name = f.family().toLocal8Bit().toStdString().substr(0, 30);
    return s;
}

QFont listFont() {
    const int choice = programOptions().font;
    if (choice == CustomFont) {
        if (!customFontCache()) {
            customFontCache() = fontFromSpec(readCustomFontSpec());
        }
        return *customFontCache();
    }
    return stockFont((choice >= 0 && choice <= 2) ? choice : AnsiFixed);
}

QFont chooseCustomFont(QWidget* owner) {
    const QFont current = fontFromSpec(readCustomFontSpec());
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, owner);
    // A cancelled dialog writes the stored description back unchanged, which still switches the
    // option to the custom font.
    const CustomFontSpec spec = ok ? specFromFont(chosen) : readCustomFontSpec();
    writeCustomFontSpec(spec);
    customFontCache() = fontFromSpec(spec);
    return *customFontCache();
}

QFont labelFont(int verticalUnit, int systemUnit, bool scale, int dpiY) {
    if (scale && verticalUnit != systemUnit && verticalUnit > 0) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // A unit of 14 at 96 dpi gives 1344 / 140 = 9 pixels.
        f.setPixelSize(std::max(1, verticalUnit * dpiY / 140));
        return f;
    }
    return stockFont(AnsiVariable);
}

} // namespace orven
