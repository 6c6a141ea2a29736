// movlark-dev mux: synthetic frames through the palette pass and an animation muxer into a file.

#include "Command.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Types/ProcessedFrame.hpp"

#include <iostream>
#include <memory>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Turns command-line options into an animation file in two stages, with the whole frame sequence
// held in memory between them. run checks the option values first, so a refused value ends the
// command before the sink for the output is made. It then generates the frames, puts them through
// the palette pass and feeds the result in order to the muxer chosen here. The sink is shared: the
// muxer gets its own reference, while run keeps one to discard or close the output and read its
// size. Appends must come before finish, and close comes last.
std::unique_ptr<AnimationMuxer> makeMuxer(OutputFormat format, std::shared_ptr<ByteSink> sink, long long loop,
                                          bool frameDiffing, WebPAnimationEncoder::Quality quality) {
    switch (format) {
    case OutputFormat::gif:
        return std::make_unique<GIFMuxer>(std::move(sink), loop, frameDiffing, 0);
    case OutputFormat::apng:
        return std::make_unique<APNGMuxer>(std::move(sink), loop);
    case OutputFormat::webp:
        return std::make_unique<WebPMuxerAdapter>(std::move(sink), loop, quality);
    // mp4 leaves the switch for the throw below, although run has already refused it.
    case OutputFormat::mp4:
        break;
    }
    throw UsageError("--format takes gif, apng or webp");
}

int run(const Args& args) {
    const std::string formatText = args.required("format");
    const auto format = outputFormatFromRawValue(formatText);
    // An unknown name gives an empty optional, which must be tested before it is dereferenced.
    if (!format || *format == OutputFormat::mp4)
        throw UsageError("--format takes gif, apng or webp, not '" + formatText + "'");
    const std::string patternText = args.required("pattern");
    const auto pattern = syntheticPatternFromRawValue(patternText);
    if (!pattern) throw UsageError("--pattern takes solid, gradient or noise, not '" + patternText + "'");
    const auto [width, height] = args.size("size");
    const long long frameCount = args.integer("frames");
    const long long fps = args.integer("fps");
    if (frameCount < 1) throw UsageError("--frames takes a whole number of at least 1");
    // The bounds keep the division for the frame delay defined and let fps fit an int unchanged.
    if (fps < 1 || fps > 1000) throw UsageError("--fps takes a whole number from 1 to 1000");
    const long long loop = args.integer("loop");
    const std::string paletteText = args.optionOr("palette", "auto");
    const auto palette = paletteStrategyFromRawValue(paletteText);
    if (!palette) throw UsageError("--palette takes auto, global or per-frame, not '" + paletteText + "'");
    WebPAnimationEncoder::Quality quality;
    // Read for every format, but only the webp case of makeMuxer passes it on.
    quality.quality = args.numberOr("quality", 75);
    quality.lossless = args.flag("lossless");
    const std::string out = args.required("out");

    std::vector<ProcessedFrame> frames;
    // Every frame gets the same delay in seconds: at --fps 25 that is 1.0 / 25 = 0.04.
    for (auto& frame : SyntheticFrameGenerator::generate(*pattern, width, height,
                                                         static_cast<int>(frameCount), static_cast<int>(fps)))
        frames.push_back(
            ProcessedFrame{std::move(frame.image), 1.0 / static_cast<double>(fps), frame.sourceTimestamp});

    auto pass = GIFEncoder::palettePass(frames, *palette, args.flag("diff"), *format, nullptr);
    frames.clear();

    auto sink = std::make_shared<FileByteSink>(out);
    try {
        // Takes frameDiffing from the pass result, not straight from --diff.
        auto muxer = makeMuxer(*format, sink, loop, pass.frameDiffing, quality);
        for (const ProcessedFrame& frame : pass.frames) {
            CurrentTask::checkCancelled();
            muxer->append(frame.image, frame.delay);
        }
        CurrentTask::checkCancelled();
        muxer->finish();
    } catch (...) {
        // The muxer, local to the try block, is already destroyed here; cancellation, append and
        // finish failures all discard the output.
        sink->discard();
        throw;
    }
    const auto bytes = sink->offset();
    sink->close();
    std::cout << "wrote " << out << ": " << pass.frames.size() << " frames, " << bytes << " bytes\n";
    return 0;
}

// The braced names are the options run reads with args.flag.
const Registration registration{Command{
    "mux",
    "mux --format gif|apng|webp --pattern solid|gradient|noise --size WxH --frames N --fps F --loop L "
    "[--diff] "
    "[--palette auto|global|per-frame] [--quality Q] [--lossless] --out FILE",
    {"diff", "lossless"},
    run,
}};

} // namespace
} // namespace movlark::dev
