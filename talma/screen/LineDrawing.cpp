/*
 * Paints line, block, shade and diamond characters as filled shapes sized from the cell. ArmsOf
 * turns a box-drawing character into a four-letter description of its arms, and DrawArms paints
 * that description; Draw computes the other shapes itself. Nothing is kept between calls, and
 * neighbouring cells join because the arms run to the cell's edges and cells of one size get the
 * same thicknesses.
 */
#include "screen/LineDrawing.h"

#include <QBrush>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace talma::LineDrawing {

namespace {

// The arms of a box-drawing character, left, right, up, down: ' ' none,
// 'l' light, 'h' heavy, 'd' double.
struct Arms {
    char left, right, up, down;
};

// U+2500..U+254B; the dashed ones (U+2504..U+250B) are left to the font.
constexpr const char* kLightHeavy[] = {
    "ll  ", "hh  ", "  ll", "  hh", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    " l l", " h l", " l h", " h h",   // 250C ┌ ┍ ┎ ┏
    "l  l", "h  l", "l  h", "h  h",   // 2510 ┐ ┑ ┒ ┓
    " ll ", " hl ", " lh ", " hh ",   // 2514 └ ┕ ┖ ┗
    "l l ", "h l ", "l h ", "h h ",   // 2518 ┘ ┙ ┚ ┛
    " lll", " hll", " lhl", " llh", " lhh", " hhl", " hlh", " hhh", // 251C ├ .. ┣
    "l ll", "h ll", "l hl", "l lh", "l hh", "h hl", "h lh", "h hh", // 2524 ┤ .. ┫
    "ll l", "hl l", "lh l", "hh l", "ll h", "hl h", "lh h", "hh h", // 252C ┬ .. ┳
    "lll ", "hll ", "lhl ", "hhl ", "llh ", "hlh ", "lhh ", "hhh ", // 2534 ┴ .. ┻
    "llll", "hlll", "lhll", "hhll", "llhl", "lllh", "llhh", "hlhl", // 253C ┼ .. ╃
    "lhhl", "hllh", "lhlh", "hhhl", "hhlh", "hlhh", "lhhh", "hhhh", // 2544 ╄ .. ╋
};
// The table is indexed by the distance from U+2500, so one missing entry would shift the
// characters after it; the count catches that.
static_assert(sizeof kLightHeavy / sizeof kLightHeavy[0] == 0x254B - 0x2500 + 1);

// U+2550..U+256C.
constexpr const char* kDouble[] = {
    "dd  ", "  dd", " d l", " l d", " d d", "d  l", "l  d", "d  d", // 2550 ═ .. ╗
    " dl ", " ld ", " dd ", "d l ", "l d ", "d d ",                 // 2558 ╘ .. ╝
    " dll", " ldd", " ddd", "d ll", "l dd", "d dd",                 // 255E ╞ .. ╣
    "dd l", "ll d", "dd d", "ddl ", "lld ", "ddd ",                 // 2564 ╤ .. ╩
    "ddll", "lldd", "dddd",                                         // 256A ╪ ╫ ╬
};
static_assert(sizeof kDouble / sizeof kDouble[0] == 0x256C - 0x2550 + 1);

// U+2574..U+257B: half lines.
constexpr const char* kHalf[] = {"l   ", "  l ", " l  ", "   l", "h   ", "  h ", " h  ", "   h"};

// Gives nullptr for the dashed lines and for characters between the three tables, which Handles
// and Draw then treat as not drawn here.
const char* ArmsOf(char32_t c) {
    if (c >= 0x2500 && c <= 0x254B) {
        return kLightHeavy[c - 0x2500];
    }
    if (c >= 0x2550 && c <= 0x256C) {
        return kDouble[c - 0x2550];
    }
    if (c >= 0x2574 && c <= 0x257B) {
        return kHalf[c - 0x2574];
    }
    return nullptr;
}

// Lines through the middle of the cell, out to its edges.
void DrawArms(QPainter& p, const QRect& r, const char* arms, const QColor& color) {
    // Line thickness grows with the cell: a width of 9 gives 1 pixel, 14 gives 2. The heavy line
    // is then 3 or 5, odd so that it centres on the middle.
    const int light = std::max(1, (r.width() + 4) / 9);
    const int heavy = light * 2 + 1;
    const int gap = light; // between the two lines of a double one
    const int cx = r.left() + r.width() / 2;
    const int cy = r.top() + r.height() / 2;
    const auto width = [&](char k) { return k == 'h' ? heavy : light; };
    // How far an arm reaches past the middle so that the others meet it.
    int overH = 0, overV = 0;
    for (int i = 0; i < 4; ++i) {
        const char k = arms[i];
        // Half the thickness of this arm, rounded up. Vertical arms set how far horizontal ones
        // run past the middle, and the other way round, so that corners have no notch: a heavy arm
        // of 3 gives 3 / 2 + 1 = 2.
        const int half = k == 'd' ? gap + light : k == ' ' ? 0 : width(k) / 2 + width(k) % 2;
        (i < 2 ? overV : overH) = std::max(i < 2 ? overV : overH, half);
    }
    const auto horizontal = [&](int x0, int x1, int y, int w) {
        // QRect built from two points includes both, hence the - 1: a thickness of 3 at y covers y
        // - 1 to y + 1.
        p.fillRect(QRect(QPoint(std::min(x0, x1), y - w / 2), QPoint(std::max(x0, x1), y - w / 2 + w - 1)),
                   color);
    };
    const auto vertical = [&](int y0, int y1, int x, int w) {
        p.fillRect(QRect(QPoint(x - w / 2, std::min(y0, y1)), QPoint(x - w / 2 + w - 1, std::max(y0, y1))),
                   color);
    };
    // Distance of each line of a double arm from the middle. At thickness 1 it is 2, just as far
    // as the crossing arms reach.
    const int offset = (gap + light) / 2 + 1;
    for (int i = 0; i < 4; ++i) {
        const char k = arms[i];
        if (k == ' ') {
            continue;
        }
        const int endX = i == 0 ? r.left() : r.right();
        const int endY = i == 2 ? r.top() : r.bottom();
        if (i < 2) {
            // The left arm ends right of the middle and the right arm left of it, so two opposite
            // arms overlap instead of leaving a gap.
            const int from = i == 0 ? cx + overH : cx - overH;
            if (k == 'd') {
                horizontal(endX, from, cy - offset, light);
                horizontal(endX, from, cy + offset, light);
            } else {
                horizontal(endX, from, cy, width(k));
            }
        } else {
            const int from = i == 2 ? cy + overV : cy - overV;
            if (k == 'd') {
                vertical(endY, from, cx - offset, light);
                vertical(endY, from, cx + offset, light);
            } else {
                vertical(endY, from, cx, width(k));
            }
        }
    }
}

} // namespace

