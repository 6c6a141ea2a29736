#pragma once

#include "Library/GIFHistoryEntry.hpp"
#include "Settings/PreferenceValues.hpp"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <optional>

class QLabel;

namespace movlark {

class HoverThumbnailView;

// One library entry: a grid cell ("library.cell": the thumbnail over the name and a two-line
// subtitle, 180 points wide) or a list row ("library.row": a 56 × 40 thumbnail beside the name
// and a one-line subtitle, full width). A press selects it; the secondary button asks for its
// menu; dragging hands its file out as text/uri-list. The selected one is tinted and outlined
// (cell) or carries a bar at its leading edge (row).
class LibraryItemView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCellWidth = 180;
    static constexpr int kCellPadding = 8;
    static constexpr int kTextInset = 3; // grid texts, inside the padding
    static constexpr int kCellThumbnailHeight = 110;
    static constexpr int kRowThumbnailWidth = 56;
    static constexpr int kRowThumbnailHeight = 40;

    LibraryItemView(const GIFHistoryEntry& entry, LibraryLayout layout, QWidget* parent = nullptr);
    ~LibraryItemView() override;

    const GIFHistoryEntry& entry() const { return entry_; }
    LibraryLayout layout() const { return layout_; }
    void setSelected(bool selected);
    // The subtitle and accessible name as of `now` (their "… ago" changes as time passes).
    void refreshAge(std::chrono::system_clock::time_point now);
    bool isSelected() const { return selected_; }
    // The keyboard's mark: the current entry of a library view that has the focus wears a
    // dashed ring inside its selection marks.
    void setFocusMark(bool shown);
    bool hasFocusMark() const { return focusMark_; }

    // The resolved file (hovering plays it) and its still, once loaded.
    void setResolvedURL(const std::optional<std::filesystem::path>& url);
    void setThumbnail(const QImage& still);
    bool hasThumbnail() const { return hasThumbnail_; }
    // The pixel side the thumbnail is asked for: 160 in the grid, 80 in the list.
    int thumbnailMaxSize() const;
    HoverThumbnailView* thumbnailView() const { return thumbnail_; }

Q_SIGNALS:
    void pressed(const QString& id);
    void menuRequested(const QString& id, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void elideTexts();
    void startDrag();

    GIFHistoryEntry entry_;
    LibraryLayout layout_;
    bool selected_ = false;
    bool focusMark_ = false;
    bool hasThumbnail_ = false;
    HoverThumbnailView* thumbnail_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QString subtitleText_;
    std::optional<QPoint> pressPoint_;
};

} // namespace movlark
