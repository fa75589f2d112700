#pragma once

// The requested screen font, in the terms the settings file keeps it: face,
// cell height and width in pixels (width 0: the font's own), weight 1..1000
// (400 normal, 700 bold), character set (255 is the OEM set, drawn through
// code page 437; others through Windows-1252).

#include <QFont>

#include <string>

namespace talma {

struct FontDescription {
    int height = 12;
    int width = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    int charSet = 1;
    int outPrecision = 2;
    int pitchAndFamily = 1;
    std::string faceName = "Courier New";

    // A fixed-pitch Qt font of this face, weight and pixel height.
    QFont ToQFont() const;
    // Face and weight of a Qt font; the rest stays as it is here.
    void TakeFrom(const QFont& font);
    bool operator==(const FontDescription&) const = default;
};

} // namespace talma
