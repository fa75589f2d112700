#pragma once

// Line-drawing, block and shade characters drawn as shapes that fill their
// cell, so that lines run the full cell height and join their neighbours
// whatever the font: box drawing (light, heavy and double lines, their
// corners, tees, crossings and half lines), the scan lines of the DEC
// graphics set, block elements, shades and the diamond.

#include <QColor>
#include <QRect>

class QPainter;

namespace talma::LineDrawing {

// Whether c is drawn here rather than from the font.
bool Handles(char32_t c);

// Draws c over the cell in the colour given; false, and nothing drawn, for a
// character it does not handle.
bool Draw(QPainter& p, const QRect& cell, char32_t c, const QColor& color);

} // namespace talma::LineDrawing
