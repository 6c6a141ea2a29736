// `movlark-dev stitch`: joins synthetic segments as a demo render does and prints one line per
// output frame (index, size, delay, source time), optionally writing the frames as PNGs.
#include "Command.hpp"

#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Platform/ImageCodec.hpp"
#include "Processing/SegmentStitcher.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// FRAMES:WxH[:PATTERN] → a segment of that many synthetic frames at 1/fps, recorded from a window
// of exactly that size at scale 1. Each segment starts its pattern further along, so two solid
// segments differ in colour.
RecordedSegment parseSegment(const std::string& spec, std::size_t position, int fps) {
    // Builds the one message shared by every malformed spec; the callers throw what it returns.
    const auto bad = [&] {
        return UsageError("--seg takes FRAMES:WxH[:solid|gradient|noise], not '" + spec + "'");
    };
    const std::size_t first = spec.find(':');
    if (first == std::string::npos) throw bad();
    const std::size_t second = spec.find(':', first + 1);
    // For "10:640x480:noise" the colons are at 2 and 10, so the size text is the 10 - 2 - 1 = 7
    // characters "640x480" and the pattern is "noise". Without a second colon the size runs to the
    // end and the pattern is solid.
    const std::string sizeText =
        spec.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string patternName = second == std::string::npos ? "solid" : spec.substr(second + 1);

    int count = 0, width = 0, height = 0;
    const auto c = std::from_chars(spec.data(), spec.data() + first, count);
    const std::size_t x = sizeText.find('x');
    // The count must fill everything before the colon, so "10a:" and an empty count fail. A count
    // of 0 passes and gives a segment with no frames. The missing "x" has to be caught here,
    // because the next lines use its position as a pointer offset.
    if (c.ec != std::errc() || c.ptr != spec.data() + first || count < 0 || count > 100000 ||
        x == std::string::npos)
        throw bad();
    const auto w = std::from_chars(sizeText.data(), sizeText.data() + x, width);
    const auto h = std::from_chars(sizeText.data() + x + 1, sizeText.data() + sizeText.size(), height);
    // Each side must be used up completely: in "640x480x2" the height stops at the second "x" and
    // the spec is refused.
    if (w.ec != std::errc() || w.ptr != sizeText.data() + x || h.ec != std::errc() ||
        h.ptr != sizeText.data() + sizeText.size() || width < 1 || height < 1)
        throw bad();
    const auto pattern = syntheticPatternFromRawValue(patternName);
    if (!pattern) throw bad();

    RecordedSegment segment;
    segment.fps = fps;
    segment.windowFrame = {0, 0, double(width), double(height)};
    segment.scaleFactor = 1;
    for (int i = 0; i < count; ++i) {
        // The start moves on by 3 per segment: frame 4 of the segment at position 2 uses index 3 *
        // 2 + 4 = 10.
        Image image =
            SyntheticFrameGenerator::makeFrame(*pattern, width, height, static_cast<int>(3 * position) + i);
        if (!image) throw std::runtime_error("could not make a " + sizeText + " frame");
        // Timestamps start again at 0 in each segment; at 30 fps, frame 15 is at 0.5 seconds.
        segment.frames.emplace_back(std::move(image), double(i) / fps);
    }
    return segment;
}

// Turns each positional word into a segment, joins them in command-line order and prints the
// result. The same fps times the source frames and is passed to the stitcher.
int runStitch(const Args& args) {
    // "--seg" is declared a flag so that every occurrence keeps its value, in order, among the
    // positional words (an option would keep only the last).
    if (args.option("seg")) throw UsageError("write --seg SPEC, not --seg=SPEC");
    // The second test catches a --seg with no spec after it; the first catches specs given without
    // --seg.
    if (!args.flag("seg") || args.positional().empty())
        throw UsageError("give at least one --seg FRAMES:WxH");
    const long long fps = args.integerOr("fps", 30);
    if (fps < 1 || fps > 1000) throw UsageError("--fps takes a whole number from 1 to 1000");
    const long long maxWidth = args.integerOr("max-width", 0);
    if (maxWidth < 0 || maxWidth > 32767)
        throw UsageError("--max-width takes a whole number from 0 to 32767");
    const double transition = args.numberOr("transition", 0.3);
    const std::optional<std::string> outDir = args.option("out-dir");

    // All specs are parsed before stitching and before the output directory is made, so a bad spec
    // leaves nothing on disk.
    std::vector<RecordedSegment> segments;
    for (std::size_t i = 0; i < args.positional().size(); ++i)
        segments.push_back(parseSegment(args.positional()[i], i, static_cast<int>(fps)));
    const std::vector<ProcessedFrame> out =
        SegmentStitcher().stitch(segments, static_cast<int>(maxWidth), transition, static_cast<int>(fps));

    // Creates missing parents too, and accepts a directory that already exists.
    if (outDir) std::filesystem::create_directories(*outDir);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (outDir) {
            char name[32];
            // Zero padding makes name order match frame order up to index 99999, as in
            // frame-00012.png. Even a 20-digit index needs only 31 bytes with the terminator, so
            // the buffer holds it.
            std::snprintf(name, sizeof name, "frame-%05zu.png", i);
            const std::filesystem::path path = std::filesystem::path(*outDir) / name;
            // The image is written before its line is printed, so with --out-dir a printed line
            // means that its PNG was written.
            if (!ImageCodec::writePNG(out[i].image, path))
                throw std::runtime_error("could not write '" + path.string() + "'");
        }
        char line[128];
        // The source time is optional and must be tested before it is read; a frame without one
        // prints "none".
        if (out[i].sourceTimestamp)
            std::snprintf(line, sizeof line, "%05zu %dx%d delay=%.6f source=%.6f", i, out[i].image.width(),
                          out[i].image.height(), out[i].delay, *out[i].sourceTimestamp);
        else
            std::snprintf(line, sizeof line, "%05zu %dx%d delay=%.6f source=none", i, out[i].image.width(),
                          out[i].image.height(), out[i].delay);
        std::cout << line << "\n";
    }
    return 0;
}

// The "seg" entry is what sends the specs to the positional words. As a plain option, its value
// would reach args.option("seg"), which runStitch refuses.
const Registration registration({"stitch",
                                 "stitch --seg FRAMES:WxH[:solid|gradient|noise] [--seg …] [--fps N] "
                                 "[--max-width PX] [--transition SECONDS] "
                                 "[--out-dir DIR]",
                                 {"seg"},
                                 runStitch});

} // namespace
} // namespace movlark::dev
