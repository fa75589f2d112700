#pragma once

// The two 8-bit character sets the programs draw and send: code page 437 for
// OEM fonts and Windows-1252 for the others.

#include <string>

namespace platform {

enum class CodePage { Oem437, Windows1252 };

// The character a byte stands for (a 16-bit code point; both pages lie in
// the basic plane).
char16_t toUnicode(CodePage cp, unsigned char byte);

// The byte for a character, or -1 when the page has none.
int fromUnicode(CodePage cp, char32_t c);

// c appended to out in UTF-8 (c below 0x110000; surrogates are not checked).
void appendUtf8(std::string& out, char32_t c);

} // namespace platform
