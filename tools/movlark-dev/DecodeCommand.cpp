/*
 * Registers the decode subcommand, which reads an animation with GIFDecoder and reports on it.
 * Option combinations are checked before the file is opened. After that there are two paths: --all
 * visits every frame and prints its own summary, while the default prints the decoder's totals and
 * then writes the PNG files asked for. Because the summary comes first, a bad frame index or a
 * failed write is reported after that line has been printed.
 */
#include "Command.hpp"
#include "IndexList.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Platform/ImageCodec.hpp"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Every frame's picture, in order, as a player or the editor reads them: "frames=N duration=S.SS",
// the frames read and the sum of their delays.
int readWholeFile(const std::string& path) {
    // Totals are built up by visiting the frames instead of taking the file's own frameCount and
    // totalDuration, so a frame without a picture stops the run with its zero-based index. Three
    // frames of 0.1 s print duration=0.30.
    const GIFFile file = GIFDecoder::decode(std::filesystem::path(path));
    std::size_t read = 0;
    double duration = 0;
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
        const ProcessedFrame frame = file.frames[i];
        if (!frame.image) throw std::runtime_error("frame " + std::to_string(i) + " has no picture");
        ++read;
        duration += frame.delay;
    }
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", duration);
    std::cout << "frames=" << read << " duration=" << seconds << "\n";
    return 0;
}

// Decodes an animation and prints "frames=N WxH total=S.SS"; --dump-frame writes one frame as PNG,
// --frames writes the frames named, in that order, as DIR/frame-I.png; --all reads every frame.
int runDecode(const Args& args) {
    const std::string path = args.positionalAt(0, "FILE");
    const auto dumpIndex = args.option("dump-frame");
    const auto out = args.option("out");
    const auto frames = args.option("frames");
    const auto outDir = args.option("out-dir");
    // True when exactly one of the two is given: an index without a target, or a target without an
    // index.
    if (dumpIndex.has_value() != out.has_value()) throw UsageError("--dump-frame and --out go together");
    // The reverse is allowed: --frames alone writes into the current folder.
    if (outDir && !frames) throw UsageError("--out-dir goes with --frames");
    if (args.flag("all")) {
        // Testing these two is enough, since --out and --out-dir without their partners were
        // refused above.
        if (dumpIndex || frames) throw UsageError("--all reads every frame; it takes no --dump-frame or --frames");
        return readWholeFile(path);
    }

    GIFFile file = GIFDecoder::decode(std::filesystem::path(path));
    char total[64];
    std::snprintf(total, sizeof total, "%.2f", file.totalDuration());
    std::cout << "frames=" << file.frameCount() << " " << file.pixelWidth << "x" << file.pixelHeight
              << " total=" << total << "\n";

    if (dumpIndex) {
        const long long index = args.integer("dump-frame");
        // Negatives are ruled out before the cast to unsigned. In a file of 12 frames, 0 to 11
        // pass.
        if (index < 0 || static_cast<unsigned long long>(index) >= file.frameCount())
            throw UsageError("--dump-frame takes a frame index from 0 to " +
                             std::to_string(file.frameCount() - 1));
        if (!ImageCodec::writePNG(file.frames[static_cast<std::size_t>(index)].image, *out))
            throw std::runtime_error("could not write '" + *out + "'");
    }
    if (frames) {
        const std::filesystem::path folder = outDir ? std::filesystem::path(*outDir) : std::filesystem::path(".");
        // The frame count goes to the parser along with the list. Files are named by frame index,
        // not by place in the list: "3,0" writes frame-3.png, then frame-0.png.
        for (std::size_t index : parseFrameList(*frames, file.frameCount(), "--frames")) {
            const std::filesystem::path png = folder / ("frame-" + std::to_string(index) + ".png");
            // The first failed write ends the run; frames written before it stay on disk.
            if (!ImageCodec::writePNG(file.frames[index].image, png.string()))
                throw std::runtime_error("could not write '" + png.string() + "'");
        }
    }
    return 0;
}

const Registration registration({"decode", "decode FILE [--all | --dump-frame I --out FILE.png | --frames I,J,… [--out-dir DIR]]", {"all"}, runDecode});

} // namespace
} // namespace movlark::dev
