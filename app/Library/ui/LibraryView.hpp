#pragma once

#include "Library/HomeLibraryModel.hpp"
#include "Settings/PreferenceValues.hpp"

#include <QAbstractScrollArea>
#include <QTimer>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace movlark {

class LibraryItemView;
class ThumbnailLoader;
class ViewerOpening;
class WorkQueue;

// The home window's library: the model's entries as grid cells in 180-point columns (as many as
// fit, 16 points apart and around) or as full-width rows with a divider after each, in a
// vertically scrolling area that takes the keyboard focus. With the focus, Return, Enter and
// line feed open the selected entry, Delete and Backspace remove it, Right/Down and Left/Up move
// the selection (scrolling it into view), and the Menu key or Shift+F10 opens the selected
// entry's menu at its cell; other keys travel on. The selected entry is the current one: while
// the view has the focus its cell wears the focus mark, and Tab into a view without a selection
// selects the first entry.
//
// Only the entries in view have cells: every cell of a layout has the same size, so the place of
// any entry is a little arithmetic, and a library of ten thousand entries costs the few cells
// that fit the window. A cell that scrolls out of view goes, with its thumbnail request if that
// has not started; one that comes into view is made then, its file resolved and its thumbnail
// asked of a ThumbnailLoader working on `thumbnails` (a lane the viewers do not use).
//
// Traces "library" {layout, selected, cells: [{id, filename, rect}]} whenever what it shows
// changes or its window moves: every entry, with the global rectangle of the part in view, or
// null.
class LibraryView : public QAbstractScrollArea {
    Q_OBJECT

public:
    LibraryView(HomeLibraryModel& model, ViewerOpening& viewer, WorkQueue& thumbnails, LibraryLayout layout,
                QWidget* parent = nullptr);
    ~LibraryView() override;

    void setLibraryLayout(LibraryLayout layout);
    LibraryLayout libraryLayout() const { return layout_; }
    // Lays the entries out again when they changed, else updates the selection marks.
    void modelChanged();
    // The cells there are: those of the entries in view, in library order.
    const std::vector<LibraryItemView*>& items() const { return items_; }
    // Writes every cell's "… ago" again for the present moment. While the view is shown this
    // runs every second as long as a cell shows an entry under a minute old, else every 30 s.
    void refreshAges();
    // Where the entry at `index` of the model lies in the whole scrolled content.
    QRect contentRect(std::size_t index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The size of a cell (grid) or row (list) of the current layout, and the columns that fit.
    void measure();
    // Sets the scroll range for the content and places the cells in view.
    void layoutContent();
    // Makes the cells that came into view, drops those that left it, and puts each in its place.
    void placeCells();
    LibraryItemView* makeCell(const GIFHistoryEntry& entry);
    void dropCell(LibraryItemView* item);
    void dropAllCells();
    void loadThumbnail(LibraryItemView* item);
    void scheduleTrace();
    void trace();
    void showMenu(const QString& id, const QPoint& globalPosition);
    // The selected entry's menu, opened from the keyboard over its cell (brought into view).
    void showMenuForSelection();
    // Scrolls just enough to show the selected entry's whole cell.
    void scrollToSelection();
    // The focus mark on the selected cell exactly while the view has the focus.
    void updateFocusMarks();

    HomeLibraryModel& model_;
    ViewerOpening& viewer_;
    LibraryLayout layout_;
    std::unique_ptr<ThumbnailLoader> thumbnails_;
    int cellHeight_ = 0;
    int columns_ = 1;
    int left_ = 0;
    std::unordered_map<std::string, LibraryItemView*> cells_;
    std::vector<LibraryItemView*> items_;
    std::vector<std::string> shownIDs_;
    QTimer traceTimer_;
    QTimer ageTimer_;
    // Entries whose files are gone leave in one prune a turn later, never from inside a layout.
    QTimer prune_;
    std::string lastTrace_;
};

} // namespace movlark
