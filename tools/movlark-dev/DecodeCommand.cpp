#include "Command.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Platform/ImageCodec.hpp"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace movlark::dev {
namespace {

// Decodes an animation and prints "frames=N WxH total=S.SS"; --dump-frame writes one frame as PNG.
int runDecode(const Args& args) {
    const std::string path = args.positionalAt(0, "FILE");
    const auto dumpIndex = args.option("dump-frame");
    const auto out = args.option("out");
    if (dumpIndex.has_value() != out.has_value()) throw UsageError("--dump-frame and --out go together");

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
    return 0;
}

const Registration registration({"decode", "decode FILE [--dump-frame I --out FILE.png]", {}, runDecode});

} // namespace
} // namespace movlark::dev
