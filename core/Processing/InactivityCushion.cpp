#include "Processing/InactivityCushion.hpp"

#include "Processing/FrameDelay.hpp"

#include "Platform/Canvas.hpp"
#include "Types/PictureComparison.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

// Per byte: encoder and scaling noise stays below this, anything drawn or typed goes beyond it.
constexpr int kIdleChannelTolerance = 30;
// Seconds the `cut` strategy keeps of an idle stretch.
constexpr double kCutHold = 0.5;

// The image drawn at `opacity` over opaque black; no image when it cannot be drawn.
Image fadedOverBlack(const Image& image, double opacity) {
    if (!image) return {};
    std::optional<Canvas> canvas = Canvas::create(image.width(), image.height());
    if (!canvas) return {};
    const Rect full{0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())};
    canvas->fillRect(full, Color{0, 0, 0, 1});
    canvas->save();
    canvas->setGlobalAlpha(opacity);
    canvas->drawImage(image, full);
    canvas->restore();
    return canvas->makeImage();
}

} // namespace

bool InactivityCushion::framesAreSimilar(const Image& a, const Image& b) {
    return picturesLookAlike(a, b, kIdleChannelTolerance);
}

std::vector<InactivityCushion::IdleRun>
InactivityCushion::findIdleRuns(const std::vector<TimestampedFrame>& frames) const {
    return findIdleRuns(frames, [&frames](std::size_t index) { return frames.at(index).image; });
}

std::vector<InactivityCushion::IdleRun>
InactivityCushion::findIdleRuns(const std::vector<TimestampedFrame>& frames,
                                const FramePictures& pictures) const {
    const std::size_t n = frames.size();
    std::vector<IdleRun> runs;
    if (n == 0) return runs;
    // How long frame i is known to have stood: until the next frame, or for the last one the hold
    // the capture reported (none when it reported nothing).
    auto heldFor = [&](std::size_t i) {
        return i + 1 < n ? frames[i + 1].timestamp - frames[i].timestamp : frames[i].duration.value_or(0.0);
    };

    std::vector<bool> marked(n, false);
    Image previous = pictures(0);
    for (std::size_t i = 1; i < n; ++i) {
        Image current = pictures(i);
        marked[i] = framesAreSimilar(current, previous);
        previous = std::move(current);
    }
    if (n > 1) marked[0] = marked[1];

    bool open = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (marked[i] && !open) {
            open = true;
            start = i;
        } else if (!marked[i] && open) {
            // The stretch lasts until the first frame that changed.
            if (frames[i].timestamp - frames[start].timestamp >= threshold_) runs.push_back({start, i - 1});
            open = false;
        }
        // Capture hands a frame over only when the picture changes, so a still screen is often one
        // frame that stands alone: it is an idle stretch of its own when it stood long enough (and
        // longer than a cut holds, so that a small threshold never stretches a short frame).
        if (!marked[i] && heldFor(i) >= threshold_ && heldFor(i) > kCutHold) runs.push_back({i, i});
    }
    if (open && frames[n - 1].timestamp - frames[start].timestamp + heldFor(n - 1) >= threshold_)
        runs.push_back({start, n - 1});
    return runs;
}

void InactivityCushion::appendRun(std::vector<PlannedFrame>& out, const std::vector<TimestampedFrame>& frames,
                                  IdleRun run, int fps) const {
    const auto [s, e] = run;
    const double nominal = 1.0 / fps;
    switch (strategy_) {
    case IdleStrategy::cut:
        out.push_back({s, kCutHold, frames[s].sourceTimestamp, {}});
        break;

    case IdleStrategy::ramp: {
        const std::size_t length = e - s + 1;
        const std::size_t count = std::min<std::size_t>(length, 10);
        const std::size_t step = std::max<std::size_t>(1, length / count);
        std::vector<double> delays(count);
        double rampTotal = 0;
        for (std::size_t j = 0; j < count; ++j) {
            delays[j] = std::min(1.0, std::pow(2.0, 3.0 * double(j) / double(count)) / fps);
            rampTotal += delays[j];
        }
        double idleTotal = 0;
        for (std::size_t i = s; i <= e; ++i)
            idleTotal += frameDelay(frames, i, nominal);
        // The ramp never lasts longer than the idle stretch did.
        if (idleTotal < rampTotal && rampTotal > 0)
            for (double& delay : delays)
                delay *= idleTotal / rampTotal;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t index = s + j * step;
            if (index >= frames.size()) break;
            out.push_back({index, delays[j], frames[index].sourceTimestamp, {}});
        }
        break;
    }

    case IdleStrategy::fade: {
        struct Step {
            std::size_t frame;
            double opacity;
            double delay;
        };
        const Step steps[] = {{s, 5.0 / 6.0, nominal}, {s, 2.0 / 3.0, nominal}, {s, 0.5, nominal},
                              {s, 0.5, 0.5},           {e, 2.0 / 3.0, nominal}, {e, 5.0 / 6.0, nominal},
                              {e, 1.0, nominal}};
        for (const Step& step : steps)
            out.push_back({step.frame, step.delay, frames[step.frame].sourceTimestamp,
                           [opacity = step.opacity](const Image& image) {
                               // A step that cannot be drawn shows its frame as it is.
                               Image faded = fadedOverBlack(image, opacity);
                               return faded ? faded : image;
                           }});
        break;
    }
    }
}

std::vector<PlannedFrame> InactivityCushion::plan(const std::vector<TimestampedFrame>& frames,
                                                  const FramePictures& pictures,
                                                  const std::vector<InputEvent>&, int fps) const {
    const double nominal = 1.0 / fps;
    std::vector<PlannedFrame> out;
    const std::vector<IdleRun> runs = findIdleRuns(frames, pictures);
    out.reserve(frames.size());
    std::size_t nextRun = 0;
    for (std::size_t i = 0; i < frames.size();) {
        if (nextRun < runs.size() && runs[nextRun].first == i) {
            appendRun(out, frames, runs[nextRun], fps);
            i = runs[nextRun].second + 1;
            ++nextRun;
            continue;
        }
        out.push_back({i, frameDelay(frames, i, nominal), frames[i].sourceTimestamp, {}});
        ++i;
    }
    return out;
}

} // namespace movlark
