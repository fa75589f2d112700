/*
 * Implements a list view that behaves like a classic list box: entries are held by ListBoxModel,
 * drawn by ListBoxDelegate, and selection, focus and double clicks are reported through the notify
 * signal. The model keeps the texts, and optionally raw bytes and column data, in parallel
 * vectors; an optional vector is either empty or as long as the texts, and changes must preserve
 * that. A shared flag keeps selection changes made through the setters silent. With the details
 * view on, a header defines the columns, a refill repeats the chosen sort and the item width
 * follows the sections. A drag packs the selected entries, and remote ones can be received when a
 * drop target asks for them.
 */
#include "ListBox.h"

#include "Commands.h"

#include "transfer/FileActions.h"

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace orven {

// Compares folded text, so "ABC" and "abc" are equivalent and neither comes first.
// ListBoxModel::setItems sorts by the same folded keys, and add relies on that order for its
// binary search, so the two must change together.
bool listBoxLess(const QString& a, const QString& b) {
    return a.toCaseFolded() < b.toCaseFolded();
}

int ListBoxModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is an entry, and entries have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(items_.size())) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return items_[static_cast<std::size_t>(index.row())];
    }
    return {};
}

QString ListBoxColumns::sizeText() const {
    // A negative size stands for unknown and leaves the cell blank, while 0 is shown as a real
    // size.
    return size < 0 ? QString() : QLocale().formattedDataSize(size);
}

QString ListBoxColumns::dateText() const {
    // The smallest 64-bit value marks an entry without a time.
    if (time == std::numeric_limits<std::int64_t>::min()) {
        return {};
    }
    QDateTime t = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
    // A local time is stored as its wall-clock reading counted as if in UTC, so its date and time
    // fields are taken over without a zone shift: 43200 shows 12:00 whatever the zone. Other times
    // are true UTC and are converted.
    t = timeIsLocal ? QDateTime(t.date(), t.time()) : t.toLocalTime();
    return QLocale().toString(t, QLocale::ShortFormat);
}

namespace {

// Puts v into the given order (order[i]: the old index of the new i-th).
template <typename T>
void permute(std::vector<T>& v, const std::vector<std::uint32_t>& order) {
    // An empty vector means this kind of data is not kept, and it must stay empty; the indices in
    // order would run past its end.
    if (v.empty()) {
        return;
    }
    std::vector<T> out(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Entries are moved out, so order must name an index no more than once. The order 2, 0, 1
        // turns a, b, c into c, a, b.
        out[i] = std::move(v[order[i]]);
    }
    v = std::move(out);
}

} // namespace

