#pragma once

// The bytes a host that asked for mouse reports is sent for one mouse event.

#include <string>

namespace talma {

struct MouseEvent {
    enum Kind { Press, Release, Motion };
    Kind kind = Press;
    // 0 left, 1 middle, 2 right, 3 none (motion without a button), 4 wheel
    // up, 5 wheel down.
    int button = 0;
    // The cell, 0-based.
    int column = 0;
    int row = 0;
    bool alt = false;
    bool control = false;
    bool shift = false;
};

// ESC [ M b x y with the values offset by 32 (empty when the cell lies
// beyond what a byte can carry), or with sgr ESC [ < b ; x ; y M (m for a
// release). A release in the short form carries button 3.
std::string MouseReport(const MouseEvent& e, bool sgr);

} // namespace talma
