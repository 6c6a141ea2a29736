#pragma once

#include "Types/Image.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

// Animated WebP through libwebp's animation encoder (libwebpmux). libwebp keeps the encoded
// frames in memory until the file is assembled, so the whole file exists in memory once before
// anyone writes it.
struct WebPAnimationEncoder {
    // The encoder settings the rest of the system chooses.
    struct Quality {
        double quality = 75; // 0 to 100; out-of-range values are clamped when a session is made
        bool lossless = false;

        // Quality 75, lossy.
        static constexpr Quality defaultQuality() { return Quality{}; }
        bool operator==(const Quality&) const = default;
    };

    // One libwebp animation encoder with a fixed-size canvas, for one output file. Frames are
    // drawn onto the canvas (scaled when their size differs), un-premultiplied when they carry
    // alpha, and added at the running sum of the previous frames' delays. Lossy frames keep
    // the previous frame's value wherever a pixel changed less than libwebp would write, so
    // slow changes add up until they are written instead of never reaching the file.
    class Session {
    public:
        // None when a side is not positive or libwebp refuses the options, the encoder or the
        // configuration. `loopCount` is total plays (0 endless), stored unchanged; counts the
        // WebP file cannot hold are clamped to 65535 and negative counts become 1 (play once).
        static std::unique_ptr<Session> create(int64_t width, int64_t height, int64_t loopCount,
                                               Quality quality);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // Draws `image` and adds it at the current elapsed time; false when the frame could not
        // be drawn, imported or added.
        bool addFrame(const Image& image);
        // False when finished or the frame fails; otherwise adds the frame, then the delay to
        // the elapsed time.
        bool append(const Image& image, double delaySeconds);
        // Adds the end marker at the total elapsed time (the last frame's duration) and
        // assembles the file; frames that are all alike still make an animation, of one frame
        // that lasts the total. None on failure or when already finished.
        std::optional<std::vector<uint8_t>> finish();

        int64_t width() const { return width_; }
        int64_t height() const { return height_; }
        double elapsed() const { return elapsed_; }
        void addElapsed(double seconds) { elapsed_ += seconds; }
        bool finished() const { return finished_; }
        // The settings given to libwebp, as they were clamped.
        float configuredQuality() const;
        bool configuredLossless() const;
        int configuredLoopCount() const { return loopCount_; }

    private:
        struct Impl;
        explicit Session(std::unique_ptr<Impl> impl, int64_t width, int64_t height, int loopCount);

        std::unique_ptr<Impl> impl_;
        int64_t width_;
        int64_t height_;
        int loopCount_;
        double elapsed_ = 0;
        bool finished_ = false;
    };

    // The whole animation in one call: a session sized by the first frame, every frame added
    // with its own delay, progress(frame number, frame count) after each. None when there are
    // no frames or anything fails.
    static std::optional<std::vector<uint8_t>>
    encode(const std::vector<ProcessedFrame>& frames, int64_t loopCount, Quality quality,
           const std::function<void(int64_t done, int64_t total)>& progress);

    // A delay sum in seconds as a libwebp timestamp: milliseconds, rounded half away from zero,
    // clamped to the 32-bit signed range.
    static int timestampMilliseconds(double seconds);
};

} // namespace movlark