void ListBoxModel::setItems(std::vector<QString> items, bool sorted, std::vector<std::string> bytes,
                            std::vector<ListBoxColumns> columns) {
    // Padding or cutting to the number of items restores the parallel lengths before permute and
    // later lookups index by row. A padded entry is empty and falls back on its text.
    if (!bytes.empty()) {
        bytes.resize(items.size());
    }
    if (!columns.empty()) {
        columns.resize(items.size());
    }
    if (sorted && items.size() > 1) {
        // Fold the case once per entry, not once per comparison.
        const std::size_t n = items.size();
        std::vector<QString> keys(n);
        std::vector<std::uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = items[i].toCaseFolded();
            order[i] = static_cast<std::uint32_t>(i);
        }
        // The sort moves indices while the keys stay put, so one resulting order can be applied to
        // all three vectors. Being stable, it leaves names that differ only in case in the order
        // they arrived.
        std::stable_sort(order.begin(), order.end(),
                         [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        permute(items, order);
        permute(bytes, order);
        permute(columns, order);
    }
    // The reset makes views drop what they hold about the old rows, including selection and caret,
    // so callers that want these back must set them again.
    beginResetModel();
    items_ = std::move(items);
    bytes_ = std::move(bytes);
    columns_ = std::move(columns);
    endResetModel();
}

// Returns null for a list without column data or an index out of range. The pointer refers into
// the vector, so do not keep it across a change of the model.
const ListBoxColumns* ListBoxModel::columns(int index) const {
    if (columns_.empty() || index < 0 || index >= static_cast<int>(columns_.size())) {
        return nullptr;
    }
    return &columns_[static_cast<std::size_t>(index)];
}

void ListBoxModel::sortByColumn(int column, bool descending) {
    const std::size_t n = items_.size();
    std::vector<std::uint32_t> order;
    order.reserve(n);
    std::size_t first = 0;
    // Entries whose whole text is ".." are collected at the front in their original order, and
    // first counts them so that the sort can start behind them. For b, "..", a the order becomes
    // 1, 0, 2, and sorting by name from position 1 on gives 1, 2, 0.
    for (std::size_t i = 0; i < n; ++i) {
        if (items_[i] == QLatin1String("..")) {
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(first++),
                         static_cast<std::uint32_t>(i));
        } else {
            order.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // Without column data this blank record stands in for each entry, so sizes, times and
    // permissions compare equal and the name decides.
    static const ListBoxColumns none;
    const auto cols = [this](std::uint32_t i) -> const ListBoxColumns& {
        return columns_.empty() ? none : columns_[i];
    };
    // Names fold their case once; the other columns fall back on the name.
    std::vector<QString> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QString& name = cols(static_cast<std::uint32_t>(i)).name;
        keys[i] = (name.isEmpty() ? items_[i] : name).toCaseFolded();
    }
    // Equal values in the chosen column fall through to the folded name; column 0 and unknown
    // columns compare by name straight away.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        const ListBoxColumns& ca = cols(a);
        const ListBoxColumns& cb = cols(b);
        switch (column) {
        case 1:
            if (ca.size != cb.size) {
                return ca.size < cb.size;
            }
            break;
        case 2:
            if (ca.time != cb.time) {
                return ca.time < cb.time;
            }
            break;
        case 3:
            if (ca.permissions != cb.permissions) {
                return ca.permissions < cb.permissions;
            }
            break;
        default:
            break;
        }
        return keys[a] < keys[b];
    };
    const auto begin = order.begin() + static_cast<std::ptrdiff_t>(first);
    // Descending order swaps the arguments rather than negating the result: a negated comparison
    // would be true for equal entries, which std::stable_sort does not allow. The name used to
    // break ties runs backwards as well.
    if (descending) {
        std::stable_sort(begin, order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return less(b, a); });
    } else {
        std::stable_sort(begin, order.end(), less);
    }
    beginResetModel();
    permute(items_, order);
    permute(bytes_, order);
    permute(columns_, order);
    endResetModel();
}

// With sorted set, the items must already be in listBoxLess order. The upper bound puts a new
// entry behind its equals: "b" added to a, B, c lands at index 2.
int ListBoxModel::add(const QString& text, bool sorted, std::string bytes) {
    auto pos =
        sorted ? std::upper_bound(items_.begin(), items_.end(), text, listBoxLess) : items_.end();
    return insert(static_cast<int>(pos - items_.begin()), text, std::move(bytes));
}

int ListBoxModel::insert(int index, const QString& text, std::string bytes) {
    const int size = static_cast<int>(items_.size());
    // An index out of range, such as -1, appends. The return value is the row really used.
    if (index < 0 || index > size) {
        index = size;
    }
    // The first entry that brings bytes creates the vector, with blanks for the existing rows so
    // that the indices line up.
    if (!bytes.empty() && bytes_.empty()) {
        bytes_.resize(items_.size());
    }
    beginInsertRows({}, index, index);
    items_.insert(items_.begin() + index, text);
    if (!bytes_.empty()) {
        bytes_.insert(bytes_.begin() + index, std::move(bytes));
    }
    // An inserted row has no column data yet; a default record keeps the later rows matched to
    // their own.
    if (!columns_.empty()) {
        columns_.insert(columns_.begin() + index, ListBoxColumns());
    }
    endInsertRows();
    return index;
}

bool ListBoxModel::remove(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        return false;
    }
    // The three erasures belong between the begin and end calls, because attached views adjust
    // their selection and current row from this announcement.
    beginRemoveRows({}, index, index);
    items_.erase(items_.begin() + index);
    if (!bytes_.empty()) {
        bytes_.erase(bytes_.begin() + index);
    }
    if (!columns_.empty()) {
        columns_.erase(columns_.begin() + index);
    }
    endRemoveRows();
    return true;
}

