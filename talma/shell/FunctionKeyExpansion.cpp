/*
 * Expands caret and backslash escapes in a single pass, then cuts the result at its first NUL.
 */
#include "FunctionKeyExpansion.h"

namespace talma {

std::string ExpandFunctionKey(std::string_view definition) {
    std::string out;
    out.reserve(definition.size() * 2);
    for (std::size_t i = 0; i < definition.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(definition[i]);
        if (c == '^' || c == '\\') {
            // A lone '^' or '\' at the end is dropped.
            if (i + 1 >= definition.size()) {
                break;
            }
            unsigned char x = static_cast<unsigned char>(definition[++i]);
            if (c == '\\') {
                out += static_cast<char>(x);
                continue;
            }
            // Without this, "^m" would give 109 - 64 = 45, a '-', instead of 77 - 64 = 13.
            if (x >= 'a' && x <= 'z') {
                x = static_cast<unsigned char>(x - 'a' + 'A');
            }
            if (x >= 'A') {
                out += static_cast<char>(x - 64);
            }
            continue;
        }
        out += static_cast<char>(c);
    }
    const std::size_t nul = out.find('\0');
    if (nul != std::string::npos) {
        out.resize(nul);
    }
    return out;
}

} // namespace talma
