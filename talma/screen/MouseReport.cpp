/*
 * Encodes a mouse event as the escape sequence sent to the host.
 */
#include "MouseReport.h"

namespace talma {

std::string MouseReport(const MouseEvent& e, bool sgr) {
    // Wheel buttons start at 64: 4 becomes 64 and 5 becomes 65.
    int b = e.button >= 4 ? 64 + (e.button - 4) : e.button;
    if (e.kind == MouseEvent::Release && !sgr) {
        b = 3;
    }
    if (e.kind == MouseEvent::Motion) {
        b += 32;
    }
    b += (e.shift ? 4 : 0) + (e.alt ? 8 : 0) + (e.control ? 16 : 0);
    const int x = e.column + 1, y = e.row + 1;
    if (x < 1 || y < 1) {
        return {};
    }
    if (sgr) {
        return "\x1b[<" + std::to_string(b) + ";" + std::to_string(x) + ";" + std::to_string(y) +
               (e.kind == MouseEvent::Release ? "m" : "M");
    }
    // One byte holds 32 plus the coordinate, so 223, column 222, is the last that fits.
    if (32 + x > 255 || 32 + y > 255) {
        return {};
    }
    std::string r = "\x1b[M";
    r += static_cast<char>(32 + b);
    r += static_cast<char>(32 + x);
    r += static_cast<char>(32 + y);
    return r;
}

} // namespace talma
