#pragma once

#include "Encoding/Muxing/ByteSink.hpp"
#include "Types/Image.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

// Animated WebP through libwebp's one-picture encoder and our own container writer. Each frame
// is cut to the rectangle that changed from the picture before, coded, and written to the
// output as soon as it is final (once the next frame has decided how it is disposed of and how
// long it lasts), so memory does not grow with the number of frames.
struct WebPAnimationEncoder {
    // The encoder settings the rest of the system chooses.
    struct Quality {
        double quality = 75; // 0 to 100; out-of-range values are clamped when a session is made
        bool lossless = false;

        // Quality 75, lossy.
        static constexpr Quality defaultQuality() { return Quality{}; }
        bool operator==(const Quality&) const = default;
    };

    // One animation with a fixed-size canvas, for one output. Frames are drawn onto the canvas
    // (scaled when their size differs), un-premultiplied when they carry alpha, and added at the
    // running sum of the previous frames' delays; a frame that changes nothing lengthens the one
    // before. Each frame is the rectangle that changed; unchanged parts inside it are left
    // transparent over the frame before where that is allowed, and the frame before is disposed
    // of to the background only when that makes the rectangle smaller. Lossy frames keep the
    // previous frame's value wherever a pixel changed less than the lossy frame would write, so
    // slow changes add up until they are written instead of never reaching the file.
    class Session {
    public:
        // None when a side is not positive or too large, or libwebp refuses the configuration.
        // Writes the file's header to `sink` at once; finished frames follow as they are added
        // (sink errors pass through). `loopCount` is total plays (0 endless), stored unchanged;
        // counts the WebP file cannot hold are clamped to 65535 and negative counts become 1
        // (play once).
        static std::unique_ptr<Session> create(int64_t width, int64_t height, int64_t loopCount,
                                               Quality quality, std::shared_ptr<ByteSink> sink);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // Draws `image` and adds it at the current elapsed time; false when finished or the
        // frame could not be drawn or coded.
        bool addFrame(const Image& image);
        // False when finished or the frame fails; otherwise adds the frame, then the delay to
        // the elapsed time.
        bool append(const Image& image, double delaySeconds);
        // Ends the last frame at the total elapsed time, writes it and completes the header;
        // frames that are all alike make an animation of one frame that lasts the total. False
        // on failure or when already finished.
        bool finish();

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

    // The whole animation in memory in one call: a session sized by the first frame, every
    // frame added with its own delay, progress(frame number, frame count) after each. None when
    // there are no frames or anything fails.
    static std::optional<std::vector<uint8_t>>
    encode(const std::vector<ProcessedFrame>& frames, int64_t loopCount, Quality quality,
           const std::function<void(int64_t done, int64_t total)>& progress);

    // A delay sum in seconds as a frame timestamp: milliseconds, rounded half away from zero,
    // clamped to the 32-bit signed range.
    static int timestampMilliseconds(double seconds);
};

} // namespace movlark
