/*
 * Keeps the terminal screen and its scroll-back in one ring of line pointers: screen row r is slot
 * origin_ + r, the slot after the last row is a blank spare, and older lines lie behind origin_.
 * Scrolling the whole main screen advances origin_, while a scroll region or the alternate screen
 * moves pointers between rows. A null slot stands for a blank line and gets storage when written
 * to; lines given up wait in freeLines_. Writers change cells at the cursor and mark the window
 * rows that show them, measured from view_, until ClearDirt.
 */
#include "ScreenBuffer.h"

#include "platform/core/CodePages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utf8proc.h>

namespace talma {

namespace {

constexpr std::array<std::uint8_t, ScreenBuffer::LineCells> kSpaceCells = [] {
    std::array<std::uint8_t, ScreenBuffer::LineCells> a{};
    a.fill(' ');
    return a;
}();
constexpr const std::uint8_t* kSpaces = kSpaceCells.data();
// Ready-made blank cells, so that BlankLine can copy them in one go instead of looping.
constexpr std::array<std::uint32_t, ScreenBuffer::LineCells> kBlankWords = [] {
    std::array<std::uint32_t, ScreenBuffer::LineCells> a{};
    a.fill(Cell::Blank);
    return a;
}();

int ClampCols(int cols) {
    return std::clamp(cols, 1, ScreenBuffer::LineCells);
}
int ClampRows(int rows) {
    return std::clamp(rows, 1, ScreenBuffer::MaxRows);
}

} // namespace

// The right half of a wide character gives 0, which callers take as no character. Byte cells are
// translated when read, not when written: 0xB3 is a vertical line in code page 437 but a
// superscript three in Windows-1252, so one cell can serve both.
char32_t Cell::Unicode(std::uint32_t w, bool oem) {
    if (w & Continuation) {
        return 0;
    }
    if (w & Byte) {
        return platform::toUnicode(oem ? platform::CodePage::Oem437
                                       : platform::CodePage::Windows1252,
                                   static_cast<unsigned char>(w & 0xFF));
    }
    return Code(w);
}

// The Marks flag in the cell saves a walk through the line's list for the many cells without
// marks. out needs room for MaxMarks entries.
int ScreenBuffer::Line::MarksOf(int c, char32_t* out) const {
    int n = 0;
    if (!(characters[c] & Cell::Marks)) {
        return 0;
    }
    for (const Mark& m : marks) {
        if (m.column == c && n < Cell::MaxMarks) {
            out[n++] = m.code;
        }
    }
    return n;
}

std::string ScreenBuffer::Line::Text(int from, int to) const {
    std::string out;
    from = std::clamp(from, 0, LineCells);
    to = std::clamp(to, from, LineCells);
    // Cells that start on a wide character's right half take it whole.
    if (from > 0 && from < to && (characters[from] & Cell::Continuation)) {
        --from;
    }
    // Reserves one byte per cell, enough for ASCII; other characters and marks make the string
    // grow.
    out.reserve(static_cast<std::size_t>(to - from));
    for (int c = from; c < to; ++c) {
        const std::uint32_t w = characters[c];
        if (w & Cell::Continuation) {
            continue;
        }
        // The base character goes out before its marks, the order Unicode requires for combining
        // characters.
        platform::appendUtf8(out, Cell::Unicode(w));
        char32_t m[Cell::MaxMarks];
        for (int k = 0, n = MarksOf(c, m); k < n; ++k) {
            platform::appendUtf8(out, m[k]);
        }
    }
    return out;
}

// Gives exactly one byte per cell, so an offset in the result is a column counted from the start.
// What is neither a code-page byte nor ASCII becomes '?', and a wide character therefore gives two
// of them.
std::string ScreenBuffer::Line::Bytes(int from, int to) const {
    std::string out;
    from = std::clamp(from, 0, LineCells);
    to = std::clamp(to, from, LineCells);
    for (int c = from; c < to; ++c) {
        const std::uint32_t w = characters[c];
        out += (w & Cell::Byte) || (w & ~Cell::Marks) < 0x80 ? static_cast<char>(w & 0xFF) : '?';
    }
    return out;
}

namespace {
// Reduces the library's answer to the 0, 1 or 2 cells the screen knows. A 0 means the character
// joins the one before it.
int LookUpWidth(char32_t c) {
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) {
        return 0; // joiner, variation selectors
    }
    const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CS:
        return 1; // drawn as the replacement character
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_CF:
        // Marks and format characters the table gives no width join the
        // character before (a soft hyphen has one).
        if (width == 0) {
            return 0;
        }
        break;
    default:
        break;
    }
    // Characters of other categories whose table width is 0 still take one cell, so that they show
    // and move the cursor.
    return width >= 2 ? 2 : 1;
}
} // namespace

// The first character outside printable ASCII pays for building the 65536-entry table; later ones
// in the basic plane are a single read.
int ScreenBuffer::WidthOf(char32_t c) {
    if (c >= 0x20 && c < 0x7F) {
        return 1;
    }
    // The basic plane's widths looked up once, the rest as they come.
    static const std::vector<std::uint8_t> plane = [] {
        std::vector<std::uint8_t> w(0x10000);
        for (char32_t k = 0; k < 0x10000; ++k) {
            w[k] = static_cast<std::uint8_t>(LookUpWidth(k));
        }
        return w;
    }();
    return c < 0x10000 ? plane[c] : LookUpWidth(c);
}

// The sizes are clamped before the region is derived from them. Tab stops start at columns 0, 8,
// 16 and so on over TabStopCount columns, whatever the present width, so a screen widened later
// finds them.
ScreenBuffer::ScreenBuffer(int cols, int rows) : rows_(ClampRows(rows)), cols_(ClampCols(cols)) {
    SetScrollRegion(0, rows_ - 1);
    for (int c = 0; c < TabStopCount; c += 8) {
        tabStops_[c] = true;
    }
}

// A line belongs to exactly one of ring_, freeLines_ and mainRows_. Code that moves a pointer must
// clear the place it came from, or the line would be deleted twice here.
ScreenBuffer::~ScreenBuffer() {
    for (Line*& l : ring_) {
        delete l;
        l = nullptr;
    }
    for (Line* l : freeLines_) {
        delete l;
    }
    for (Line* l : mainRows_) {
        delete l;
    }
}

// --- lines ----------------------------------------------------------------

