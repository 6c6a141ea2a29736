#pragma once

#include "Decoding/DecodedFrames.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Types/GIFFile.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace movlark {

// Opens an animated image file (GIF, APNG, WebP, or a PNG/JPEG still) as a GIFFile: every
// image the file declares is a frame, the complete picture shown at that frame with its delay.
// The file's structure is read and its first frame decoded before decode() returns; the other
// frames are decoded when they are read (DecodedFrames). Stateless: any thread, several calls
// at once. Tests the calling task's cancellation while it looks for the first frame
// (CancellationError).
struct GIFDecoder {
    // The largest number of images a file may declare.
    static constexpr int64_t maxFrameCount = 2000;

    // The largest file decode(url) opens: its bytes stay available (held, or mapped when large)
    // while its frames are decoded.
    static constexpr uintmax_t maximumFileBytes = uintmax_t{1} << 30;

    // Frames that neither the GIF properties nor the file's own timing give a positive delay.
    static constexpr double defaultDelay = 1.0 / 30.0;

    class DecodingError : public std::exception {
    public:
        enum class Kind {
            fileNotFound,  // nothing exists at the path (carries the path)
            tooManyFrames, // more than maxFrameCount images (carries maxFrameCount + 1: the file
                           // is not walked further)
            invalidData,   // not an image file we can open, one whose canvas or any image is beyond
                           // PictureLimit or the budget, or one too large to hold in memory
            noFrames,      // no image in the file, or none of them decodes
        };

        static DecodingError fileNotFound(std::string path);
        static DecodingError tooManyFrames(int64_t count);
        static DecodingError invalidData();
        static DecodingError noFrames();

        Kind kind() const { return kind_; }
        const std::string& path() const { return path_; }
        int64_t frameCount() const { return frameCount_; }
        // "File not found: …", "GIF has too many frames (more than 2000). Maximum allowed is 2000.",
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
        // The largest picture and the most work one frame may take: files whose canvas takes
        // more than this (4 bytes per pixel), or one of whose images expands to more pixels than
        // it holds (an image far wider than the canvas costs time for every pixel, seen or not),
        // are refused with invalidData before anything is decoded. With the frame limit this
        // bounds the work of reading a whole file.
        uint64_t memoryBudgetBytes = PictureLimit::maxBytes;
        // The pixels all images together may expand to, when that is more than two canvases
        // per image: a real recording stays within its canvases, while images far larger than
        // the canvas (each within the budget) would make reading the file through take minutes.
        uint64_t fileWorkPixels = uint64_t{1} << 29;
        // Cache, snapshots and read-ahead of the frames read later.
        DecodedFrames::Limits frames;
    };

    // Reads the file and opens its bytes. fileNotFound when nothing exists at the path; a path
    // that is no regular file (a pipe, a device, a folder), a file over maximumFileBytes and a
    // read failure are a FileReadError naming the path and the cause; a file whose first bytes
    // are no supported signature is invalidData before the rest is read. A large file is mapped
    // rather than read, so a file damaged early costs what was walked, not its size. A path
    // that cannot be reached for another reason (a loop of links) is a FileReadError with the
    // system's reason. The walk of a large file stops with CancellationError when the calling
    // task is cancelled. The bytes given to
    // the span form are copied: the caller's buffer may go once decode() returns.
    static GIFFile decode(const std::filesystem::path& url);
    static GIFFile decode(const std::filesystem::path& url, const Options& options);
    static GIFFile decode(std::span<const uint8_t> bytes);
    static GIFFile decode(std::span<const uint8_t> bytes, const Options& options);

    // The delay of one image from its properties: the GIF unclamped delay, else the GIF delay,
    // else the frame's own delay (APNG, WebP), the first of them that is a positive number;
    // defaultDelay otherwise.
    static double delayFor(const std::optional<AnimatedImageProperties>& properties);

private:
    // `bytes` live as long as `owner` does.
    static GIFFile decodeWithinBudget(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes,
                                      const Options& options);
    static GIFFile decodeOwned(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes,
                               const Options& options);
};

} // namespace movlark
