#pragma once

#include <QWidget>

namespace movlark {

class RecordingState;

// The three large buttons at the top of the home window: Record Region, Record Window, Record
// Screen. Each calls the same trigger of the recording controller as the hot key and the status
// menu, so in every phase a press does what the trigger does there. Equal widths; objectNames
// "home.capture.region", "home.capture.window", "home.capture.fullScreen".
class CaptureActionsView : public QWidget {
    Q_OBJECT

public:
    explicit CaptureActionsView(RecordingState& recordingState, QWidget* parent = nullptr);
};

} // namespace movlark
