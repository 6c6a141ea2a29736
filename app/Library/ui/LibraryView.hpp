#pragma once

#include "Library/HomeLibraryModel.hpp"
#include "Settings/PreferenceValues.hpp"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace movlark {

class LibraryItemView;
class ViewerOpening;
class WorkQueue;

// The home window's library: the model's entries as grid cells in 180-point columns (as many as
// fit, 16 points apart and around) or as full-width rows with a divider after each, in a
// vertically scrolling area that takes the keyboard focus. With the focus, Return, Enter and
// line feed open the selected entry, Delete and Backspace remove it, Right/Down and Left/Up move
// the selection; other keys travel on. Thumbnails are extracted on `background`. Traces "library"
// {layout, selected, cells: [{id, filename, rect}]} whenever what it shows changes.
class LibraryView : public QScrollArea {
    Q_OBJECT

public:
    LibraryView(HomeLibraryModel& model, ViewerOpening& viewer, WorkQueue& background, LibraryLayout layout,
                QWidget* parent = nullptr);
    ~LibraryView() override;

    void setLibraryLayout(LibraryLayout layout);
    LibraryLayout libraryLayout() const { return layout_; }
    // Rebuilds the items when the entries changed, else updates the selection marks.
    void modelChanged();
    const std::vector<LibraryItemView*>& items() const { return items_; }
    // Writes every item's "… ago" again for the present moment. While the view is shown this
    // runs every second as long as an entry is under a minute old, else every 30 seconds.
    void refreshAges();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeItems();
    void loadThumbnails();
    void scheduleTrace();
    void trace();
    void showMenu(const QString& id, const QPoint& globalPosition);

    HomeLibraryModel& model_;
    ViewerOpening& viewer_;
    LibraryLayout layout_;
    QWidget* content_ = nullptr;
    std::vector<LibraryItemView*> items_;
    std::vector<QWidget*> dividers_;
    std::vector<std::string> shownIDs_;
    QTimer traceTimer_;
    QTimer ageTimer_;
    std::string lastTrace_;
    WorkQueue& background_;
    // Cleared when the view goes: its thumbnail jobs still waiting on the shared queue skip.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace movlark