ScreenBuffer::Line* ScreenBuffer::NewBlankLine(bool erased) {
    Line* l;
    bool fresh = false;
    if (!freeLines_.empty()) {
        l = freeLines_.back();
        freeLines_.pop_back();
    } else {
        l = new (std::nothrow) Line;
        if (!l) {
            // No room for a line: the terminal cannot go on.
            std::_Exit(1);
        }
        ++linesAllocated_;
        fresh = true;
    }
    // A new line is blanked over its full length. A reused one may keep old cells beyond the
    // present width, which SetSize blanks when the screen grows.
    BlankLine(*l, fresh ? LineCells : cols_, erased);
    return l;
}

// A reused line as far as the screen's width only: cells beyond it are
// blanked when the screen grows (a blank line per scrolled row makes this
// the scrolling's cost).
void ScreenBuffer::BlankLine(Line& l, int cells, bool erased) {
    const ColorPair colors = erased ? EraseColors() : defaultColors_;
    // The row of colours is rebuilt when the wanted pair changes; while it stays the same,
    // blanking a line is a plain copy.
    if (!(blankColorsOf_ == colors)) {
        blankColors_.fill(colors);
        blankColorsOf_ = colors;
    }
    const auto n = static_cast<std::size_t>(cells);
    std::memcpy(l.characters, kBlankWords.data(), n * sizeof(std::uint32_t));
    std::memcpy(l.colors, blankColors_.data(), n * sizeof(ColorPair));
    std::memset(l.attributes, defaultAttribute_, n);
    l.marks.clear();
    l.wrapped = false;
}

// Leaves the slot with a real line blanked in the erase colours, where FreeSlot leaves null. The
// slot number may lie past the ring's end, as WrapIndex reduces it.
void ScreenBuffer::AllocateSlot(int slot) {
    // The slot's own line, when it has one, is blanked where it is: a
    // scrolling screen reuses the oldest scroll-back line in place.
    Line*& l = ring_[WrapIndex(slot)];
    if (l) {
        BlankLine(*l, cols_, true);
    } else {
        l = NewBlankLine(true);
    }
    scrollDirty_ = true;
    Touch();
}

void ScreenBuffer::FreeSlot(int slot) {
    Line*& l = ring_[WrapIndex(slot)];
    if (l) {
        // The line goes to the reuse list, not to the heap; NewBlankLine takes from there first.
        freeLines_.push_back(l);
        l = nullptr;
    }
}

void ScreenBuffer::EraseRow(int row) {
    // A null slot can show a blank in the default colours, but any other erase colour needs a real
    // line to hold it.
    if (EraseColors() == defaultColors_) {
        FreeRow(row);
    } else {
        AllocateRow(row);
    }
}

// Hands over the pointer without copying cells. The line that was in the target is given up and
// the source row is left null, so a caller that wants a coloured blank there must allocate it.
void ScreenBuffer::MoveRow(int from, int to) {
    Line*& dst = ring_[WrapIndex(origin_ + to)];
    Line*& src = ring_[WrapIndex(origin_ + from)];
    // Without this a row moved onto itself would be put on the free list and then lost from the
    // ring.
    if (&dst == &src) {
        return;
    }
    if (dst) {
        freeLines_.push_back(dst);
    }
    dst = src;
    src = nullptr;
}

// --- dirt -----------------------------------------------------------------

void ScreenBuffer::FirstTouch() {
    // Set before the listener is called, so that the listener finds the buffer already marked.
    dirty_ = true;
    if (dirtListener_) {
        dirtListener_(dirtContext_);
    }
}

void ScreenBuffer::ClearDirt() {
    if (!dirty_ && !scrollDirty_) {
        return;
    }
    dirty_ = false;
    allDirty_ = false;
    allDirtyErase_ = false;
    scrollDirty_ = false;
    scrolled_ = 0;
    for (DirtyRow& d : dirtyRows_) {
        // A fresh DirtyRow has from equal to to, which InvalidateCells reads as a clean row.
        d = DirtyRow{};
    }
    dirtyBase_ = 0;
}

void ScreenBuffer::InvalidateAll(bool erase) {
    allDirty_ = true;
    // Once asked for, the erase stays wanted until ClearDirt, even if a later call does without
    // it.
    allDirtyErase_ = allDirtyErase_ || erase;
    Touch();
}

void ScreenBuffer::InvalidateWindowRows(int first, int count) {
    for (int r = std::max(first, 0); r < std::min(first + count, rows_); ++r) {
        DirtyAt(r) = DirtyRow{0, static_cast<std::int16_t>(cols_ + 1)};
    }
    Touch();
}

// Screen row r shows in window row r + d, d the distance from the view to
// the origin. A view that went past the live screen gives a negative d.
static int ViewDistance(const ScreenBuffer& s, int origin, long view) {
    int d = s.WrapIndex(origin - view);
    // WrapIndex gives 0 up to the ring size less one, and the upper half is read as negative. With
    // 1000 lines and origin 100, a view at 60 gives 40, and a view at 103 gives 997, read as -3.
    return d > s.RingSize() / 2 ? d - s.RingSize() : d;
}

void ScreenBuffer::InvalidateScreenRows(int firstRow, int lastRow) {
    if (allDirty_) {
        return;
    }
    const int d = view_ == origin_ ? 0 : ViewDistance(*this, origin_, view_);
    InvalidateWindowRows(firstRow + d, lastRow - firstRow + 1);
}

void ScreenBuffer::InvalidateCells(int row, int from, int to) {
    if (allDirty_) {
        Touch();
        return;
    }
    const int d = view_ == origin_ ? 0 : ViewDistance(*this, origin_, view_);
    const int w = row + d;
    // The row is scrolled out of the window, so no cells are marked, but the change itself is
    // still announced.
    if (w < 0 || w >= rows_) {
        Touch();
        return;
    }
    DirtyRow& r = DirtyAt(w);
    // One range is kept per row, so separate changes merge: cells 3 to 5 and then 10 to 12 give 3
    // to 12, including what lies between.
    if (r.from == r.to) {
        r.from = static_cast<std::int16_t>(from);
        r.to = static_cast<std::int16_t>(to);
    } else {
        r.from = static_cast<std::int16_t>(std::min<int>(r.from, from));
        r.to = static_cast<std::int16_t>(std::max<int>(r.to, to));
    }
    Touch();
}

// --- writing --------------------------------------------------------------

void ScreenBuffer::PutChars(int col, int row, const std::uint8_t* bytes, int count) {
    // The Byte flag makes Cell::Unicode translate these cells through a code page; WriteUnicode
    // passes 0 instead.
    PutBytes(col, row, bytes, count, Cell::Byte);
}

