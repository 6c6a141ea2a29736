/*
 * Encodes generated frames into an animation or video file, so the sequence encoder can be run
 * without a recording. The format, pattern and palette names and the numeric limits are checked
 * before the first frame is made. The frames are then built in full and held in memory together,
 * so frame count times frame size decides how much is needed. The encoder gets the whole list in
 * one call, and its result is printed as the file size.
 */
#include "Command.hpp"

#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"

#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Encodes synthetic frames through the sequence encoder and prints the file's size in bytes.
// --mixed-sizes makes every second frame 2 pixels wider, which the GIF and APNG writers refuse.
int runSeq(const Args& args) {
    const std::string formatName = args.required("format");
    const auto format = outputFormatFromRawValue(formatName);
    if (!format) throw UsageError("--format takes gif, webp, apng or mp4, not '" + formatName + "'");
    const std::string patternName = args.optionOr("pattern", "gradient");
    const auto pattern = syntheticPatternFromRawValue(patternName);
    if (!pattern) throw UsageError("--pattern takes solid, gradient or noise, not '" + patternName + "'");
    const auto [width, height] = args.size("size");
    const long long frameCount = args.integer("frames");
    const long long fps = args.integer("fps");
    // Zero frames is accepted, and the encoder is then called with an empty list.
    if (frameCount < 0 || frameCount > 100000) throw UsageError("--frames takes 0 to 100000");
    if (fps < 1 || fps > 240) throw UsageError("--fps takes 1 to 240");
    const long long loopCount = args.integerOr("loop", 0);
    const std::string paletteName = args.optionOr("palette", "auto");
    const auto palette = paletteStrategyFromRawValue(paletteName);
    if (!palette) throw UsageError("--palette takes auto, global or per-frame, not '" + paletteName + "'");
    const std::string out = args.required("out");

    std::vector<ProcessedFrame> frames;
    for (int i = 0; i < frameCount; ++i) {
        // Odd indexes are the wide ones: with --size 100x50, frame 0 is 100 wide, frame 1 is 102
        // and frame 2 is 100 again.
        const int frameWidth = args.flag("mixed-sizes") && i % 2 == 1 ? width + 2 : width;
        // The index goes to the generator as the frame's place in the pattern. Every frame has the
        // same delay, for example 1/25 = 0.04 seconds at --fps 25.
        frames.push_back({SyntheticFrameGenerator::makeFrame(*pattern, frameWidth, height, i),
                          1.0 / static_cast<double>(fps), std::nullopt});
    }
    // Only the encoder's own failure is turned into a message and status 1; other exceptions pass
    // to the caller.
    try {
        const int64_t size = SequenceEncoder::encode(frames, *format, out, loopCount, *palette,
                                                     args.flag("diff"), std::nullopt);
        std::cout << size << "\n";
        return 0;
    } catch (const SequenceEncoder::EncodingFailure& failure) {
        std::cerr << failure.what() << "\n";
        return 1;
    }
}

const Registration registration({"seq",
                                 "seq --format gif|webp|apng|mp4 [--pattern solid|gradient|noise] --size WxH "
                                 "--frames N --fps F [--loop N] [--palette auto|global|per-frame] [--diff] "
                                 "[--mixed-sizes] --out FILE",
                                 {"diff", "mixed-sizes"},
                                 runSeq});

} // namespace
} // namespace movlark::dev
