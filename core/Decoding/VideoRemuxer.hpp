#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FitMode.hpp"
#include "Processing/SizeSpec.hpp"
#include "Types/Geometry.hpp"

#include <filesystem>

namespace movlark {

// Operations on finished movie files: copy, resize to an exact size, read the frame rate.
// Synchronous; each call owns everything it opens. Errors are VideoDecoderError unless noted.
struct VideoRemuxer {
    // Copies the bytes of `from` into a part file beside `to` and renames it onto `to` (`to`
    // may be `from`). Throws std::filesystem::filesystem_error when `from` is not a readable
    // regular file or the copy fails; `to` is then left as it was and no part file remains.
    static void copy(const std::filesystem::path& from, const std::filesystem::path& to);

    // Re-encodes the first video track onto a size.width × size.height canvas filled with
    // `padColor`: centred and scaled by the smaller factor (contain) or the larger (cover), or
    // each axis on its own (stretch); at one frame per 1 / nominal rate (1/60 s when the source
    // states none) for the source's duration. The first audio track is carried over as AAC.
    // The new file is written beside `to` and renamed onto it when complete, so a failed resize
    // leaves an earlier file there as it was. Throws VideoDecoderError (noVideoTrack before
    // anything is written; readFailed) or VideoEncoderError when the writer fails.
    static void resize(const std::filesystem::path& from, const std::filesystem::path& to,
                       const SizeSpec& size, FitMode mode, const Color& padColor);

    // The average frame rate the first video track states; 0 when it states none.
    static float nominalFrameRate(const std::filesystem::path& of);

    // Where a w × h picture lands on the W × H canvas, in canvas pixels from the top-left (the
    // rectangle is centred, so it reads the same from the bottom-left). Not rounded.
    static Rect placement(Size natural, const SizeSpec& size, FitMode mode);
    // Seconds per output frame for a stated rate: 1 / rate, or 1/60 when the rate is not a
    // finite number above 0; on the 600 timescale.
    static double frameDuration(double nominalRate);
};

} // namespace movlark