// Writes one cell per byte in the current colours and attribute, without moving the cursor. row
// may equal rows_, the spare row, and col may equal cols_, where the count is cut to 0. A null
// slot gets a line even when nothing is written.
void ScreenBuffer::PutBytes(int col, int row, const std::uint8_t* bytes, int count,
                            std::uint32_t flag) {
    if (row < 0 || row > rows_ || col < 0 || col > cols_) {
        return;
    }
    if (count < 0) {
        count = 0;
    }
    if (col + count > cols_) {
        // Cuts the text at the right edge and does not wrap: 5 bytes at column 78 of 80 leave 2.
        count = cols_ - col;
    }
    // origin_ is always reduced and row is at most rows_: one wrap at most.
    const int at = origin_ + row;
    Line*& slot = ring_[at < ringLines_ ? at : at - ringLines_];
    bool fresh = false;
    if (!slot) {
        slot = NewBlankLine();
        scrollDirty_ = true;
        fresh = true;
    }
    Line& l = *slot;
    int from = col, to = col + count;
    if (count > 0) {
        // A wide character cut in half loses its other half.
        if (l.characters[col] & Cell::Continuation) {
            from = std::max(col - 1, 0);
            l.characters[from] = Cell::Blank;
        }
        if (to < LineCells && (l.characters[to] & Cell::Continuation)) {
            l.characters[to] = Cell::Blank;
            ++to;
        }
        if (!l.marks.empty()) {
            DropMarks(l, col, col + count);
        }
    }
    flag |= UnderlineFlag();
    // The compiler is told that the two areas do not overlap, so bytes must not point into this
    // line's cells.
    std::uint32_t* __restrict cells = l.characters + col;
    const std::uint8_t* __restrict in = bytes;
    if (count <= 16) {
        // A word between colour changes: plain loops, no call.
        const ColorPair colors = currentColors_;
        const std::uint8_t attribute = attribute_;
        for (int i = 0; i < count; ++i) {
            cells[i] = in[i] | flag;
            l.colors[col + i] = colors;
            l.attributes[col + i] = attribute;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            cells[i] = in[i] | flag;
        }
        std::fill(l.colors + col, l.colors + col + count, currentColors_);
        std::memset(l.attributes + col, attribute_, static_cast<std::size_t>(count));
    }
    if (fresh) {
        // A line just allocated replaces an empty slot, so its whole width is redrawn, not just
        // the part with text.
        InvalidateCells(row, 0, cols_);
    } else if (count > 0) {
        InvalidateCells(row, from, to);
    }
}

// Works on columns from up to but not including to, and on the list alone: the Marks flag in the
// cells is left to callers, which overwrite those cells.
void ScreenBuffer::DropMarks(Line& l, int from, int to) {
    std::erase_if(l.marks, [&](const Mark& m) { return m.column >= from && m.column < to; });
}

// Gives a row a line to write to, allocating one for a null slot. The row is not checked here, so
// callers must keep it within 0 to rows_ - 1.
ScreenBuffer::Line& ScreenBuffer::RowLine(int row) {
    Line*& slot = ring_[WrapIndex(origin_ + row)];
    if (!slot) {
        slot = NewBlankLine();
        scrollDirty_ = true;
        InvalidateCells(row, 0, cols_);
    }
    return *slot;
}

void ScreenBuffer::BlankCells(int col, int row, int count) {
    // kSpaces holds LineCells characters, so a longer count would read past its end.
    count = std::min(count, static_cast<int>(LineCells));
    // In this mode blanks are ordinary spaces in the current colours and attribute.
    if (eraseColoring_ == EraseColoring::Default) {
        PutChars(col, row, kSpaces, count);
        return;
    }
    // Blanks in the background colour the text has, without its attribute.
    const std::uint8_t attribute = attribute_;
    const ColorPair colors = currentColors_;
    // PutBytes takes colours and attribute from the members, so they are exchanged for this one
    // write and must be put back after it.
    attribute_ = 0;
    currentColors_ = EraseColors();
    PutChars(col, row, kSpaces, count);
    attribute_ = attribute;
    currentColors_ = colors;
}

void ScreenBuffer::WriteText(const std::uint8_t* bytes, int count) {
    if (count < 0) {
        count = 0;
    }
    if (!modes_.autowrap) {
        // The text stops at the last column, whose character each further
        // one overwrites.
        const int col = std::clamp<int>(cursor_.column, 0, cols_ - 1);
        const int room = cols_ - col;
        // Example with 80 columns, the cursor at 78 and the text ABCD: room is 2, so A goes to
        // column 78 and D, the last, to 79. The cursor ends on column 79, not past it.
        if (count > room) {
            PutChars(col, cursor_.row, bytes, room - 1);
            PutChars(cols_ - 1, cursor_.row, bytes + count - 1, 1);
        } else {
            PutChars(col, cursor_.row, bytes, count);
        }
        MoveCursor(std::min(col + count, cols_ - 1), cursor_.row);
        lastWrite_ = {cursor_.row, static_cast<std::int16_t>(std::min(col + count, cols_) - 1),
                      cursor_.column};
        return;
    }
    // A cursor at cols_ means the line is full: n is then 0 and the text starts on the next line.
    // From column 78 of 80, five bytes put 2 on this line, which is marked as wrapped, and 3 on
    // the next.
    while (cursor_.column + count > cols_) {
        const int n = std::max(cols_ - cursor_.column, 0);
        PutChars(cursor_.column, cursor_.row, bytes, n);
        MarkWrapped();
        LineFeed();
        MoveCursor(0, cursor_.row);
        bytes += n;
        count -= n;
    }
    PutChars(cursor_.column, cursor_.row, bytes, count);
    MoveCursor(std::min(cursor_.column + std::max(count, 1), cols_), cursor_.row);
    // Remembered for AddMark, so that a combining mark arriving next finds its base character.
    lastWrite_ = {cursor_.row, static_cast<std::int16_t>(cursor_.column - 1), cursor_.column};
}

void ScreenBuffer::MarkWrapped() {
    if (cursor_.row >= 0 && cursor_.row < rows_) {
        RowLine(cursor_.row).wrapped = true;
    }
}

