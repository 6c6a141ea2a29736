#pragma once

#include "Recording/ProgressPanelModel.hpp"

#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QWidget;

namespace movlark {

class PanelWindow;
class RecordingState;

// The small floating panel shown centred on the main screen while a finished recording is
// encoded: status text, a progress bar with the percentage and Cancel, which asks before it
// discards the recording. A frameless tool window ("encodingPanel") that never takes the focus.
// It follows the recording state's phase, progress, pass and saving flag; made once at launch and
// kept for the life of the process. Main thread only.
class EncodingProgressPanel {
public:
    explicit EncodingProgressPanel(RecordingState& state);
    // Following any source of the four values (tests).
    explicit EncodingProgressPanel(ProgressPanelModel::Source source);
    ~EncodingProgressPanel();
    EncodingProgressPanel(const EncodingProgressPanel&) = delete;
    EncodingProgressPanel& operator=(const EncodingProgressPanel&) = delete;

    QWidget* window() const;
    const ProgressPanelModel& model() const { return *model_; }

    // Cancel's action, and a recording trigger's during encoding: outside encoding (or while the
    // file is saved) nothing; otherwise it opens the confirmation, above the panel, and returns
    // at once (an open one comes to the front); Discard cancels the encoding, Escape answers
    // "Keep Encoding". The confirmation closes unanswered when the encoding ends.
    void cancelClicked();
    // Closes the confirmation unanswered, off the screen at once: the encoding has ended and
    // what follows on this thread (the hand-over) must not leave a question up that cannot act.
    void closeConfirmation();
    // The confirmation while it is open (null otherwise), for tests.
    QMessageBox* confirmation() const;

    // The main screen's visible frame (y up), or the first screen's; none without a screen.
    static std::optional<Rect> mainVisibleFrame();

private:
    void refresh();

    std::unique_ptr<ProgressPanelModel> model_;
    PanelWindow* window_ = nullptr;
    QLabel* label_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace movlark
