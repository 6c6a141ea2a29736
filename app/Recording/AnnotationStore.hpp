#pragma once

#include "Processing/Annotation.hpp"
#include "Processing/AnnotationColor.hpp"
#include "Processing/AnnotationTool.hpp"
#include "Recording/RecordingClock.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace movlark {

// The live annotations of a region recording: the finished drawings, the tool, colour and line
// width for the next one, and the pause-aware recording clock that stamps each drawing. Main
// thread only. The clock is shared with the screen recorder (clock()), so annotation times and
// frame capture times line up.
class AnnotationStore {
public:
    // Which published value changed.
    enum class Change { annotations, activeTool, activeColor, activeLineWidth };
    using Observer = std::function<void(Change)>;

    // A store with a clock on the default time source.
    AnnotationStore();
    // A store on the given clock (tests pass one with a fake time source).
    explicit AnnotationStore(std::shared_ptr<RecordingClock> clock);

    // The published values. Each setter tells every observer, synchronously, after the change.
    const std::vector<Annotation>& annotations() const { return annotations_; }
    void setAnnotations(std::vector<Annotation> annotations);
    void append(Annotation annotation);
    AnnotationTool activeTool() const { return activeTool_; }
    void setActiveTool(AnnotationTool tool);
    AnnotationColor activeColor() const { return activeColor_; }
    void setActiveColor(AnnotationColor color);
    double activeLineWidth() const { return activeLineWidth_; }
    void setActiveLineWidth(double width);

    // Observers are called in the order they were added; the token removes one.
    int addObserver(Observer observer);
    void removeObserver(int token);

    // Starts the recording clock and empties the list (one change).
    void beginRecording();
    void pauseRecording();
    void resumeRecording();
    // Seconds on the recording clock; 0 before beginRecording() and after reset().
    double elapsedRecordingTime() const;
    // Removes the newest annotation; nothing on an empty list.
    void undoLastAnnotation();
    // Empties the list and stops the clock; tool, colour and width stay.
    void reset();

    const std::shared_ptr<RecordingClock>& clock() const { return clock_; }

private:
    void notify(Change change);

    std::shared_ptr<RecordingClock> clock_;
    std::vector<Annotation> annotations_;
    AnnotationTool activeTool_ = AnnotationTool::arrow;
    AnnotationColor activeColor_ = AnnotationColor::red;
    double activeLineWidth_ = 3.0;
    std::vector<std::pair<int, Observer>> observers_;
    int nextToken_ = 1;
};

} // namespace movlark