// Writes one character of one or two cells at the cursor and moves past it. For width 2 the word
// must already carry the Wide flag; the right half gets Continuation.
void ScreenBuffer::PutWord(std::uint32_t word, int width) {
    // A screen of one column cannot hold a wide character, so the replacement character stands in
    // for it.
    if (cols_ < width) {
        word = 0xFFFD;
        width = 1;
    }
    int col = cursor_.column;
    if (col + width > cols_) {
        if (modes_.autowrap) {
            // A wide character that does not fit leaves the last column
            // as it was and starts the next line.
            MarkWrapped();
            LineFeed();
            col = 0;
        } else {
            // Without autowrap the character is pushed back until it fits: on 80 columns a wide
            // one lands on 78 and 79.
            col = cols_ - width;
        }
    }
    col = std::max(col, 0);
    const int row = cursor_.row;
    if (row < 0 || row >= rows_) {
        return;
    }
    Line& l = RowLine(row);
    int from = col, to = col + width;
    if (l.characters[col] & Cell::Continuation && col > 0) {
        from = col - 1;
        l.characters[from] = Cell::Blank;
    }
    if (to < LineCells && (l.characters[to] & Cell::Continuation)) {
        l.characters[to] = Cell::Blank;
        ++to;
    }
    if (!l.marks.empty()) {
        DropMarks(l, col, col + width);
    }
    l.characters[col] = word | UnderlineFlag();
    if (width == 2) {
        l.characters[col + 1] = Cell::Continuation;
    }
    for (int c = col; c < col + width; ++c) {
        l.colors[c] = currentColors_;
        l.attributes[c] = attribute_;
    }
    InvalidateCells(row, from, to);
    lastWrite_ = {static_cast<std::int16_t>(row), static_cast<std::int16_t>(col), 0};
    const int next = col + width;
    MoveCursor(modes_.autowrap ? next : std::min(next, cols_ - 1), row);
    // Filled in after the move, because the cursor may have been held at the last column and its
    // real place is known only now.
    lastWrite_.cursorAfter = cursor_.column;
}

void ScreenBuffer::AddMark(char32_t mark) {
    const int row = cursor_.row;
    if (row < 0 || row >= rows_) {
        return;
    }
    // The cell just written, when the cursor has not moved since; else the
    // one before the cursor; at the start of a line a blank of its own.
    int col;
    // The cell before the cursor is not enough: without autowrap a character written in column 79
    // of 80 leaves the cursor on 79 too, so its mark would go to column 78.
    if (lastWrite_.row == row && lastWrite_.cursorAfter == cursor_.column &&
        lastWrite_.column >= 0 && lastWrite_.column < cols_) {
        col = lastWrite_.column;
    } else {
        col = std::min<int>(cursor_.column, cols_) - 1;
    }
    if (col < 0) {
        // PutWord also moves the cursor and records the blank in lastWrite_, which is where the
        // column comes from.
        PutWord(' ', 1);
        col = lastWrite_.column;
    }
    Line& l = RowLine(row);
    // Marks belong to the left half of a wide character. If column 0 itself is a right half there
    // is no base, and the mark is dropped below.
    if ((l.characters[col] & Cell::Continuation) && col > 0) {
        --col;
    }
    if (l.characters[col] & Cell::Continuation) {
        return;
    }
    int have = 0;
    if (l.characters[col] & Cell::Marks) {
        for (const Mark& m : l.marks) {
            have += m.column == col;
        }
    }
    // Marks beyond the limit are dropped, which keeps a stream of them from growing the list
    // without end.
    if (have >= Cell::MaxMarks) {
        return;
    }
    // The list keeps the order of arrival, and MarksOf returns the marks in that order.
    l.marks.push_back({static_cast<std::uint8_t>(col), mark});
    l.characters[col] |= Cell::Marks;
    const int width = (l.characters[col] & Cell::Wide) ? 2 : 1;
    InvalidateCells(row, col, std::min(col + width, cols_));
}

// Surrogates and numbers beyond Unicode are replaced before the width is looked up. Controls come
// through with width 1 and are replaced after it, so they take one visible cell.
void ScreenBuffer::WriteCodePoint(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    const int width = WidthOf(c);
    if (width == 0) {
        AddMark(c);
        return;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        c = 0xFFFD; // a control has no place in text
    }
    PutWord(width == 2 ? (c | Cell::Wide) : c, width);
}

// Decodes UTF-8 and writes the characters. Nothing is kept between calls, so a sequence cut at the
// end of s becomes a replacement character; callers must hand over whole sequences.
void ScreenBuffer::WriteUnicode(const std::uint8_t* s, int count) {
    const std::uint8_t* const end = s + std::max(count, 0);
    while (s < end) {
        const std::uint8_t b = *s;
        if (b < 0x80) {
            // Runs of ASCII as single cells, the common case.
            if (b >= 0x20 && b != 0x7F && modes_.autowrap && cursor_.column < cols_ &&
                cursor_.row >= 0 && cursor_.row < rows_) {
                const std::uint8_t* p = s;
                const int room = cols_ - cursor_.column;
                while (p < end && p - s < room && *p >= 0x20 && *p < 0x7F) {
                    ++p;
                }
                const int n = static_cast<int>(p - s);
                const int col = cursor_.column;
                // Unicode cells: ASCII reads the same, but is not taken in a
                // code page.
                PutBytes(col, cursor_.row, s, n, 0);
                MoveCursor(col + n, cursor_.row);
                lastWrite_ = {cursor_.row, static_cast<std::int16_t>(col + n - 1), cursor_.column};
                s = p;
                continue;
            }
            WriteCodePoint(b);
            ++s;
            continue;
        }
        int need;
        char32_t c;
        char32_t min;
        // The lead byte gives the number of bytes to follow and the smallest value that needs that
        // length. C0, C1, F5 and above, and a continuation byte on its own, cannot start a
        // character.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, c = b & 0x07, min = 0x10000;
        } else {
            WriteCodePoint(0xFFFD);
            ++s;
            continue;
        }
        int got = 0;
        const std::uint8_t* p = s + 1;
        while (got < need && p < end && (*p & 0xC0) == 0x80) {
            // Each byte adds 6 bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro sign.
            c = (c << 6) | (*p & 0x3F);
            ++p;
            ++got;
        }
        // The minimum rejects needlessly long forms: E0 80 AF decodes to 0x2F, below 0x800. For E2
        // 82 41 the result is one replacement character followed by the letter A.
        if (got < need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // What was read is one bad character; the byte that stopped it
            // starts the next.
            c = 0xFFFD;
        }
        WriteCodePoint(c);
        s = p;
    }
}

