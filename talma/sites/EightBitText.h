#pragma once

// Site texts and function-key strings are 8-bit Windows-1252 bytes, as the
// terminal sends and stores them; the dialogs edit them as Unicode.

#include <QString>

#include <string>
#include <string_view>

namespace talma {

QString FromEightBit(std::string_view bytes);
// Characters without a Windows-1252 form become '?'. At most maxLength bytes.
std::string ToEightBit(const QString& text, std::size_t maxLength = std::string::npos);

} // namespace talma
