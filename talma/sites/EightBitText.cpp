/*
 * Converts one character at a time, so each byte becomes one QChar and each code point one byte.
 */
#include "EightBitText.h"

#include "platform/core/CodePages.h"

#include <QList>

namespace talma {

QString FromEightBit(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        out.append(QChar(
            platform::toUnicode(platform::CodePage::Windows1252, static_cast<unsigned char>(c))));
    }
    return out;
}

std::string ToEightBit(const QString& text, std::size_t maxLength) {
    std::string out;
    // Whole code points are walked, not UTF-16 units: an emoji becomes one '?', where its
    // surrogate pair would give two.
    for (const char32_t c : text.toUcs4()) {
        if (out.size() >= maxLength) {
            break;
        }
        const int b = platform::fromUnicode(platform::CodePage::Windows1252, c);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

} // namespace talma
