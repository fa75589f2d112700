/*
 * Builds the text of a selection line by line, putting the two ends in slot order first and, in
 * trimmed form, joining the screen lines that autowrap split.
 */
#include "SelectionText.h"

#include <algorithm>

namespace talma {

std::string SelectionText(const ScreenBuffer& screen, LinePosition a, LinePosition b,
                          CopyForm form) {
    const bool trim = form == CopyForm::Trimmed;
    const char* const lineEnd = trim ? "\n" : "\r\n";
    std::string text;
    // A line the text wrapped from runs on into the next without a line end.
    const auto wrapped = [&](int line) {
        const ScreenBuffer::Line* l = screen.LineAt(line);
        return trim && l && l->wrapped;
    };
    const auto append = [&](int line, int from, int to) {
        const ScreenBuffer::Line* l = screen.LineAt(line);
        if (l && to > from) {
            text += l->Text(from, to);
        }
        // Blanks at the end of a wrapped line taken to its last column lie inside the host's line
        // and stay: "ab " going on into "cd" must give "ab cd". With nothing but blanks so far,
        // find_last_not_of gives npos, and npos + 1 is 0, so the text is emptied.
        if (trim && !(wrapped(line) && to >= screen.Cols())) {
            text.erase(text.find_last_not_of(' ') + 1);
        }
    };
    if (a.line == b.line) {
        append(a.line, std::min(a.column, b.column), std::max(a.column, b.column));
        return text;
    }
    if (b.line < a.line) {
        std::swap(a, b);
    }
    const int cols = screen.Cols();
    append(a.line, a.column, cols);
    if (!wrapped(a.line)) {
        text += lineEnd;
    }
    for (int l = a.line + 1; l < b.line; ++l) {
        append(l, 0, cols);
        if (!wrapped(l)) {
            text += lineEnd;
        }
    }
    append(b.line, 0, b.column);
    return text;
}

} // namespace talma
