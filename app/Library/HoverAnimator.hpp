#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Library/HoverFrameCache.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace movlark {

// What a library thumbnail shows while the pointer rests on it: the still, or the recording's
// frames in a loop. The first hover of a file decodes it on a worker (cancelled when the hover
// ends or the file changes) into the shared frame cache; later hovers play from the cache at
// once, from frame 0. Each frame stays up for its delay, never less than 0.02 s. Files that are
// no animation (movies, stills, unreadable files) keep the still. Main thread, on `executor`.
class HoverAnimator {
public:
    static constexpr double kMinimumFrameSeconds = 0.02;

    // Called with the frame to show, or null for the still.
    using Show = std::function<void(const Image* frame)>;
    using Decode = std::function<std::shared_ptr<const HoverFrames>(const std::filesystem::path&, int maxSide,
                                                                    std::stop_token)>;

    // `maxSide`: the side, in pixels, of the square the frames are scaled to fit.
    HoverAnimator(MainExecutor& executor, int maxSide, Show show,
                  HoverFrameCache& cache = HoverFrameCache::shared());
    // Tests decode with their own function.
    HoverAnimator(MainExecutor& executor, int maxSide, Show show, HoverFrameCache& cache, Decode decode);
    ~HoverAnimator();
    HoverAnimator(const HoverAnimator&) = delete;
    HoverAnimator& operator=(const HoverAnimator&) = delete;

    // The thumbnail's file (none while it is not resolved) and whether the pointer is over it.
    void configure(const std::optional<std::filesystem::path>& url, bool isHovering);

    bool isDecoding() const { return decoding_; }
    bool isPlaying() const { return frames_ != nullptr && playing_; }
    // The index of the frame now shown; none while the still is.
    std::optional<std::size_t> currentFrame() const {
        return playing_ ? std::optional(index_) : std::nullopt;
    }

private:
    void startPlayback();
    void stopPlayback();
    void play(std::shared_ptr<const HoverFrames> frames);
    void showFrame(std::uint64_t generation);
    std::string cacheKey() const;

    MainExecutor& executor_;
    int maxSide_;
    Show show_;
    HoverFrameCache& cache_;
    Decode decode_;

    std::optional<std::filesystem::path> url_;
    std::shared_ptr<const HoverFrames> frames_;
    bool decoding_ = false;
    bool playing_ = false;
    std::size_t index_ = 0;
    // Bumped by every stop, so work queued for an earlier hover finds itself stale.
    std::uint64_t generation_ = 0;
    ScheduledTask nextFrame_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::jthread worker_;
};

} // namespace movlark
