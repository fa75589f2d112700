#pragma once

#include <string>
#include <string_view>

namespace talma {

// A function-key definition turned into the bytes it sends: "^x" gives the
// code of x less 64 when x is "A" or above (letters in either case, so "^M"
// and "^m" are CR and "^[" is ESC) and nothing otherwise; "\x" gives x
// itself; anything else stands for itself. The text is sent NUL-terminated,
// so it ends at a NUL.
std::string ExpandFunctionKey(std::string_view definition);

} // namespace talma
