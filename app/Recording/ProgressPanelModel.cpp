/*
 * Keeps one View in step with a recording's encoding. Observable deliveries enter through the
 * private handlers, which check the current phase, change view_, call changed() so the form
 * redraws, and in some cases announce the new text. The phase handler shows or hides the panel,
 * and the others ignore deliveries outside encoding. A waiting quit takes precedence over the pass
 * in choosing the label, except while saving sets its own words.
 */
#include "Recording/ProgressPanelModel.hpp"

#include "Accessibility/Announcer.hpp"
#include "Shell/Localizer.hpp"

#include <cmath>
#include <string>

namespace movlark {

ProgressPanelModel::ProgressPanelModel(Source source, std::function<std::optional<Rect>()> visibleFrame)
    : source_(std::move(source)), visibleFrame_(std::move(visibleFrame)) {
    // The constructor's parameter has been moved from by now; format() and the subscriptions must
    // go through source_.
    view_.label = encodingText(format());
    phaseSubscription_ = source_.phase.subscribe([this](const RecordingPhase& p) { phaseChanged(p); });
    progressSubscription_ = source_.progress.subscribe([this](const double& p) { progressChanged(p); });
    passSubscription_ = source_.pass.subscribe([this](const int& n) { passChanged(n); });
    savingSubscription_ = source_.saving.subscribe([this](const bool& s) { savingChanged(s); });
    if (source_.quitting)
        quittingSubscription_ = source_.quitting->subscribe([this](const bool& q) { quittingChanged(q); });
}

Point ProgressPanelModel::origin(Rect visibleFrame) {
    // In a 1920 × 1080 frame at 0, 0 the origin is 820, 499: 960 less half of 280, and 540 less
    // half of 82.
    return {visibleFrame.midX() - panelWidth / 2, visibleFrame.midY() - panelHeight / 2};
}

std::string ProgressPanelModel::encodingText(OutputFormat format) {
    return Localizer::formatText("encodingPanel.label", format,
                                 "Encoding " + std::string(label(format)) + "\u2026");
}
std::string ProgressPanelModel::optimizingText() {
    return Localizer::text("encodingPanel.optimizing", "Optimizing file size…");
}
std::string ProgressPanelModel::savingText() {
    return Localizer::text("encodingPanel.saving", "Saving…");
}
std::string ProgressPanelModel::quittingText() {
    return Localizer::text("encodingPanel.quitting", "Finishing before quitting\u2026");
}
std::string ProgressPanelModel::confirmTitle() {
    return Localizer::text("encodingPanel.cancelConfirm.title", "Discard this recording?");
}
std::string ProgressPanelModel::confirmMessage() {
    return Localizer::text(
        "encodingPanel.cancelConfirm.message",
        "Encoding hasn't finished yet. Canceling now discards the recording, and it can't be "
        "recovered.");
}
std::string ProgressPanelModel::keepEncodingTitle() {
    return Localizer::text("encodingPanel.cancelConfirm.keep", "Keep Encoding");
}
std::string ProgressPanelModel::discardTitle() {
    return Localizer::text("encodingPanel.cancelConfirm.discard", "Discard Recording");
}
std::string ProgressPanelModel::panelAccessibilityLabel() {
    return Localizer::text("encodingPanel.accessibility.panel", "Encoding progress");
}
std::string ProgressPanelModel::progressAccessibilityLabel() {
    return Localizer::text("encodingPanel.accessibility.progress", "Encoding progress");
}

OutputFormat ProgressPanelModel::format() const {
    return source_.format ? source_.format() : OutputFormat::gif;
}

void ProgressPanelModel::changed() {
    if (onChanged) onChanged();
}

void ProgressPanelModel::phaseChanged(RecordingPhase phase) {
    if (phase == RecordingPhase::encoding) {
        show();
        return;
    }
    // A phase change while the panel is already hidden causes no redraw.
    if (!view_.visible) return;
    view_.visible = false;
    changed();
}

void ProgressPanelModel::show() {
    // Undoes what savingChanged may have left from the previous encoding: a disabled Cancel and an
    // animated bar. This happens even without a screen, before the early return.
    view_.cancelEnabled = true;
    view_.barIndeterminate = false;
    view_.barAnimating = false;
    const std::optional<Rect> frame = visibleFrame_ ? visibleFrame_() : std::nullopt;
    if (!frame) {
        changed();
        return;
    }
    view_.origin = origin(*frame);
    view_.visible = true;
    // A new encoding starts from its own words, not the last one's.
    view_.label = stepText();
    changed();
    Announcer::shared().announce(
        Localizer::formatText("encodingPanel.accessibility.announce", format(),
                              "Encoding " + std::string(label(format())) + "\u2026"),
        AnnouncementPriority::high);
}

void ProgressPanelModel::progressChanged(double progress) {
    // A delivery can arrive after encoding has ended, so the phase is read now and late progress
    // is dropped.
    if (source_.phase.value() != RecordingPhase::encoding) return;
    view_.barValue = progress;
    // Truncated, not rounded: 0.999 reads as 99, so 100 appears only once progress reaches 1.
    const long long percent = static_cast<long long>(std::trunc(progress * 100));
    // The program ships English only: the value text is the number and the word.
    view_.barAccessibilityValue = std::to_string(percent) + " percent";
    // While a quit waits, the words alone fill the label: the bar shows how far it is.
    view_.label = isQuitting() ? quittingText() : stepText() + " " + std::to_string(percent) + "%";
    changed();
}

void ProgressPanelModel::passChanged(int pass) {
    // The first pass needs nothing here because show() has already set its label; from pass 2 on
    // the words change and the bar starts again from 0.
    if (source_.phase.value() != RecordingPhase::encoding || pass < 2) return;
    view_.label = stepText();
    view_.barValue = 0;
    changed();
    Announcer::shared().announce(view_.label, AnnouncementPriority::medium);
}

void ProgressPanelModel::savingChanged(bool saving) {
    if (source_.phase.value() != RecordingPhase::encoding) return;
    // Cancel is off for as long as the file is being saved and comes back if saving ends while the
    // phase is still encoding.
    view_.cancelEnabled = !saving;
    if (saving) {
        view_.label = savingText();
        view_.barIndeterminate = true;
        view_.barAnimating = true;
        changed();
        Announcer::shared().announce(view_.label, AnnouncementPriority::medium);
        return;
    }
    // The label is left alone here; the next progress or pass delivery replaces the saving words.
    view_.barAnimating = false;
    view_.barIndeterminate = false;
    changed();
}

bool ProgressPanelModel::isQuitting() const {
    return source_.quitting && source_.quitting->value();
}

std::string ProgressPanelModel::stepText() const {
    // The quit is tested before the pass, so a second pass beginning during a waiting quit keeps
    // the quitting words.
    if (isQuitting()) return quittingText();
    return source_.pass.value() >= 2 ? optimizingText() : encodingText(format());
}

void ProgressPanelModel::quittingChanged(bool quitting) {
    // Only a quit that begins while the panel is showing is handled here. One that began earlier
    // is picked up by show() through stepText().
    if (!quitting || source_.phase.value() != RecordingPhase::encoding || !view_.visible) return;
    view_.label = quittingText();
    changed();
    Announcer::shared().announce(view_.label, AnnouncementPriority::high);
}

bool ProgressPanelModel::shouldConfirmCancel() const {
    // Reads the phase at the moment of the click, so an encoding that has just finished brings up
    // no question.
    return source_.phase.value() == RecordingPhase::encoding;
}

void ProgressPanelModel::discard() {
    if (source_.cancelEncoding) source_.cancelEncoding();
}

} // namespace movlark