void ScreenBuffer::InsertCharacters(int n) {
    const int row = cursor_.row;
    if (row < 0 || row >= rows_) {
        return;
    }
    const int col = std::clamp<int>(cursor_.column, 0, cols_ - 1);
    // At most the cells from the cursor to the edge can be replaced, so keep below cannot become
    // negative.
    n = std::clamp(n, 1, cols_ - col);
    Line& l = RowLine(row);
    // The gap would part the two halves of this wide character, so both become blanks first.
    if ((l.characters[col] & Cell::Continuation) && col > 0) {
        l.characters[col - 1] = Cell::Blank;
        l.characters[col] = Cell::Blank;
    }
    const int keep = cols_ - col - n;
    // On 80 columns with the cursor at 70 and n = 4, keep is 6: cells 70 to 75 move to 74 to 79,
    // and the last four fall off. The areas overlap, hence memmove.
    std::memmove(l.characters + col + n, l.characters + col, sizeof(std::uint32_t) * keep);
    std::memmove(l.colors + col + n, l.colors + col, sizeof(ColorPair) * keep);
    std::memmove(l.attributes + col + n, l.attributes + col, static_cast<std::size_t>(keep));
    if (l.characters[cols_ - 1] & Cell::Wide) {
        l.characters[cols_ - 1] = Cell::Blank; // its right half went off the line
    }
    for (Mark& m : l.marks) {
        if (m.column >= col) {
            // The column is a byte; the cap keeps a mark pushed far right from wrapping round to a
            // low column.
            m.column = static_cast<std::uint8_t>(std::min(m.column + n, 255));
        }
    }
    std::erase_if(l.marks, [&](const Mark& m) { return m.column >= cols_; });
    const bool bce = eraseColoring_ == EraseColoring::CurrentBackground;
    for (int c = col; c < col + n; ++c) {
        l.characters[c] = Cell::Blank;
        // With background erasing the gap takes the erase colours and no attribute; otherwise it
        // looks like text written now.
        l.colors[c] = bce ? EraseColors() : currentColors_;
        l.attributes[c] = bce ? 0 : attribute_;
    }
    // Starts one cell before the cursor, because the left half of a split wide character may have
    // been blanked there.
    InvalidateCells(row, std::max(col - 1, 0), cols_);
}

void ScreenBuffer::DeleteCharacters(int n) {
    const int row = cursor_.row;
    if (row < 0 || row >= rows_) {
        return;
    }
    const int col = std::clamp<int>(cursor_.column, 0, cols_ - 1);
    n = std::clamp(n, 1, cols_ - col);
    Line& l = RowLine(row);
    if ((l.characters[col] & Cell::Continuation) && col > 0) {
        l.characters[col - 1] = Cell::Blank;
    }
    // The left half of this character is among the deleted cells, so its right half is blanked
    // before it moves.
    if (col + n < cols_ && (l.characters[col + n] & Cell::Continuation)) {
        l.characters[col + n] = Cell::Blank;
    }
    const int keep = cols_ - col - n;
    // On 80 columns with the cursor at 70 and n = 4, cells 74 to 79 move to 70 to 75, and 76 to 79
    // are blanked below.
    std::memmove(l.characters + col, l.characters + col + n, sizeof(std::uint32_t) * keep);
    std::memmove(l.colors + col, l.colors + col + n, sizeof(ColorPair) * keep);
    std::memmove(l.attributes + col, l.attributes + col + n, static_cast<std::size_t>(keep));
    // The deleted cells' marks must go before the others shift: a mark at 75 moves to 71 and would
    // then count as deleted.
    std::erase_if(l.marks, [&](const Mark& m) { return m.column >= col && m.column < col + n; });
    for (Mark& m : l.marks) {
        if (m.column >= col + n) {
            m.column = static_cast<std::uint8_t>(m.column - n);
        }
    }
    const bool bce = eraseColoring_ == EraseColoring::CurrentBackground;
    for (int c = cols_ - n; c < cols_; ++c) {
        l.characters[c] = Cell::Blank;
        l.colors[c] = bce ? EraseColors() : currentColors_;
        l.attributes[c] = bce ? 0 : attribute_;
    }
    InvalidateCells(row, std::max(col - 1, 0), cols_);
}

// Blanks cells in place; the rest of the line and the cursor stay where they are.
void ScreenBuffer::EraseCharacters(int n) {
    const int col = std::clamp<int>(cursor_.column, 0, cols_ - 1);
    n = std::clamp(n, 1, cols_ - col);
    BlankCells(col, cursor_.row, n);
}

void ScreenBuffer::ScrollRegionBy(int n, bool up) {
    n = std::max(n, 1);
    // The lines leaving the top are kept as scroll-back in this case alone; in a region or on the
    // alternate screen they are lost.
    if (up && RegionIsWholeScreen() && !alternate_) {
        ScrollUpTimes(n);
        return;
    }
    const int height = std::abs(regionBottom_ - regionTop_) + 1;
    // After as many steps as the region has rows it is blank, so a larger n would change nothing
    // more.
    for (int i = 0; i < std::min(n, height); ++i) {
        if (up) {
            ScrollRegionUp();
        } else {
            ScrollRegionDown();
        }
    }
    scrollDirty_ = true;
}

void ScreenBuffer::FillScreen(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        c = 0xFFFD;
    }
    int width = WidthOf(c);
    // A character without a width cannot fill a cell, so the screen is filled with spaces.
    if (width == 0) {
        c = ' ';
        width = 1;
    }
    for (int r = 0; r < rows_; ++r) {
        Line& l = RowLine(r);
        l.marks.clear();
        for (int col = 0; col < LineCells; ++col) {
            std::uint32_t w = Cell::Blank;
            if (width == 1 && col < cols_) {
                w = c;
            } else if (width == 2 && col % 2 == 0 && col + 1 < cols_) {
                w = c | Cell::Wide;
            } else if (width == 2 && col % 2 == 1 && col < cols_) {
                w = Cell::Continuation;
            }
            l.characters[col] = w;
            l.colors[col] = defaultColors_;
            l.attributes[col] = 0;
        }
    }
    InvalidateAll();
}

// --- cursor ---------------------------------------------------------------

void ScreenBuffer::SetCursor(int col, int row) {
    // The column may equal cols_, the place just after a full line, from which the next character
    // wraps. The row must be a real one.
    MoveCursor(std::clamp(col, 0, cols_), std::clamp(row, 0, rows_ - 1));
}

