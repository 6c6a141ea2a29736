#pragma once

#include "Types/Image.hpp"
#include "support/TestFiles.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {

// A frame as an independent decoder composited it: straight (not premultiplied) RGBA.
struct ReferenceFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    int durationMs = 0; // as the reader reports it (0 when it reports none)
};

// Every frame of an animation as Pillow (the system python3-pil) composites it.
std::vector<ReferenceFrame> pillowFrames(const std::filesystem::path& file);

// Every frame as ffmpeg decodes it, one output frame per decoded frame, width × height RGBA.
std::vector<ReferenceFrame> ffmpegFrames(const std::filesystem::path& file, int width, int height);

// The largest, over the four channels, of the mean absolute difference between our picture
// (BGRA premultiplied) and the reference (premultiplied here, so that fully transparent pixels
// compare equal whatever colour they carry). Sizes must match (else +infinity).
double meanAbsoluteDifference(const Image& ours, const ReferenceFrame& reference);

// How long one pass of an animation or movie plays, in seconds, as an independent reader reports
// it: gifsicle's delays for GIF, webpmux's durations for WebP, ffprobe's container duration for
// MP4 (chosen by the file's extension). Throws when the reader fails or reports nothing.
double playbackSeconds(const std::filesystem::path& file);

// The picture size of an animation or movie as ffprobe reads its first video stream. Throws when
// ffprobe fails or reports no size.
std::pair<int, int> videoSize(const std::filesystem::path& file);

// Runs a program that must succeed; throws with its standard error otherwise.
std::string runChecked(const std::vector<std::string>& argv);

} // namespace movlark::test
