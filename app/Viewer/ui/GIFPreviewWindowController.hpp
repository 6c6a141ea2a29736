#pragma once

#include "Viewer/EditorSession.hpp"
#include "Viewer/ui/EditorControls.hpp"
#include "Viewer/ui/GIFPlayerView.hpp"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

class QShortcut;

namespace movlark {

class PreviewWindow;

// The preview editor's window over an EditorSession: the player above a dark 48-point action
// bar holding the main row (Copy, Save…, Share…, Trim…, Frames…, Crop…, Append…, Discard), the
// Undo and Redo buttons (Ctrl+Z, Ctrl+Shift+Z) and the three mode bars. Every button takes the
// focus (Tab, from the player along the bar; Space or Return presses it; a highlight ring marks
// it), and so do the modes' own controls (the trim bar's knobs, the frame scrubber, the crop
// selection's edges), which a mode gives the focus to when it starts. A floating window,
// `previewWindow`; every control's objectName is the key of its text or accessible label.
// Trace "editor" {state: opened|changed|closed, path, frames, mode, label, undo, redo} whenever
// one of these changes. `onClosed` runs once the window has closed and the session cleaned up.
class GIFPreviewWindowController : public EditorSession::View {
public:
    GIFPreviewWindowController(std::shared_ptr<EditorSession> session, std::function<void()> onClosed);
    ~GIFPreviewWindowController() override;

    void show();
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    QWidget* window() const;
    EditorSession& session() { return *session_; }

    void installPlayer(const GIFFile& file) override;
    void showFrame(std::size_t index) override;
    void startPlayback() override;
    void stopPlayback() override;
    void hideWindow() override;
    void showWindow() override;
    void closeWindow() override;
    Rect shareAnchor() const override;
    void changed() override;

    void windowClosed();

private:
    void buildActionBar();
    void placeMainRow();
    void buildModeBars();
    void refresh();
    void orderFocusChain();
    QWidget* barFor(EditorSession::Mode mode) const;
    QWidget* controlFor(EditorSession::Mode mode) const;
    // Where the focus goes back to when `left` ends: the button that opened it, else one that
    // can take the focus and shows it.
    QWidget* returnFocusFrom(EditorSession::Mode left) const;
    void placeCropOverlay();
    void trace(const char* state);
    QPushButton* button(QWidget* parent, const char* key, const char* english, const QString& colour,
                        std::function<void()> action);

    std::shared_ptr<EditorSession> session_;
    std::function<void()> onClosed_;
    std::unique_ptr<PreviewWindow> window_;
    QWidget* actionBar_ = nullptr;
    GIFPlayerView* player_ = nullptr;
    QWidget* normalControls_ = nullptr;
    QWidget* historyControls_ = nullptr;
    QToolButton* undoButton_ = nullptr;
    QToolButton* redoButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* trimButton_ = nullptr;
    QPushButton* framesButton_ = nullptr;
    QPushButton* cropButton_ = nullptr;
    QShortcut* escapeKey_ = nullptr;
    QWidget* trimControls_ = nullptr;
    TrimBarWidget* trimBar_ = nullptr;
    QLabel* trimLabel_ = nullptr;
    QWidget* frameControls_ = nullptr;
    FrameScrubberWidget* frameScrubber_ = nullptr;
    QLabel* frameLabel_ = nullptr;
    QPushButton* rangeButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QWidget* cropControls_ = nullptr;
    QLabel* cropLabel_ = nullptr;
    CropOverlayWidget* cropOverlay_ = nullptr;
    CropModel* cropModel_ = nullptr;
    EditorSession::Mode shownMode_ = EditorSession::Mode::normal;
    int playerHeight_ = 0;
    std::string lastTrace_;
    bool closed_ = false;
};

} // namespace movlark