// Moves up inside the region; at its top it either scrolls the region down or stops. A count of 0
// or less is taken as 1, as in the other cursor moves.
void ScreenBuffer::CursorUp(int n, bool scroll) {
    if (n <= 0) {
        n = 1;
    }
    // Once the region is scrolled through, further scrolls change nothing.
    int scrolls = 0;
    const int height = std::abs(regionBottom_ - regionTop_) + 1;
    for (; n > 0; --n) {
        if (regionTop_ < cursor_.row) {
            MoveCursor(cursor_.column, cursor_.row - 1);
        } else if (scroll) {
            if (scrolls++ > height) {
                break;
            }
            ScrollDown();
        } else {
            break;
        }
    }
}

void ScreenBuffer::CursorDown(int n, bool scroll) {
    if (n <= 0) {
        n = 1;
    }
    for (; n > 0; --n) {
        if (cursor_.row < regionBottom_) {
            MoveCursor(cursor_.column, cursor_.row + 1);
        } else if (scroll) {
            if (RegionIsWholeScreen() && !alternate_) {
                // Takes all the steps still left in one go, hence the break after it. From row 22
                // with the region's bottom at 23 and n = 5, one step moves the cursor and 4 lines
                // scroll.
                ScrollUpTimes(n);
            } else {
                const int height = std::abs(regionBottom_ - regionTop_) + 1;
                for (int i = 0; i < std::min(n, height + 1); ++i) {
                    ScrollRegionUp();
                }
                scrollDirty_ = true;
            }
            break;
        } else {
            break;
        }
    }
}

void ScreenBuffer::CursorLeft(int n) {
    if (n <= 0) {
        n = 1;
    }
    MoveCursor(std::max(cursor_.column - n, 0), cursor_.row);
}

void ScreenBuffer::CursorRight(int n) {
    if (n <= 0) {
        n = 1;
    }
    MoveCursor(std::min(cursor_.column + n, cols_), cursor_.row);
}

void ScreenBuffer::Backspace(bool destructive) {
    CursorLeft(1);
    if (destructive) {
        BlankCells(cursor_.column, cursor_.row, 1);
    }
}

// Looks from the next column on, so a cursor on a stop goes to the following one. Without a
// further stop it ends at cols_.
void ScreenBuffer::Tab() {
    int col = cursor_.column;
    if (col < cols_) {
        ++col;
        while (col < cols_ && !TabStop(col)) {
            ++col;
        }
        MoveCursor(col, cursor_.row);
    }
}

void ScreenBuffer::LineFeed() {
    // A cursor on the region's last row, or below it, ends on that row and the region scrolls. The
    // column is kept; going to column 0 is left to the caller.
    if (cursor_.row + 1 > regionBottom_) {
        MoveCursor(cursor_.column, regionBottom_);
        ScrollUp();
    } else {
        MoveCursor(cursor_.column, cursor_.row + 1);
    }
    scrollDirty_ = true;
}

// --- scrolling ------------------------------------------------------------

void ScreenBuffer::ScrollRegionUp() {
    FreeRow(regionTop_);
    // Upwards in ascending order: each target has been emptied by the step before. The top row's
    // line goes to the free list, not to the scroll-back.
    for (int r = regionTop_ + 1; r <= regionBottom_; ++r) {
        MoveRow(r, r - 1);
    }
    AllocateRow(regionBottom_);
    InvalidateScreenRows(std::min<int>(regionTop_, regionBottom_), regionBottom_);
}

void ScreenBuffer::ScrollRegionDown() {
    FreeRow(regionBottom_);
    // Downwards the order has to be descending. Ascending, the first move would replace the second
    // row's line, and the top line would be carried all the way down.
    for (int r = regionBottom_ - 1; r >= regionTop_; --r) {
        MoveRow(r, r + 1);
    }
    AllocateRow(regionTop_);
    InvalidateScreenRows(std::min<int>(regionTop_, regionBottom_), regionBottom_);
}

// Scrolls the main screen by advancing origin_, so that the top rows become scroll-back without
// being copied. The rest works out which window rows changed, depending on whether the view
// follows.
void ScreenBuffer::ScrollUpTimes(long n) {
    // Taken before origin_ changes, as afterwards the two differ in any case.
    const bool liveView = view_ == origin_;
    scrollbackFilled_ = true;
    if (n >= ringLines_) {
        // Every slot has been the spare once: the whole ring is blank.
        for (int s = 0; s < ringLines_; ++s) {
            AllocateSlot(s);
        }
        origin_ = WrapIndex(origin_ + n);
    } else {
        // The row that comes in at the bottom was the spare; in a coloured
        // erase it takes the colour of now.
        const bool coloured = !(EraseColors() == defaultColors_);
        for (long i = 0; i < n; ++i) {
            origin_ = WrapIndex(origin_ + 1);
            // The former spare is now the bottom row, and the slot after it, until now the oldest
            // scroll-back line, becomes the spare. With 1000 slots, 24 rows and origin 990, the
            // origin becomes 991, the bottom row is slot 14 and the new spare slot 15.
            AllocateSlot(origin_ + rows_);
            if (coloured) {
                AllocateSlot(origin_ + rows_ - 1);
            }
        }
    }
    if (!IsHolding() && liveView && n < rows_ && !allDirty_) {
        // The view follows: what it showed moves up n rows; the rows that
        // come in at the bottom are new.
        view_ = origin_;
        // Adds up the scrolls since the last ClearDirt. From a full screen's height on nothing
        // shown before remains, so everything is redrawn.
        scrolled_ += static_cast<int>(n);
        if (scrolled_ >= rows_) {
            InvalidateAll();
        } else {
            const int k = static_cast<int>(n);
            // The rows' marks move with them: the ring of marks turns, and
            // the rows that come in start clean.
            dirtyBase_ += static_cast<unsigned>(k);
            for (int r = rows_ - k; r < rows_; ++r) {
                DirtyAt(r) = DirtyRow{};
            }
            InvalidateWindowRows(rows_ - k, k);
        }
    } else if (!IsHolding() || n >= ringLines_) {
        // While holding, this branch means that the whole ring was blanked: the view keeps its
        // place but all it shows has changed.
        if (!IsHolding()) {
            view_ = origin_;
        }
        InvalidateAll();
    } else {
        // The view stays: the rows that show the screen change, and so does
        // a row whose old line was reused as the new spare.
        InvalidateScreenRows(0, rows_ - 1);
        for (long i = 0; i < n; ++i) {
            // Runs back over the n slots blanked as spares in the loop above and finds the window
            // row of each; a result of rows_ or more is out of sight.
            const int w = WrapIndex(origin_ - i + rows_ - view_);
            if (w < rows_) {
                InvalidateWindowRows(w, 1);
            }
        }
    }
    scrollDirty_ = true;
}

