/*
 * Runs each hover through one path: configure() starts playback, frames come from the cache or
 * from a worker that posts back to the executor, and showFrame() then reschedules itself until
 * stopped. Playback state is touched only on the executor's thread; the worker reads its copies,
 * maxSide_ and decode_, and fills the cache. Queued work carries the generation it was started
 * under and a shared alive flag, and does nothing once either is out of date.
 */
#include "Library/HoverAnimator.hpp"

#include "Library/HoverFrameDecoder.hpp"

#include <algorithm>

namespace movlark {

HoverAnimator::HoverAnimator(MainExecutor& executor, int maxSide, Show show, HoverFrameCache& cache)
    : HoverAnimator(executor, maxSide, std::move(show), cache,
                    [](const std::filesystem::path& file, int side, std::stop_token stop) {
                        return HoverFrameDecoder::decode(file, side, std::move(stop));
                    }) {}

HoverAnimator::HoverAnimator(MainExecutor& executor, int maxSide, Show show, HoverFrameCache& cache,
                             Decode decode)
    : executor_(executor), maxSide_(maxSide), show_(std::move(show)), cache_(cache),
      decode_(std::move(decode)) {}

// The flag outlives the object, so closures still queued test it before touching any member. The
// join is needed because a running decode uses decode_, cache_ and maxSide_.
HoverAnimator::~HoverAnimator() {
    alive_->store(false);
    nextFrame_.cancel();
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

// The side is part of the key because the same file scaled for another thumbnail size gives
// different frames.
std::string HoverAnimator::cacheKey() const {
    return url_ ? std::to_string(maxSide_) + ":" + url_->string() : std::string();
}

void HoverAnimator::configure(const std::optional<std::filesystem::path>& url, bool isHovering) {
    if (url != url_) {
        url_ = url;
        frames_.reset();
        stopPlayback();
        show_(nullptr);
    } else if (!frames_) {
        show_(nullptr);
    }
    if (isHovering) {
        startPlayback();
    } else {
        stopPlayback();
        show_(nullptr);
    }
}

void HoverAnimator::startPlayback() {
    // Repeated configure() calls during one hover end here, so they neither restart the loop nor
    // decode twice.
    if (decoding_ || playing_) return;
    if (!url_ || !HoverFrameDecoder::isAnimatable(*url_)) return;
    if (!frames_) frames_ = cache_.find(cacheKey());
    if (frames_) {
        play(frames_);
        return;
    }
    decoding_ = true;
    const std::uint64_t generation = generation_;
    const std::filesystem::path file = *url_;
    const std::string key = cacheKey();
    // Assigning joins the worker of an earlier hover, which was told to stop when it ended.
    worker_ = std::jthread([this, file, key, generation, alive = alive_](std::stop_token stop) {
        std::shared_ptr<const HoverFrames> frames = decode_(file, maxSide_, stop);
        // A stopped decode posts nothing; stopPlayback() has already cleared decoding_.
        if (stop.stop_requested()) return;
        if (frames) cache_.insert(key, frames);
        executor_.post([this, frames = std::move(frames), generation, alive] {
            // If the hover began at generation 4 and a stop made it 5, this result is dropped,
            // though the cache keeps its frames for the next hover.
            if (!alive->load() || generation != generation_) return;
            decoding_ = false;
            if (!frames || frames->count() < 2) return;
            frames_ = frames;
            play(frames);
        });
    });
}

void HoverAnimator::stopPlayback() {
    ++generation_;
    decoding_ = false;
    playing_ = false;
    nextFrame_.cancel();
    nextFrame_ = ScheduledTask();
    worker_.request_stop();
}

void HoverAnimator::play(std::shared_ptr<const HoverFrames> frames) {
    frames_ = std::move(frames);
    playing_ = true;
    index_ = 0;
    showFrame(generation_);
}

void HoverAnimator::showFrame(std::uint64_t generation) {
    if (generation != generation_ || !playing_ || !frames_ || frames_->count() == 0) return;
    show_(&frames_->images[index_]);
    const double delay = std::max(kMinimumFrameSeconds, frames_->delays[index_]);
    nextFrame_ = executor_.postAfter(delay, [this, generation, alive = alive_] {
        if (!alive->load() || generation != generation_) return;
        // The generation check above also guards frames_, since configure() bumps the generation
        // whenever it resets them. Three frames run 0, 1, 2, 0.
        index_ = (index_ + 1) % frames_->count();
        showFrame(generation);
    });
}

} // namespace movlark
