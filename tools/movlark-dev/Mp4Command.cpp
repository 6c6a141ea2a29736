/*
 * Exercises the MP4 encoder with generated input, so that no capture is needed. The options are
 * read and checked first, the tone is made if one is asked for, then the frames are generated and
 * wrapped with their timing. Frames and audio go to the encoder in a single call. The output path
 * is printed only once the encoder reports success, so a printed path means a completed file.
 */
#include "Command.hpp"

#include "Audio/SyntheticAudioGenerator.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Encoding/VideoEncoder.hpp"

#include <iostream>
#include <stdexcept>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// "HZ:SECONDS", both positive numbers.
std::pair<double, double> parseSine(const std::string& text) {
    const auto colon = text.find(':');
    // std::stod throws when it finds no number or one out of range. The catch swallows that, so
    // each kind of bad text ends in the one usage error at the bottom.
    try {
        if (colon != std::string::npos) {
            std::size_t used = 0;
            const double hz = std::stod(text.substr(0, colon), &used);
            // std::stod stops quietly at the first character it can't use: "440x:2" gives 440 with
            // used at 3 while the colon is at 4. The result is kept now because the second call
            // overwrites used.
            const bool hzWhole = used == colon;
            const std::string rest = text.substr(colon + 1);
            const double seconds = std::stod(rest, &used);
            if (hzWhole && used == rest.size() && hz > 0 && seconds > 0) return {hz, seconds};
        }
    } catch (const std::exception&) {
    }
    throw UsageError("--sine takes HZ:SECONDS, both positive, not '" + text + "'");
}

// Encodes synthetic frames (and optionally a sine tone) into an MP4 file and prints its path.
int runMp4(const Args& args) {
    const std::string patternName = args.required("pattern");
    const auto pattern = syntheticPatternFromRawValue(patternName);
    if (!pattern) throw UsageError("--pattern takes solid, gradient or noise, not '" + patternName + "'");
    const auto [width, height] = args.size("size");
    const long long frameCount = args.integer("frames");
    const long long fps = args.integer("fps");
    // These bounds also keep both values within int, which the casts further down rely on.
    if (frameCount < 1 || frameCount > 100000) throw UsageError("--frames takes 1 to 100000");
    if (fps < 1 || fps > 240) throw UsageError("--fps takes 1 to 240");
    const std::string out = args.required("out");

    // Stays empty without --sine, and the encoder then gets no audio track. The tone keeps its own
    // length; it is not fitted to the frames here.
    std::vector<AudioTrack> audio;
    if (auto sine = args.option("sine")) {
        const auto [hz, seconds] = parseSine(*sine);
        audio.push_back(SyntheticAudioGenerator::sine(hz, seconds));
    }

    std::vector<ProcessedFrame> frames;
    // Every frame is shown for 1/fps seconds, so 90 frames at 30 fps last 3 s. The timestamps are
    // the generator's own.
    for (auto& frame : SyntheticFrameGenerator::generate(*pattern, width, height,
                                                         static_cast<int>(frameCount), static_cast<int>(fps)))
        frames.push_back(ProcessedFrame{frame.image, 1.0 / static_cast<double>(fps), frame.sourceTimestamp});
    if (frames.empty()) throw std::runtime_error("could not make the frames");

    if (!VideoEncoder::encode(frames, static_cast<int>(fps), audio, out))
        throw std::runtime_error("the MP4 writer did not complete '" + out + "'");
    std::cout << out << "\n";
    return 0;
}

const Registration registration({"mp4",
                                 "mp4 --pattern solid|gradient|noise --size WxH --frames N --fps F "
                                 "[--sine HZ:SECONDS] --out FILE",
                                 {},
                                 runMp4});

} // namespace
} // namespace movlark::dev