void ScreenBuffer::ScrollUp() {
    if (RegionIsWholeScreen() && !alternate_) {
        ScrollUpTimes(1);
    } else {
        ScrollRegionUp();
    }
    scrollDirty_ = true;
}

void ScreenBuffer::ScrollDown() {
    // Works on the region even when that is the whole screen: the top gets a blank row, not a line
    // back from the scroll-back.
    ScrollRegionDown();
    scrollDirty_ = true;
}

// --- erasing --------------------------------------------------------------

void ScreenBuffer::EraseToCursor() {
    BlankCells(0, cursor_.row, cursor_.column);
}

void ScreenBuffer::EraseToEndOfLine(bool lastCellWhenPending) {
    // After a character in the last column the cursor is past it and there would be nothing to
    // erase. With the flag set, on 80 columns, col is 79 and that one cell is blanked.
    const int col = lastCellWhenPending && wrapPending_ ? cols_ - 1 : cursor_.column;
    BlankCells(col, cursor_.row, cols_ - col);
}

void ScreenBuffer::EraseLine() {
    EraseRow(cursor_.row);
    InvalidateScreenRows(cursor_.row, cursor_.row);
    scrollDirty_ = true;
}

void ScreenBuffer::EraseToEndOfScreen(bool lastCellWhenPending) {
    EraseToEndOfLine(lastCellWhenPending);
    for (int r = cursor_.row + 1; r < rows_; ++r) {
        EraseRow(r);
    }
    InvalidateAll();
    scrollDirty_ = true;
}

void ScreenBuffer::EraseFromStartOfScreen() {
    EraseToCursor();
    for (int r = 0; r < cursor_.row && r < rows_; ++r) {
        EraseRow(r);
    }
    InvalidateScreenRows(0, std::min<int>(cursor_.row, rows_ - 1));
    scrollDirty_ = true;
}

// Opens blank rows at the cursor by moving the rows below it towards the region's bottom, where
// lines drop out. Unlike the cursor moves, a count of 0 or less does nothing.
void ScreenBuffer::InsertLines(int n) {
    if (n <= 0) {
        return;
    }
    const int row = cursor_.row;
    // Past the region's height every further insertion gives the same lines.
    n = std::min(n, std::max(regionBottom_ - row + 1, 1));
    for (int i = 0; i < n; ++i) {
        FreeRow(regionBottom_);
        for (int r = regionBottom_ - 1; r >= row; --r) {
            MoveRow(r, r + 1);
        }
        AllocateRow(row);
    }
    InvalidateAll();
    scrollDirty_ = true;
}

void ScreenBuffer::DeleteLines(int n) {
    if (n < 1) {
        return;
    }
    const int row = cursor_.row;
    n = std::min(n, std::max(regionBottom_ - row + 1, 1));
    for (int i = 0; i < n; ++i) {
        FreeRow(row);
        int r = row;
        for (; r < regionBottom_; ++r) {
            MoveRow(r + 1, r);
        }
        // After the loop r is the region's bottom, the row the moves left empty.
        AllocateRow(r);
    }
    InvalidateAll();
    scrollDirty_ = true;
}

void ScreenBuffer::ClearScreen() {
    MoveCursor(0, 0);
    // The main screen's lines go to the scroll-back; the alternate screen
    // has none.
    if (!alternate_) {
        // Moving the origin by a whole screen turns all its rows into scroll-back without copying
        // a line.
        origin_ = WrapIndex(origin_ + rows_);
        scrollbackFilled_ = true;
    }
    if (!IsHolding()) {
        view_ = origin_;
    }
    // The new screen's blanks take the erase colours the text had.
    for (int r = 0; r <= rows_; ++r) {
        // The loop runs up to and including rows_, so the spare row is blanked as well.
        AllocateRow(r);
    }
    // Reset after the rows are allocated, as their blanks take the erase colours from the text
    // colours.
    currentColors_ = defaultColors_;
    SetScrollRegion(0, rows_ - 1);
    scrollDirty_ = true;
    InvalidateAll(true);
}

// Rows are 0-based and both bounds belong to the region. The pair 0, 0 stands for the whole
// screen, so a region of row 0 alone cannot be set.
int ScreenBuffer::SetScrollRegion(int top, int bottom) {
    if (top == 0 && bottom == 0) {
        regionTop_ = 0;
        regionBottom_ = static_cast<std::uint8_t>(rows_ - 1);
    } else {
        // The bounds are bytes; what does not fit is cut, not checked.
        regionTop_ = static_cast<std::uint8_t>(top);
        regionBottom_ = static_cast<std::uint8_t>(bottom);
    }
    return 0;
}

// --- tab stops ------------------------------------------------------------

void ScreenBuffer::SetTabStop(int column, bool on) {
    if (column >= 0 && column < TabStopCount) {
        tabStops_[column] = on;
    }
}

void ScreenBuffer::ClearAllTabStops() {
    tabStops_.fill(false);
}

bool ScreenBuffer::TabStop(int column) const {
    return column >= 0 && column < TabStopCount && tabStops_[column];
}

// --- size and view --------------------------------------------------------