void ListBoxModel::clear() {
    beginResetModel();
    items_.clear();
    bytes_.clear();
    columns_.clear();
    endResetModel();
}

std::string ListBoxModel::entryBytes(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        return {};
    }
    const auto i = static_cast<std::size_t>(index);
    // Blank bytes mean that none were given, so the text itself is returned, encoded as UTF-8.
    if (!bytes_.empty() && !bytes_[i].empty()) {
        return bytes_[i];
    }
    return items_[i].toStdString();
}

// Draws an entry the way a list box does: plain text, tabs expanded, the
// selection in the highlight colour and a dotted frame on the caret item.
class ListBoxDelegate : public QStyledItemDelegate {
public:
    // The list is also the QObject parent, so it deletes the delegate and the plain pointer stays
    // valid for the delegate's life.
    explicit ListBoxDelegate(ListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString text = index.data().toString();
        const QPalette& pal = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        QRect r = option.rect;
        // The row is widened to the viewport so that the highlight and the caret frame reach the
        // right edge even behind a short item.
        r.setWidth(std::max(r.width(), list_->viewport()->width()));
        if (selected) {
            // Taking the Active colour group keeps the selection in the same colour when the
            // window is not active.
            p->fillRect(r, pal.brush(QPalette::Active, QPalette::Highlight));
        }
        p->setPen(
            pal.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        if (list_->header_) {
            drawColumns(p, r, index.row(), text, option.fontMetrics);
        } else {
            drawExpanded(p, r, text, option.fontMetrics);
        }
        if ((option.state & QStyle::State_HasFocus) && list_->hasFocus()) {
            QPen pen(
                pal.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
            pen.setStyle(Qt::DotLine);
            p->setPen(pen);
            // QPainter draws a rectangle's right and bottom lines one pixel outside its size, so
            // the frame is pulled in by one.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

    // The view uses uniform item sizes, so this one answer serves all rows. The width comes from
    // the header in the details view and from the horizontal extent otherwise, but is at least
    // that of the viewport.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int h = option.fontMetrics.height();
        const int wide = list_->header_ ? list_->header_->length() : list_->extent_;
        const int w = std::max(wide, list_->viewport()->width());
        return {w, h};
    }

    // The details view: each column in its header section, clipped to it;
    // sizes right-aligned.
    void drawColumns(QPainter* p, const QRect& r, int row, const QString& text,
                     const QFontMetrics& fm) const {
        // This is null for a list filled without column data; the row then shows its name and
        // leaves the other three cells blank.
        const ListBoxColumns* c = list_->model_->columns(row);
        QString name = c && !c->name.isEmpty() ? c->name : text;
        if (!c || c->name.isEmpty()) {
            // An entry with information shows its name only: the columns say the rest.
            const int info = name.indexOf(QLatin1String("\t| "));
            if (info >= 0) {
                name.truncate(info);
            }
            // Blanks that padded the name up to the information are dropped too: "readme  \t| 12"
            // is shown as "readme". A name taken from the column record skips this and keeps its
            // own trailing blanks.
            while (name.endsWith(QLatin1Char(' '))) {
                name.chop(1);
            }
        }
        const QString cells[] = {name.replace(QLatin1Char('\t'), QLatin1Char(' ')),
                                 c ? c->sizeText() : QString(), c ? c->dateText() : QString(),
                                 c ? c->permissions : QString()};
        const QHeaderView* h = list_->header_;
        for (int col = 0; col < 4; ++col) {
            // r is already shifted by the horizontal scrolling.
            const QRect cell(r.x() + h->sectionPosition(col), r.y(), h->sectionSize(col),
                             r.height());
            // The margins below take 2 + 4 pixels, so a section dragged almost shut is skipped.
            if (cells[col].isEmpty() || cell.width() <= 4) {
                continue;
            }
            const QRect inner = cell.adjusted(2, 0, -4, 0);
            // Saving and restoring confines the clip to this cell; otherwise it would also cut the
            // next columns and the caret frame.
            p->save();
            p->setClipRect(inner);
            const Qt::Alignment align =
                (col == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            p->drawText(inner, static_cast<int>(align),
                        fm.elidedText(cells[col], Qt::ElideRight, inner.width()));
            p->restore();
        }
    }

    void drawExpanded(QPainter* p, const QRect& r, const QString& text,
                      const QFontMetrics& fm) const {
        const int x0 = r.x() + 2;
        // Without tab stops, or without a tab in the text, one call draws the whole line with tabs
        // shown as single blanks.
        if (!list_->useTabStops_ || !text.contains(QLatin1Char('\t'))) {
            p->drawText(QPoint(x0, r.y() + fm.ascent()), QString(text).replace('\t', ' '));
            return;
        }
        const auto stops = list_->tabStopPixels();
        // x is measured from the start of the text, not the widget, so the 2-pixel margin in x0
        // does not shift the tab stops.
        int x = 0;
        int from = 0;
        std::size_t stop = 0;
        while (true) {
            const int tab = text.indexOf(QLatin1Char('\t'), from);
            const QString part = text.mid(from, tab < 0 ? -1 : tab - from);
            p->drawText(QPoint(x0 + x, r.y() + fm.ascent()), part);
            x += fm.horizontalAdvance(part);
            if (tab < 0) {
                break;
            }
            // stop carries over from one tab to the next within a line, so a later tab does not
            // search the stops already passed.
            x = nextStop(stops, stop, x, fm);
            from = tab + 1;
        }
    }

    // Returns the x at which text goes on after a tab. A single stop is a repeating interval: with
    // 64, both 64 and 70 lead to 128. Several stops are absolute positions, and the first one
    // beyond x is used: with 40 and 100, x 50 leads to 100. Past the last stop a tab is one blank
    // wide. The stop index must start at 0 for each text.
    static int nextStop(const std::vector<int>& stops, std::size_t& stop, int x,
                        const QFontMetrics& fm) {
        if (stops.size() == 1) {
            const int every = std::max(1, stops[0]);
            return (x / every + 1) * every;
        }
        while (stop < stops.size() && stops[stop] <= x) {
            ++stop;
        }
        if (stop < stops.size()) {
            return stops[stop++];
        }
        return x + fm.horizontalAdvance(QLatin1Char(' '));
    }

private:
    ListBox* list_;
};

ListBox::ListBox(QWidget* parent) : QListView(parent), model_(new ListBoxModel(this)) {
    setModel(model_);
    setItemDelegate(new ListBoxDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setDragEnabled(false);
    setAcceptDrops(false);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    // This connection has to follow setModel, which gives the view a new selection model. The flag
    // lets the user's changes through and holds back those made by selItemRange and setCaretIndex.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (notifyingSelection_) {
            emit notify(lbn::SelChange);
        }
    });
}

// Entries already present are not reordered; the setting takes effect in later calls of setItems
// and addString.
void ListBox::setSorted(bool sorted) {
    sorted_ = sorted;
}

void ListBox::setUseTabStops(bool on) {
    useTabStops_ = on;
    viewport()->update();
}

void ListBox::setTabStops(std::vector<int> dialogUnits) {
    tabStops_ = std::move(dialogUnits);
    viewport()->update();
}

std::vector<int> ListBox::tabStopPixels() const {
    std::vector<int> px;
    if (tabStops_.empty()) {
        // With no stops set, one default of 32 dialog units is returned, which nextStop treats as
        // an interval: 64 pixels with bx_ 8.
        px.push_back(32 * bx_ / 4);
    } else {
        for (int du : tabStops_) {
            px.push_back(du * bx_ / 4);
        }
    }
    return px;
}

void ListBox::setDialogBaseUnitX(int bx) {
    bx_ = std::max(1, bx);
    viewport()->update();
}

void ListBox::setItems(std::vector<QString> items, std::vector<std::string> bytes,
                       std::vector<ListBoxColumns> columns) {
    model_->setItems(std::move(items), sorted_, std::move(bytes), std::move(columns));
    // The chosen header sort is repeated on new contents, so a refill keeps the order the user
    // picked. A sortColumn_ of -1 means no column was chosen.
    if (header_ && sortColumn_ >= 0) {
        model_->sortByColumn(sortColumn_, sortOrder_ == Qt::DescendingOrder);
    }
}

int ListBox::addString(const QString& text, std::string bytes) {
    return model_->add(text, sorted_, std::move(bytes));
}

// The position is taken as given even when sorted_ is set, as insertion does not look for the
// sorted place.
int ListBox::insertString(int index, const QString& text) {
    return model_->insert(index, text);
}

bool ListBox::deleteString(int index) {
    return model_->remove(index);
}

void ListBox::resetContent() {
    model_->clear();
}

int ListBox::count() const {
    return static_cast<int>(model_->items().size());
}

QString ListBox::text(int index) const {
    const auto& items = model_->items();
    return index >= 0 && index < static_cast<int>(items.size())
               ? items[static_cast<std::size_t>(index)]
               : QString();
}

std::string ListBox::entryBytes(int index) const {
    return model_->entryBytes(index);
}

const std::vector<QString>& ListBox::items() const {
    return model_->items();
}

int ListBox::findString(int start, const QString& prefix) const {
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        // The search starts after start, wraps round and tests start itself last: with 5 entries
        // and start 3 it visits 4, 0, 1, 2, 3. A start of -1 begins at row 0. An empty list skips
        // the loop, so there is no division by zero.
        const int i = (start + k + n) % n;
        if (text(i).startsWith(prefix, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

// Same circular order as findString, but the whole text must match, apart from case.
int ListBox::findStringExact(int start, const QString& s) const {
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k + n) % n;
        if (QString::compare(text(i), s, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int ListBox::selCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

std::vector<int> ListBox::selectedItems() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) {
        rows.push_back(i.row());
    }
    // The selection model lists rows in no promised order; sorting gives callers the entries from
    // top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool ListBox::isSelected(int index) const {
    return index >= 0 && index < count() && selectionModel()->isRowSelected(index, {});
}

// A negative index addresses the whole list, as in a classic list box.
void ListBox::setSel(bool select, int index) {
    if (index < 0) {
        if (count() > 0) {
            selItemRange(select, 0, count() - 1);
        }
        return;
    }
    selItemRange(select, index, index);
}

void ListBox::selItemRange(bool select, int first, int last) {
    // Clamping lets callers pass a range that overshoots the list; one that lies wholly outside,
    // or an empty list, ends with first > last and changes nothing.
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (first > last) {
        return;
    }
    // selectionChanged is emitted inside select, so the flag has to be down around the call.
    // Callers whose state depends on the selection must update it themselves.
    notifyingSelection_ = false;
    selectionModel()->select(QItemSelection(model_->index(first), model_->index(last)),
                             select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    notifyingSelection_ = true;
}

int ListBox::caretIndex() const {
    if (count() == 0) {
        return -1;
    }
    const QModelIndex c = currentIndex();
    // With entries present but no current one, the caret counts as being on the first row; -1 is
    // kept for an empty list.
    return c.isValid() ? c.row() : 0;
}

void ListBox::setCaretIndex(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    notifyingSelection_ = false;
    // NoUpdate moves the caret and leaves the selected rows as they are.
    selectionModel()->setCurrentIndex(model_->index(index), QItemSelectionModel::NoUpdate);
    notifyingSelection_ = true;
}

int ListBox::topIndex() const {
    // The probe lies just inside the viewport's corner. If no entry is there, as in an empty list,
    // the answer is 0.
    const QModelIndex i = indexAt(QPoint(1, 1));
    return i.isValid() ? i.row() : 0;
}

void ListBox::setTopIndex(int index) {
    if (index >= 0 && index < count()) {
        scrollTo(model_->index(index), QAbstractItemView::PositionAtTop);
    }
}

void ListBox::setHorizontalExtent(int pixels) {
    // The extent widens the rows in the plain view; while a header exists, sizeHint uses the
    // header's length instead.
    extent_ = std::max(0, pixels);
    updateItemWidth();
}

int ListBox::textWidth(const QString& s) const {
    const QFontMetrics fm(font());
    if (!useTabStops_ || !s.contains(QLatin1Char('\t'))) {
        // The 4 pixels cover the 2-pixel left margin that drawExpanded uses and as much again on
        // the right.
        return fm.horizontalAdvance(s) + 4;
    }
    const auto stops = tabStopPixels();
    int x = 0, from = 0;
    std::size_t stop = 0;
    while (true) {
        const int tab = s.indexOf(QLatin1Char('\t'), from);
        x += fm.horizontalAdvance(s.mid(from, tab < 0 ? -1 : tab - from));
        if (tab < 0) {
            break;
        }
        // Sharing nextStop with the painter keeps the measured width equal to what drawExpanded
        // draws.
        x = ListBoxDelegate::nextStop(stops, stop, x, fm);
        from = tab + 1;
    }
    return x + 4;
}

void ListBox::focusInEvent(QFocusEvent* e) {
    QListView::focusInEvent(e);
    emit notify(lbn::SetFocus);
}

void ListBox::focusOutEvent(QFocusEvent* e) {
    QListView::focusOutEvent(e);
    emit notify(lbn::KillFocus);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
    QListView::mouseDoubleClickEvent(e);
    // A double click with another button, or on the blank area below the entries, is not reported.
    if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid()) {
        emit notify(lbn::DblClk);
    }
}

void ListBox::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    // The header goes first because it fixes the section widths from which the item width is then
    // taken.
    placeHeader();
    updateItemWidth();
}

void ListBox::setDetailsView(bool on) {
    // Asking for the current state does nothing, so a second header is not created over the first.
    if (on == detailsView()) {
        return;
    }
    if (!on) {
        // The header goes before the model it displays. Both pointers are cleared because a null
        // header_ is how the other methods recognise the plain view.
        delete header_;
        delete headerModel_;
        header_ = nullptr;
        headerModel_ = nullptr;
        // Forgetting the column stops setItems from sorting by it; the rows now shown keep their
        // present order.
        sortColumn_ = -1;
        setViewportMargins(0, 0, 0, 0);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        updateItemWidth();
        viewport()->update();
        return;
    }
    // The model has no rows: it exists to give the header four titled sections.
    headerModel_ = new QStandardItemModel(0, 4, this);
    headerModel_->setHorizontalHeaderLabels(
        {tr("Name"), tr("Size"), tr("Date"), tr("Permissions")});
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setModel(headerModel_);
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics fm(font());
    // Wide enough for the locale's longest forms of a size and a date.
    const QLocale locale;
    header_->resizeSection(
        1, fm.horizontalAdvance(locale.formattedDataSize(std::int64_t(1023) << 20)) + 12);
    // Two-digit month, day and hour make a long sample, and the width of one more digit is added
    // as slack.
    const QDateTime late(QDate(2026, 12, 28), QTime(23, 59, 59));
    header_->resizeSection(2, fm.horizontalAdvance(locale.toString(late, QLocale::ShortFormat)) +
                                  fm.horizontalAdvance(QLatin1Char('0')) + 12);
    header_->resizeSection(3, fm.horizontalAdvance(QStringLiteral("rwxr-xr-x")) + 16);
    // A second click on the same column turns ascending into descending, and a third turns it
    // back; a different column starts ascending.
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        sortByColumn(column, order);
    });
    connect(header_, &QHeaderView::sectionResized, this, [this] { updateItemWidth(); });
    // The columns may be wider than a narrow pane: they scroll with the header.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The header is the receiver, so deleting it also ends this connection when the details view
    // is turned off.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, header_, &QHeaderView::setOffset);
    header_->show();
    placeHeader();
    viewport()->update();
}

void ListBox::sortByColumn(int column, Qt::SortOrder order) {
    if (!header_ || column < 0 || column > 3) {
        return;
    }
    // Storing the choice lets setItems repeat it and lets the next click on the header find the
    // direction to reverse.
    sortColumn_ = column;
    sortOrder_ = order;
    header_->setSortIndicatorShown(true);
    header_->setSortIndicator(column, order);
    model_->sortByColumn(column, order == Qt::DescendingOrder);
    // The reset dropped the selection: the buttons follow it.
    emit notify(lbn::SelChange);
}

void ListBox::placeHeader() {
    if (!header_) {
        return;
    }
    const int h = header_->sizeHint().height();
    // The top margin moves the viewport down and frees the strip into which the header is placed.
    setViewportMargins(0, h, 0, 0);
    const QRect cr = contentsRect();
    header_->setGeometry(cr.left(), cr.top(), viewport()->width(), h);
    // The name takes what the other columns leave, down to a readable width.
    int others = 0;
    for (int col = 1; col < header_->count(); ++col) {
        others += header_->sectionSize(col);
    }
    const int least = QFontMetrics(font()).horizontalAdvance(QLatin1Char('M')) * 12;
    // A viewport of 500 with 260 taken by the others leaves the name 240. In a narrow pane the
    // name keeps 12 letter widths, the sections exceed the viewport and the horizontal scroll bar
    // takes over.
    header_->resizeSection(0, std::max(least, viewport()->width() - others));
}

void ListBox::updateItemWidth() {
    // The uniform item size is taken from the delegate once per layout.
    doItemsLayout();
}

// The directory is passed as a function and called when a drag starts, so the drag uses the
// directory current at that moment. DragOnly lets entries leave the list while the view itself
// takes no drops.
void ListBox::setDragSource(bool remote, std::function<std::string()> localDir) {
    dragRemote_ = remote;
    dragLocalDir_ = std::move(localDir);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

namespace {

constexpr const char* kUriList = "text/uri-list";

// The remote selection as local files, received the first time a drop
// target asks for them (a file manager does so on the drop; hovering and
// asking for the list of formats fetch nothing). The program's own panes
// read only the pane format and keep their transfer.
class RemoteDragData : public QMimeData {
public:
    explicit RemoteDragData(std::vector<std::string> entries) : entries_(std::move(entries)) {}

    QStringList formats() const override {
        QStringList list = QMimeData::formats();
        // The URL list is announced before it exists, since a target would not ask for a format it
        // cannot see. Once setUrls has stored the list the base class names it itself, and the
        // check avoids a duplicate.
        if (!list.contains(QString::fromLatin1(kUriList))) {
            list.append(QString::fromLatin1(kUriList));
        }
        return list;
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType as) const override {
        if (type == QString::fromLatin1(kUriList) && !fetched_) {
            // Set before the transfer starts, so a request that arrives meanwhile does not begin a
            // second one. It also means that a transfer yielding no files is not repeated; later
            // requests get the stored empty list.
            fetched_ = true;
            QList<QUrl> urls;
            // Without a hook installed the list of URLs stays empty.
            if (const auto& receive = commandHooks().receiveForDrag) {
                for (const std::string& path : receive(entries_)) {
                    urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
                }
            }
            // Stored as ordinary data, so every form a target asks for
            // (bytes, text, a list of URLs) comes from it.
            const_cast<RemoteDragData*>(this)->setUrls(urls);
        }
        return QMimeData::retrieveData(type, as);
    }

private:
    std::vector<std::string> entries_;
    mutable bool fetched_ = false;
};

} // namespace

QMimeData* ListBox::dragData() const {
    QMimeData* data = nullptr;
    // With downloads off, a remote drag carries just the pane format, so other programs are
    // offered no files.
    if (dragRemote_ && dragDownloads_) {
        std::vector<std::string> entries;
        for (int index : selectedItems()) {
            // The entries are copied now, so a later change of the selection does not alter what
            // the drop receives.
            entries.push_back(entryBytes(index));
        }
        data = new RemoteDragData(std::move(entries));
    } else {
        data = new QMimeData;
    }
    // The value tells a receiving pane which side the drag came from.
    data->setData(QString::fromLatin1(kPaneDragFormat),
                  dragRemote_ ? QByteArrayLiteral("remote") : QByteArrayLiteral("local"));
    if (!dragRemote_ && dragLocalDir_) {
        QList<QUrl> urls;
        const std::string dir = dragLocalDir_();
        for (int index : selectedItems()) {
            const std::string name = entryName(entryBytes(index));
            // The parent entry is not a file to hand over. For the others, directory "/data" and
            // name "a.txt" make the path "/data/a.txt".
            if (name == ".." || name.empty()) {
                continue;
            }
            const std::string path = dir + "/" + name;
            urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
        }
        data->setUrls(urls);
    }
    return data;
}

void ListBox::startDrag(Qt::DropActions) {
    if (selectedItems().empty()) {
        return;
    }
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, and Qt disposes of the drag object itself, so nothing is
    // deleted here.
    drag->setMimeData(dragData());
    // Copying is the sole action offered, whatever the view proposes, so a target is not invited
    // to move the files away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace orven
