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
namespace {

// Decodes an animation and prints "frames=N WxH total=S.SS"; --dump-frame writes one frame as PNG,
// --frames writes the frames named, in that order, as DIR/frame-I.png.
int runDecode(const Args& args) {
    const std::string path = args.positionalAt(0, "FILE");
    const auto dumpIndex = args.option("dump-frame");
    const auto out = args.option("out");
    const auto frames = args.option("frames");
    const auto outDir = args.option("out-dir");
    if (dumpIndex.has_value() != out.has_value()) throw UsageError("--dump-frame and --out go together");
    if (outDir && !frames) throw UsageError("--out-dir goes with --frames");

    GIFFile file = GIFDecoder::decode(std::filesystem::path(path));
    char total[64];
    std::snprintf(total, sizeof total, "%.2f", file.totalDuration());
    std::cout << "frames=" << file.frameCount() << " " << file.pixelWidth << "x" << file.pixelHeight
              << " total=" << total << "\n";

    if (dumpIndex) {
        const long long index = args.integer("dump-frame");
        if (index < 0 || static_cast<unsigned long long>(index) >= file.frameCount())
            throw UsageError("--dump-frame takes a frame index from 0 to " +
                             std::to_string(file.frameCount() - 1));
        if (!ImageCodec::writePNG(file.frames[static_cast<std::size_t>(index)].image, *out))
            throw std::runtime_error("could not write '" + *out + "'");
    }
    if (frames) {
        const std::filesystem::path folder = outDir ? std::filesystem::path(*outDir) : std::filesystem::path(".");
        for (std::size_t index : parseFrameList(*frames, file.frameCount(), "--frames")) {
            const std::filesystem::path png = folder / ("frame-" + std::to_string(index) + ".png");
            if (!ImageCodec::writePNG(file.frames[index].image, png.string()))
                throw std::runtime_error("could not write '" + png.string() + "'");
        }
    }
    return 0;
}

const Registration registration({"decode", "decode FILE [--dump-frame I --out FILE.png] [--frames I,J,… [--out-dir DIR]]", {}, runDecode});

} // namespace
} // namespace movlark::dev
