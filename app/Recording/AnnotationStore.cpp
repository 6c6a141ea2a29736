/*
 * Holds the drawings and the current drawing settings, and passes each change to the observers
 * through notify(), after the new value is in place. Time comes from the shared clock; pausing and
 * resuming touch that clock alone and notify nobody.
 */
#include "Recording/AnnotationStore.hpp"

#include <algorithm>

namespace movlark {

AnnotationStore::AnnotationStore() : AnnotationStore(std::make_shared<RecordingClock>()) {}

// A null clock is replaced by a new one, so the other methods use clock_ without a check.
AnnotationStore::AnnotationStore(std::shared_ptr<RecordingClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<RecordingClock>()) {}

void AnnotationStore::notify(Change change) {
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    // An observer removed during this round is still called in it; one added is first called at
    // the next change.
    for (const auto& [token, observer] : observers)
        if (observer) observer(change);
}

void AnnotationStore::setAnnotations(std::vector<Annotation> annotations) {
    annotations_ = std::move(annotations);
    notify(Change::annotations);
}

void AnnotationStore::append(Annotation annotation) {
    annotations_.push_back(std::move(annotation));
    notify(Change::annotations);
}

void AnnotationStore::setActiveTool(AnnotationTool tool) {
    // Not compared with the old value, so setting the same tool again notifies too.
    activeTool_ = tool;
    notify(Change::activeTool);
}

void AnnotationStore::setActiveColor(AnnotationColor color) {
    activeColor_ = color;
    notify(Change::activeColor);
}

void AnnotationStore::setActiveLineWidth(double width) {
    activeLineWidth_ = width;
    notify(Change::activeLineWidth);
}

int AnnotationStore::addObserver(Observer observer) {
    // Tokens count up from 1 and aren't reused after a removal, so an old token can't remove a
    // newer observer.
    const int token = nextToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void AnnotationStore::removeObserver(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void AnnotationStore::beginRecording() {
    // The clock starts before the list is emptied, so observers told of the empty list already
    // read the new recording's time.
    clock_->begin();
    setAnnotations({});
}

void AnnotationStore::pauseRecording() {
    clock_->pause();
}

void AnnotationStore::resumeRecording() {
    clock_->resume();
}

double AnnotationStore::elapsedRecordingTime() const {
    return clock_->elapsed();
}

void AnnotationStore::undoLastAnnotation() {
    if (annotations_.empty()) return;
    annotations_.pop_back();
    notify(Change::annotations);
}

void AnnotationStore::reset() {
    clock_->reset();
    setAnnotations({});
}

} // namespace movlark
