/*
 * Runs the audio mixer on generated tones, so its result can be judged without recording anything.
 * Each tone option is parsed into a spec and rendered as a track, and both tracks go through the
 * mixer together. The mixed tracks are then measured, and the same tracks are handed to the video
 * encoder if a file is wanted. The end time found while measuring also decides how many frames
 * that file gets.
 */
#include "Command.hpp"

#include "Audio/AudioMixer.hpp"
#include "Audio/SyntheticAudioGenerator.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Encoding/VideoEncoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

struct ToneSpec {
    double hz = 0;
    double seconds = 0;
    double start = 0;
};

// "HZ:SECONDS[@START]": a tone of HZ for SECONDS starting at START seconds (default 0).
ToneSpec parseTone(const std::string& name, const std::string& text) {
    ToneSpec spec;
    char colon = 0;
    char at = 0;
    std::istringstream in(text);
    in >> spec.hz >> colon >> spec.seconds;
    bool good = !in.fail() && colon == ':';
    if (good && !in.eof()) {
        in >> at >> spec.start;
        good = !in.fail() && at == '@' && in.eof();
    }
    // The negated comparisons refuse NaN along with zero and negative values.
    if (!good || !(spec.hz > 0) || !(spec.seconds > 0) || !(spec.start >= 0) || !std::isfinite(spec.start))
        throw UsageError("--" + name + " takes HZ:SECONDS[@START], not '" + text + "'");
    return spec;
}

AudioTrack makeTone(const ToneSpec& spec) {
    // The start becomes a whole count of 1/48000 s steps: 0.5 s gives 24000.
    return SyntheticAudioGenerator::sine(spec.hz, spec.seconds, AudioFormat{}, 4800,
                                         MediaTime(std::llround(spec.start * 48000), 48000));
}

// Mixes two synthetic tones (system audio and microphone) and prints what the mixer made; with
// --out the result is also written as the audio of a short black MP4.
int runMix(const Args& args) {
    const ToneSpec system = parseTone("system", args.required("system"));
    const ToneSpec mic = parseTone("mic", args.required("mic"));
    std::vector<AudioTrack> tracks = AudioMixer::mixedTracks({makeTone(system), makeTone(mic)});

    double end = 0;
    double peak = 0;
    size_t buffers = 0;
    for (const AudioTrack& track : tracks) {
        buffers += track.size();
        // Tracks may overlap, so the length is the latest end among them and not a sum.
        end = std::max(end, AudioMixer::trackEnd(track));
        for (const AudioSampleBuffer& buffer : track)
            for (size_t i = 0; i + 4 <= buffer.bytes().size(); i += 4) {
                float sample;
                std::memcpy(&sample, buffer.bytes().data() + i, 4);
                // The absolute value lets a negative swing count as much as a positive one.
                peak = std::max(peak, double(std::fabs(sample)));
            }
    }
    std::printf("tracks=%zu buffers=%zu seconds=%.3f peak=%.4f\n", tracks.size(), buffers, end, peak);

    if (auto out = args.option("out")) {
        const int fps = 10;
        // Rounded up so that the picture covers the sound: 1.25 s at 10 fps makes 13 frames, or
        // 1.3 s. An empty mix still gets one frame.
        auto frames = SyntheticFrameGenerator::generate(SyntheticFrameGenerator::Pattern::solid, 64, 64,
                                                        std::max(1, int(std::ceil(end * fps))), fps);
        std::vector<ProcessedFrame> processed;
        for (auto& frame : frames)
            processed.push_back(ProcessedFrame{frame.image, 1.0 / fps, frame.sourceTimestamp});
        if (!VideoEncoder::encode(processed, fps, tracks, *out))
            throw std::runtime_error("the MP4 writer did not complete '" + *out + "'");
        std::printf("%s\n", out->c_str());
    }
    return 0;
}

const Registration registration(
    {"mix", "mix --system HZ:SECONDS[@START] --mic HZ:SECONDS[@START] [--out FILE.mp4]", {}, runMix});

} // namespace
} // namespace movlark::dev
