/*
 * Decodes a movie file and reports its frame count, the size of its first frame, and its first and
 * last timestamps. A decoder error is printed to standard error and gives exit status 1.
 */
#include "Command.hpp"

#include "Decoding/VideoDecoder.hpp"

#include <cstdio>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Fixed six decimals keep the output comparable between runs: 1.5 becomes 1.500000.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Decodes a movie and prints how many frames it gave and their first and last timestamps.
int runVdecode(const Args& args) {
    const std::string file = args.positionalAt(0, "FILE");
    try {
        const auto frames = VideoDecoder::decode(file);
        std::cout << "frames: " << frames.size() << "\n"
                  << "size: " << frames.front().image.width() << "x" << frames.front().image.height() << "\n"
                  << "first: " << seconds(frames.front().timestamp) << "\n"
                  << "last: " << seconds(frames.back().timestamp) << "\n";
        return 0;
    } catch (const VideoDecoderError& error) {
        std::cerr << error.description() << "\n";
        return 1;
    }
}

const Registration registration({"vdecode", "vdecode FILE", {}, runVdecode});

} // namespace
} // namespace movlark::dev
