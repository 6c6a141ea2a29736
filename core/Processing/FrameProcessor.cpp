#include "Processing/FrameProcessor.hpp"

#include "Processing/FrameDelay.hpp"

#include <algorithm>
#include <mutex>

namespace movlark {

namespace {

// Fills in the source timestamps a one-to-one transform left empty from the frames it was given.
void carrySourceTimestamps(std::vector<PlannedFrame>& out, const std::vector<TimestampedFrame>& in) {
    if (out.size() != in.size()) return;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!out[i].sourceTimestamp) out[i].sourceTimestamp = in[i].sourceTimestamp;
}

// The next transform's input times: the frames placed on the playback clock the delays describe.
std::vector<TimestampedFrame> onPlaybackClock(const std::vector<PlannedFrame>& out) {
    std::vector<TimestampedFrame> frames;
    frames.reserve(out.size());
    double elapsed = 0.0;
    for (const PlannedFrame& frame : out) {
        frames.emplace_back(Image(), elapsed, frame.sourceTimestamp.value_or(elapsed), frame.delay);
        elapsed += frame.delay;
    }
    return frames;
}

// The transforms' plans stacked on the source pictures. A picture of stage k is its planned
// frame's drawing over the picture of stage k − 1 it shows; stage 0 is the source. The last picture
// made at each stage is kept, since consecutive output frames often show the same source frame
// (an effect cut into pieces, a hold): it is drawn once, not once per piece.
class PlannedFrames final : public FrameSource {
public:
    PlannedFrames(FramePictures source, std::vector<std::shared_ptr<const FrameTransform>> transforms)
        : source_(std::move(source)), transforms_(std::move(transforms)), lastDrawn_(transforms_.size() + 1) {
        stages_.reserve(transforms_.size());
    }

    // Adds the plan of the next transform (over the pictures of the stage below it).
    void addStage(std::vector<PlannedFrame> plan) { stages_.push_back(std::move(plan)); }

    // The output: one delay and source time per frame of the last stage, whose frame `input` it
    // shows (a source frame when there are no transforms).
    void finish(std::vector<PlannedFrame> output) { output_ = std::move(output); }

    // The picture of frame `index` at `stage` (0 = the source).
    Image picture(std::size_t stage, std::size_t index) const {
        if (stage == 0) return cached(0, index, [&] { return source_(index); });
        const PlannedFrame& planned = stages_.at(stage - 1).at(index);
        return cached(stage, index, [&] { return drawPlanned(planned, picture(stage - 1, planned.input)); });
    }

    std::size_t size() const override { return output_.size(); }
    double delay(std::size_t index) const override { return output_.at(index).delay; }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return output_.at(index).sourceTimestamp;
    }
    ProcessedFrame frame(std::size_t index) const override {
        const PlannedFrame& out = output_.at(index);
        return {picture(stages_.size(), out.input), out.delay, out.sourceTimestamp};
    }
    Image cachedImage(std::size_t) const override { return {}; }

private:
    struct Drawn {
        std::mutex mutex;
        bool valid = false;
        std::size_t index = 0;
        Image image;
    };

    template <class Make> Image cached(std::size_t stage, std::size_t index, Make&& make) const {
        Drawn& drawn = lastDrawn_[stage];
        {
            std::lock_guard lock(drawn.mutex);
            if (drawn.valid && drawn.index == index) return drawn.image;
        }
        // Drawn outside the lock: the lower stages take their own.
        Image image = std::forward<Make>(make)();
        std::lock_guard lock(drawn.mutex);
        drawn.valid = true;
        drawn.index = index;
        drawn.image = image;
        return image;
    }

    FramePictures source_;
    std::vector<std::shared_ptr<const FrameTransform>> transforms_; // kept alive for their drawings
    std::vector<std::vector<PlannedFrame>> stages_;
    std::vector<PlannedFrame> output_;
    mutable std::vector<Drawn> lastDrawn_;
};

} // namespace

FrameList FrameProcessor::render(const std::vector<TimestampedFrame>& times, FramePictures pictures,
                                 const std::vector<InputEvent>& events, int fps) const {
    auto planned = std::make_shared<PlannedFrames>(std::move(pictures), transforms);
    if (transforms.empty()) {
        // Capture hands frames over only when the picture changes: each one stays on screen until
        // the next, and the last until the recording stopped.
        std::vector<PlannedFrame> out;
        out.reserve(times.size());
        const double nominal = 1.0 / std::max(fps, 1);
        for (std::size_t i = 0; i < times.size(); ++i)
            out.push_back({i, frameDelay(times, i, nominal), times[i].sourceTimestamp, {}});
        planned->finish(std::move(out));
        return FrameList(std::shared_ptr<const FrameSource>(planned));
    }

    std::vector<TimestampedFrame> rebuilt;
    const std::vector<TimestampedFrame>* current = &times;
    for (std::size_t k = 0;; ++k) {
        const PlannedFrames& below = *planned;
        const FramePictures stagePictures = [&below, k](std::size_t index) {
            return below.picture(k, index);
        };
        std::vector<PlannedFrame> out = transforms[k]->plan(*current, stagePictures, events, fps);
        carrySourceTimestamps(out, *current);
        if (k + 1 == transforms.size()) {
            std::vector<PlannedFrame> output;
            output.reserve(out.size());
            for (std::size_t i = 0; i < out.size(); ++i)
                output.push_back({i, out[i].delay, out[i].sourceTimestamp, {}});
            planned->addStage(std::move(out));
            planned->finish(std::move(output));
            return FrameList(std::shared_ptr<const FrameSource>(planned));
        }
        rebuilt = onPlaybackClock(out);
        planned->addStage(std::move(out));
        current = &rebuilt;
    }
}

FrameList FrameProcessor::render(const StoredFrames& frames, const std::vector<InputEvent>& events,
                                 int fps) const {
    std::vector<TimestampedFrame> times;
    times.reserve(frames.size());
    for (const StoredFrameTime& time : frames.times())
        times.emplace_back(Image(), time.timestamp, time.sourceTimestamp, time.duration);
    return render(
        times, [frames](std::size_t index) { return frames.image(index); }, events, fps);
}

std::vector<ProcessedFrame> FrameProcessor::process(const std::vector<TimestampedFrame>& frames,
                                                    const std::vector<InputEvent>& events, int fps) const {
    return render(
               frames, [&frames](std::size_t index) { return frames.at(index).image; }, events, fps)
        .materialize();
}

} // namespace movlark
