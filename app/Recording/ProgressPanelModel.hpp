#pragma once

#include "Concurrency/Observable.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingPhase.hpp"
#include "Types/Geometry.hpp"

#include <functional>
#include <optional>
#include <string>

namespace movlark {

// The encoding progress panel without a toolkit: it watches the recording's phase, progress,
// pass and saving flag and says what the panel shows, where it sits and whether Cancel may ask
// to discard. A form draws it and runs the confirmation.
//
// Frames are global points with a bottom-left origin (y up). Main thread only: deliveries come
// through the observables' executor and are read against the current phase and pass at that
// moment, not the values current when they were published.
class ProgressPanelModel {
public:
    static constexpr double panelWidth = 280;
    static constexpr double panelHeight = 82;

    struct Source {
        Observable<RecordingPhase>& phase;
        Observable<double>& progress;
        Observable<int>& pass;
        Observable<bool>& saving;
        // Discards the encoding; does nothing unless still encoding.
        std::function<void()> cancelEncoding;
        // The format being encoded, read when the panel shows and at each step; none: GIF.
        std::function<OutputFormat()> format = {};
        // True while a quit waits for this encoding (the panel then says so); none: never.
        Observable<bool>* quitting = nullptr;
    };

    // What the panel shows; kept between encodings until the next show and deliveries.
    struct View {
        bool visible = false;
        Point origin;        // global, y up
        std::string label;   // one line of status
        double barValue = 0; // 0…1
        bool barIndeterminate = false;
        bool barAnimating = false;
        std::string barAccessibilityValue;
        bool cancelEnabled = true;
    };

    // `visibleFrame`: the main screen's visible frame, or else the first screen's; none without
    // a screen (the panel then stays hidden).
    ProgressPanelModel(Source source, std::function<std::optional<Rect>()> visibleFrame);

    // Centres the panel in `visibleFrame`.
    static Point origin(Rect visibleFrame);
    // "Encoding GIF…", naming the format that is encoded.
    static std::string encodingText(OutputFormat format = OutputFormat::gif);
    static std::string optimizingText();
    static std::string savingText();
    // What the panel says while a quit waits for the encoding.
    static std::string quittingText();
    // The confirmation's texts, in the order message, informative text, keep, discard.
    static std::string confirmTitle();
    static std::string confirmMessage();
    static std::string keepEncodingTitle();
    static std::string discardTitle();
    static std::string panelAccessibilityLabel();
    static std::string progressAccessibilityLabel();

    const View& view() const { return view_; }
    // The form redraws after every change of the view.
    std::function<void()> onChanged;

    // Cancel was clicked: true when the form should ask (only while encoding).
    bool shouldConfirmCancel() const;
    // The person chose to discard the recording.
    void discard();

private:
    void phaseChanged(RecordingPhase phase);
    void progressChanged(double progress);
    void passChanged(int pass);
    void savingChanged(bool saving);
    void quittingChanged(bool quitting);
    bool isQuitting() const;
    // The label's words before the percentage.
    std::string stepText() const;
    void show();
    void changed();
    OutputFormat format() const;

    Source source_;
    std::function<std::optional<Rect>()> visibleFrame_;
    View view_;
    Observable<RecordingPhase>::Subscription phaseSubscription_;
    Observable<double>::Subscription progressSubscription_;
    Observable<int>::Subscription passSubscription_;
    Observable<bool>::Subscription savingSubscription_;
    Observable<bool>::Subscription quittingSubscription_;
};

} // namespace movlark
