#pragma once

#include "Library/HomeLibraryModel.hpp"
#include "Settings/PreferenceValues.hpp"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace movlark {

class LibraryView;
class PreferencesFileWatcher;
class RecordingState;
class SegmentedControl;
class ViewerOpening;
class WorkQueue;

// The home window ("homeWindow", titled "Movlark"): the name and the capture buttons, then either
// the empty state or the "Recordings" header with the Grid/List switch over the library. It owns
// its library model (a new window starts with no selection), stores the layout switch at once as
// "libraryLayout", keeps its frame under "MovlarkMainWindow" whenever it is moved, resized or
// closed, and opens the first file of a drop in a viewer window. What another process stores in the
// library shows within a moment. 720 × 520 at first, never
// smaller than 480 × 360. The library's thumbnails are made on `thumbnails`.
class HomeWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFrameKey = "MovlarkMainWindow";

    HomeWindow(RecordingState& recordingState, ViewerOpening& viewer, WorkQueue& thumbnails,
               std::function<void()> onClosed);
    ~HomeWindow() override;

    HomeLibraryModel& model() { return *model_; }
    LibraryView* library() const { return library_; }
    // Puts the window where its stored frame says, or centred on the primary screen.
    void placeInitially();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void modelChanged();
    void setDropTargeted(bool targeted);
    void saveFrame();

    std::unique_ptr<HomeLibraryModel> model_;
    ViewerOpening& viewer_;
    WorkQueue& thumbnails_;
    std::function<void()> onClosed_;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* libraryPage_ = nullptr;
    SegmentedControl* layoutSwitch_ = nullptr;
    LibraryView* library_ = nullptr;
    QWidget* dropOverlay_ = nullptr;
    QTimer frameSave_;
    // Another process's change of the library (the developer tool adding an entry) shows here
    // without waiting for a change of this window's own.
    PreferencesFileWatcher* libraryWatch_ = nullptr;
    bool placed_ = false;
};

} // namespace movlark
