#pragma once

// The text of a selection, as Copy and the primary selection give it.

#include "screen/ScreenBuffer.h"

#include <string>

namespace talma {

enum class CopyForm {
    // What desktop programs expect: each line without its trailing blanks,
    // lines ending in LF.
    Trimmed,
    // Every cell of the selection, the blanks too, lines ending in CR LF.
    Padded,
};

// The cells from the earlier of the two ends up to, not including, the later
// one (ends reduced as the selection keeps them), as UTF-8. A line the ring
// does not hold gives no characters but still its line end.
std::string SelectionText(const ScreenBuffer& screen, LinePosition a, LinePosition b,
                          CopyForm form);

} // namespace talma