bool Handles(char32_t c) {
    // These ranges must stay in step with the branches of Draw, or a character would be claimed
    // here and not painted there.
    return ArmsOf(c) || (c >= 0x23BA && c <= 0x23BD) || (c >= 0x2580 && c <= 0x2593) ||
           c == 0x25C6;
}

bool Draw(QPainter& p, const QRect& r, char32_t c, const QColor& color) {
    if (const char* arms = ArmsOf(c)) {
        DrawArms(p, r, arms, color);
        return true;
    }
    const int w = r.width(), h = r.height();
    const int light = std::max(1, (w + 4) / 9);
    if (c >= 0x23BA && c <= 0x23BD) {
        // Scan lines 1, 3, 7 and 9 of a nine-line cell (5 is the middle line).
        static constexpr int kNinths[] = {0, 2, 6, 8};
        // Spreads the lines so that the last still fits the cell: height 17 and thickness 1 give
        // offsets 0, 4, 12 and 16.
        const int y = r.top() + (h - light) * kNinths[c - 0x23BA] / 8;
        p.fillRect(QRect(r.left(), y, w, light), color);
        return true;
    }
    if (c >= 0x2591 && c <= 0x2593) {
        // Shades tile across cells: the pattern keeps to the window.
        static constexpr Qt::BrushStyle kShades[] = {Qt::Dense6Pattern, Qt::Dense4Pattern,
                                                    Qt::Dense2Pattern};
        p.save();
        p.setBrushOrigin(0, 0);
        p.fillRect(r, QBrush(color, kShades[c - 0x2591]));
        p.restore();
        return true;
    }
    if (c >= 0x2580 && c <= 0x2590) {
        QRect part = r;
        if (c == 0x2580) { // upper half
            part.setHeight(h / 2);
        } else if (c <= 0x2588) { // lower eighths up to the full block
            const int eighths = static_cast<int>(c - 0x2580);
            // Moving the top keeps the bottom edge in place: in a cell 16 high, U+2584 is four
            // eighths and starts 8 rows down.
            part.setTop(r.top() + h - h * eighths / 8);
        } else if (c <= 0x258F) { // left eighths, seven down to one
            // At least one pixel remains in narrow cells, where 6 * 1 / 8 would be 0.
            part.setWidth(std::max(1, w * static_cast<int>(0x2590 - c) / 8));
        } else { // right half
            // Complements the left half: a width of 9 gives 4 pixels there and 5 here.
            part.setLeft(r.left() + w / 2);
        }
        p.fillRect(part, color);
        return true;
    }
    if (c == 0x25C6) {
        const int cx = r.left() + w / 2, cy = r.top() + h / 2;
        // The diamond is one and a half times as tall as wide unless the cell is too low; a 9 by
        // 17 cell gives 3 and 4.
        const int rx = std::max(2, w * 2 / 5), ry = std::min(rx * 3 / 2, h / 2 - 1);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygon({QPoint(cx, cy - ry), QPoint(cx + rx, cy), QPoint(cx, cy + ry),
                                QPoint(cx - rx, cy)}));
        p.restore();
        return true;
    }
    return false;
}

} // namespace talma::LineDrawing
