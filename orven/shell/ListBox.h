#pragma once

// The list box of the main window's four lists: a model/view list with the
// old list-box behaviour the panes rely on.
//
// - Entries are plain strings. A sorted list keeps them in case-insensitive
//   order (insertions go to their sorted place); an unsorted one keeps the
//   order they were added in.
// - Extended selection: click, Shift+click, Ctrl+click, Shift+arrows, Ctrl+Space.
// - The caret item (the focused row) is separate from the selection.
// - With tab stops on, '\t' in an entry moves on to the next tab stop
//   (default every 32 dialog units).
// - The horizontal extent (in pixels) sets the width that can be scrolled to;
//   0 means no horizontal scrolling beyond the visible width.
// - setItems fills the list in one model reset; 100,000 entries are cheap.
// - An entry may carry the bytes it stands for, when its text does not give
//   them back (a name that is not UTF-8); entryBytes returns them, or the
//   text in UTF-8.
//
// - The details view (off by default) shows columns under a header: the
//   name, size, date and permissions each entry was given; a click on a
//   column's header sorts by it, a second click the other way round.
//
// Notifications go out as notify(code) with the lbn:: codes of Commands.h:
// SelChange when the selection changes by the user, DblClk, SetFocus and
// KillFocus. The main window turns them into its list commands.

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include <cstdint>
#include <limits>

class QHeaderView;
class QStandardItemModel;

#include <functional>
#include <string>
#include <vector>

namespace orven {

// One entry's columns in the details view. Sizes and times are kept as
// numbers and put in the locale's words only for the rows painted.
struct ListBoxColumns {
    QString name; // empty: the entry's text up to its information
    QString permissions;
    std::int64_t size = -1;                                       // -1: no size
    std::int64_t time = std::numeric_limits<std::int64_t>::min(); // min: no date
    bool timeIsLocal = false; // a wall-clock time as listed, without a zone

    // "3.00 MiB", and the short date and time, as the locale writes them.
    QString sizeText() const;
    QString dateText() const;
};

class ListBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<QString>& items() const { return items_; }
    // bytes: empty, or one for each item ("" where the text says it all);
    // columns: empty, or one for each item.
    void setItems(std::vector<QString> items, bool sorted, std::vector<std::string> bytes = {},
                  std::vector<ListBoxColumns> columns = {});
    int add(const QString& text, bool sorted, std::string bytes = {});
    int insert(int index, const QString& text, std::string bytes = {});
    bool remove(int index);
    void clear();
    std::string entryBytes(int index) const;
    const ListBoxColumns* columns(int index) const; // null when the entry has none
    // Reorders the entries by a details column (0 name, 1 size, 2 date,
    // 3 permissions); ".." stays first.
    void sortByColumn(int column, bool descending);

private:
    std::vector<QString> items_;
    std::vector<std::string> bytes_;      // empty, or one for each item
    std::vector<ListBoxColumns> columns_; // empty, or one for each item
};

// Case-insensitive order of a sorted list.
bool listBoxLess(const QString& a, const QString& b);

class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void setSorted(bool sorted); // applies to entries added from now on
    bool isSorted() const { return sorted_; }
    void setUseTabStops(bool on);
    bool usesTabStops() const { return useTabStops_; }
    // Tab stops in dialog units (bx/4 pixels); empty restores every 32.
    void setTabStops(std::vector<int> dialogUnits);
    std::vector<int> tabStopPixels() const; // the stops in pixels, for measuring
    void setDialogBaseUnitX(int bx);

    // Content.
    // One reset; sorted when sorted (and then by the details view's column
    // when one was clicked). bytes and columns as for ListBoxModel::setItems.
    void setItems(std::vector<QString> items, std::vector<std::string> bytes = {},
                  std::vector<ListBoxColumns> columns = {});
    int addString(const QString& text, std::string bytes = {}); // returns the new index
    int insertString(int index, const QString& text);           // -1 appends
    bool deleteString(int index);
    void resetContent();
    int count() const;
    QString text(int index) const;
    std::string entryBytes(int index) const; // what the entry stands for
    const std::vector<QString>& items() const;
    // First entry after start (wrapping) that begins with prefix, without
    // regard to case; -1 when none. start -1 searches from the top.
    int findString(int start, const QString& prefix) const;
    int findStringExact(int start, const QString& text) const;

    // Selection and caret.
    int selCount() const;
    std::vector<int> selectedItems() const; // ascending
    bool isSelected(int index) const;
    void setSel(bool select, int index); // index -1: every entry
    void selItemRange(bool select, int first, int last);
    int caretIndex() const; // -1 when the list is empty
    void setCaretIndex(int index);
    int topIndex() const;
    void setTopIndex(int index);

    // Horizontal extent in pixels (0: none).
    void setHorizontalExtent(int pixels);
    int horizontalExtent() const { return extent_; }
    // Width in pixels of an entry as drawn (tabs expanded), for the extent.
    int textWidth(const QString& text) const;

    ListBoxModel* listModel() const { return model_; }

    // The details view.
    void setDetailsView(bool on);
    bool detailsView() const { return header_ != nullptr; }
    QHeaderView* header() const { return header_; }
    // -1 while the entries keep their own order.
    int sortColumn() const { return sortColumn_; }
    void sortByColumn(int column, Qt::SortOrder order);

    // Entries may be dragged out: onto the other pane (a transfer of the
    // selection) and, from the local pane, onto the desktop as the files in
    // localDir.
    void setDragSource(bool remote, std::function<std::string()> localDir);
    // A drag out of the remote file list also offers the selected files as
    // local files: they are received (commandHooks().receiveForDrag) only
    // when a drop target outside the program asks for them.
    void setDragDownloads(bool on) { dragDownloads_ = on; }
    // What a drag of the selected entries carries.
    QMimeData* dragData() const;

signals:
    void notify(int code);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void startDrag(Qt::DropActions actions) override;

private:
    friend class ListBoxDelegate;
    void updateItemWidth();
    int rowHeight() const;

    ListBoxModel* model_;
    bool sorted_ = false;
    bool useTabStops_ = false;
    bool notifyingSelection_ = true;
    std::vector<int> tabStops_;
    int bx_ = 8;
    int extent_ = 0;
    QHeaderView* header_ = nullptr;
    QStandardItemModel* headerModel_ = nullptr;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    void placeHeader();
    bool dragRemote_ = false;
    bool dragDownloads_ = false;
    std::function<std::string()> dragLocalDir_;
};

// The format of a drag from one of the panes: "local" or "remote".
inline constexpr const char* kPaneDragFormat = "application/x-orven-pane";

} // namespace orven
