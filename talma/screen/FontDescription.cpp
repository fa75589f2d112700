/*
 * Converts between the stored font settings and Qt's QFont.
 */
#include "FontDescription.h"

#include <algorithm>

namespace talma {

QFont FontDescription::ToQFont() const {
    QFont f(QString::fromStdString(faceName));
    f.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    f.setFixedPitch(true);
    f.setKerning(false);
    // A negative height counts by its size, -12 as 12; zero becomes 1, since Qt rejects pixel
    // sizes below 1.
    f.setPixelSize(std::max(1, height < 0 ? -height : height));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

void FontDescription::TakeFrom(const QFont& font) {
    faceName = font.family().left(31).toStdString();
    weight = font.weight();
}

} // namespace talma
