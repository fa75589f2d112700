#pragma once

// The texts the message log gives for socket error numbers.

#include <string>

namespace orven {

// Error number to text ("error %u" for unknown numbers).
std::string winsockErrorText(int error);
// "%s: %s" with the label and the text, or the text alone without a label.
void logSocketError(const char* label, int error);

} // namespace orven
