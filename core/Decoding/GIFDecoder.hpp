#pragma once

#include "Platform/AnimatedImageSource.hpp"
#include "Types/GIFFile.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>

namespace movlark {

// Reads a whole animated image file (GIF, APNG, WebP, or a PNG/JPEG still) into a GIFFile:
// every frame decoded up front as the complete picture shown at that frame, with its delay.
// Pure and stateless: any thread, several calls at once. Tests the calling task's
// cancellation before each frame (CancellationError).
struct GIFDecoder {
    // The largest number of images a file may declare.
    static constexpr int64_t maxFrameCount = 2000;

    // Frames that neither the GIF properties nor the file's own timing give a positive delay.
    static constexpr double defaultDelay = 1.0 / 30.0;

    class DecodingError : public std::exception {
    public:
        enum class Kind {
            fileNotFound,  // nothing exists at the path (carries the path)
            tooManyFrames, // more than maxFrameCount images (carries the count)
            invalidData,   // not an image file we can open, one whose canvas or any image is beyond
                           // PictureLimit, or one too large to hold in memory
            noFrames,      // no image in the file, or none of them decoded
        };

        static DecodingError fileNotFound(std::string path);
        static DecodingError tooManyFrames(int64_t count);
        static DecodingError invalidData();
        static DecodingError noFrames();

        Kind kind() const { return kind_; }
        const std::string& path() const { return path_; }
        int64_t frameCount() const { return frameCount_; }
        // "File not found: …", "GIF has too many frames (…). Maximum allowed is 2000.",
        // "Could not read GIF data.", "GIF has no frames."
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const DecodingError& a, const DecodingError& b) {
            return a.kind_ == b.kind_ && a.path_ == b.path_ && a.frameCount_ == b.frameCount_;
        }

    private:
        DecodingError(Kind kind, std::string path, int64_t frameCount, std::string description);
        Kind kind_;
        std::string path_;
        int64_t frameCount_ = 0;
        std::string description_;
    };

    struct Options {
        // Files whose canvas × declared image count × 4 bytes exceeds this are refused with
        // invalidData before anything is decoded: every frame is held in full, and the sizes
        // come from the file. So are files whose images would expand to more pixels than this
        // holds (the decoding time grows with them).
        uint64_t memoryBudgetBytes = AnimatedImageSource::kDefaultMemoryBudgetBytes;
    };

    // Reads the file and decodes its bytes. fileNotFound when nothing exists at the path; a
    // read failure is a std::system_error with the system's error.
    static GIFFile decode(const std::filesystem::path& url);
    static GIFFile decode(const std::filesystem::path& url, const Options& options);
    static GIFFile decode(std::span<const uint8_t> bytes);
    static GIFFile decode(std::span<const uint8_t> bytes, const Options& options);

    // The delay of one image from its properties: the GIF unclamped delay, else the GIF delay,
    // else the frame's own delay (APNG, WebP), the first of them that is a positive number;
    // defaultDelay otherwise.
    static double delayFor(const std::optional<AnimatedImageProperties>& properties);

private:
    static GIFFile decodeWithinBudget(std::span<const uint8_t> bytes, const Options& options);
};

} // namespace movlark