void ScreenBuffer::SetSize(int cols, int rows) {
    // Asked before the size changes, so that a region covering the whole screen still covers it
    // afterwards.
    const bool whole = RegionIsWholeScreen();
    const int oldRows = rows_;
    const int oldCols = cols_;
    cols_ = ClampCols(cols);
    if (cols_ > oldCols) {
        // Lines were made blank as far as the old width.
        const auto widen = [&](Line* l) {
            if (!l) {
                return;
            }
            // Beyond the old width a line may still hold cells from a time when the screen was
            // wider; without this they would reappear. Lines in freeLines_ need no such care, as
            // BlankLine covers the new width on reuse.
            for (int c = oldCols; c < cols_; ++c) {
                l->characters[c] = Cell::Blank;
                l->colors[c] = defaultColors_;
                l->attributes[c] = defaultAttribute_;
            }
            // An earlier narrowing may have cut this character in two, and its right half has just
            // been blanked.
            if (oldCols > 0 && (l->characters[oldCols - 1] & Cell::Wide)) {
                l->characters[oldCols - 1] = Cell::Blank;
            }
            DropMarks(*l, oldCols, LineCells);
        };
        std::for_each(ring_.begin(), ring_.end(), widen);
        std::for_each(mainRows_.begin(), mainRows_.end(), widen);
    }
    rows_ = ClampRows(rows);
    if (!alternate_ && rows_ < oldRows && cursor_.row >= rows_) {
        // The lines above go to the scroll-back, so that the cursor's line
        // (a shell's prompt) stays on the smaller screen.
        const int up = cursor_.row - rows_ + 1;
        const bool live = view_ == origin_;
        origin_ = WrapIndex(origin_ + up);
        MoveCursor(cursor_.column, cursor_.row - up);
        if (live) {
            view_ = origin_;
        }
        scrollbackFilled_ = true;
    }
    // Rows the screen gains would show the oldest scroll-back: start them
    // blank instead.
    for (int r = oldRows + 1; r <= rows_; ++r) {
        FreeRow(r);
    }
    if (alternate_) {
        // The main screen's rows that no longer fit are given up; rows gained are null and so come
        // back blank.
        for (std::size_t r = static_cast<std::size_t>(rows_); r < mainRows_.size(); ++r) {
            if (mainRows_[r]) {
                freeLines_.push_back(mainRows_[r]);
            }
        }
        mainRows_.resize(static_cast<std::size_t>(rows_), nullptr);
    }
    if (whole || regionBottom_ >= rows_) {
        SetScrollRegion(0, rows_ - 1);
    }
    MoveCursor(std::min<int>(cursor_.column, cols_), std::min<int>(cursor_.row, rows_ - 1));
    InvalidateAll(true);
    scrollDirty_ = true;
}

// --- modes ------------------------------------------------------------------

void ScreenBuffer::ResetModes() {
    // Leaving the alternate screen first brings the main rows back; of the other modes, reverse
    // alone makes a full redraw necessary.
    SetAlternateScreen(false);
    const bool redraw = modes_.reverse;
    modes_ = ScreenModes{};
    if (redraw) {
        InvalidateAll(true);
    }
    Touch();
}

void ScreenBuffer::SetReverseScreen(bool on) {
    if (modes_.reverse != on) {
        modes_.reverse = on;
        InvalidateAll(true);
    }
}

void ScreenBuffer::SetCursorVisible(bool on) {
    modes_.cursorVisible = on;
    Touch();
}

void ScreenBuffer::SetCursorStyle(int style) {
    modes_.cursorStyle = std::clamp(style, 0, 6);
    Touch();
}

void ScreenBuffer::SetMouse(int tracking) {
    // Takes the three tracking modes it knows; any other number turns mouse reports off.
    modes_.mouse = tracking == 1000 || tracking == 1002 || tracking == 1003 ? tracking : 0;
}

void ScreenBuffer::SetAlternateScreen(bool on) {
    if (on == alternate_) {
        return;
    }
    if (on) {
        // The main screen's lines are kept aside; the alternate screen
        // starts blank in their place.
        mainRows_.assign(static_cast<std::size_t>(rows_), nullptr);
        for (int r = 0; r < rows_; ++r) {
            Line*& slot = ring_[WrapIndex(origin_ + r)];
            // The pointer moves to mainRows_ and the slot becomes null, so that each line keeps
            // one owner. The scroll-back stays in the ring.
            mainRows_[r] = slot;
            slot = nullptr;
        }
    } else {
        for (int r = 0; r < rows_; ++r) {
            // The alternate screen's line is given up before the main one takes its slot again.
            // Neither scrolling nor clearing moves origin_ while the alternate screen is on, so
            // the rows fit back in.
            FreeRow(r);
            if (static_cast<std::size_t>(r) < mainRows_.size()) {
                ring_[WrapIndex(origin_ + r)] = mainRows_[r];
                mainRows_[r] = nullptr;
            }
        }
        for (Line* l : mainRows_) {
            if (l) {
                freeLines_.push_back(l);
            }
        }
        mainRows_.clear();
    }
    alternate_ = on;
    // Otherwise a combining mark coming next could join a cell of the screen just left.
    lastWrite_ = {};
    view_ = origin_;
    scrollDirty_ = true;
    InvalidateAll(true);
}

void ScreenBuffer::SetRingSize(int lines) {
    const int size = std::clamp(lines, MinRingLines, MaxRingLines);
    if (size == ringLines_) {
        return;
    }
    // The newest lines, the screen's spare row the last of them, keep their
    // order; the screen starts where as many of them fit above it.
    const int keep = std::min(size, ringLines_);
    std::vector<Line*> ring(static_cast<std::size_t>(size), nullptr);
    // From 1000 to 500 slots with 24 rows, the origin becomes 475, the spare slot 499 and the
    // oldest kept line slot 0. This needs keep to be above rows_, or the origin would be negative.
    const int newOrigin = keep - 1 - rows_;
    for (int k = 0; k < keep; ++k) {
        Line*& old = ring_[WrapIndex(origin_ + rows_ - k)];
        ring[static_cast<std::size_t>(newOrigin + rows_ - k)] = old;
        old = nullptr;
    }
    // What is still here are the oldest lines, which have no place in a smaller ring.
    for (Line*& l : ring_) {
        if (l) {
            freeLines_.push_back(l);
            l = nullptr;
        }
    }
    ring_ = std::move(ring);
    ringLines_ = size;
    TrimFreeLines();
    origin_ = newOrigin;
    view_ = origin_;
    anchor = previousEnd = currentEnd = LinePosition{};
    scrollDirty_ = true;
    InvalidateAll(true);
}

void ScreenBuffer::TrimFreeLines() {
    // Lines kept for reuse beyond what a screen needs go back to the heap.
    while (freeLines_.size() > static_cast<std::size_t>(MaxRows + 1)) {
        delete freeLines_.back();
        freeLines_.pop_back();
    }
}

void ScreenBuffer::ClearScrollback() {
    if (scrollbackFilled_) {
        // Covers the slots that are neither screen nor spare: with 24 rows and 1000 slots, 25 to
        // 999 counted from the origin.
        for (int s = rows_ + 1; s < ringLines_; ++s) {
            FreeSlot(origin_ + s);
        }
        // The flag saves this walk when nothing has been scrolled off since; code that moves
        // origin_ forward sets it again.
        scrollbackFilled_ = false;
    }
    TrimFreeLines();
    view_ = origin_;
    anchor = previousEnd = currentEnd = LinePosition{};
    scrollDirty_ = true;
    InvalidateAll(true);
}

void ScreenBuffer::SetView(long view) {
    // Stored as given, without a range check; ViewDistance reduces the difference to the origin
    // when rows are marked.
    view_ = view;
    scrollDirty_ = true;
    InvalidateAll(true);
}

} // namespace talma
