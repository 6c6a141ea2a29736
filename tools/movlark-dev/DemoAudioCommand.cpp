#include "Command.hpp"

#include "Audio/AudioMixer.hpp"
#include "Audio/AudioTrackAssembler.hpp"
#include "Audio/CapturedAudio.hpp"
#include "Audio/SyntheticAudioGenerator.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Encoding/VideoEncoder.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

std::vector<double> parseSegments(const std::string& text) {
    std::vector<double> durations;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::size_t used = 0;
        double value = 0;
        try {
            value = std::stod(item, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != item.size() || item.empty() || !(value >= 1.5) || !(value <= 600))
            throw UsageError("--segments takes durations of 1.5 to 600 seconds separated by commas, not '" +
                             text + "'");
        durations.push_back(value);
    }
    if (durations.empty() || durations.size() > 50) throw UsageError("--segments takes 1 to 50 durations");
    return durations;
}

// Builds the audio of a demo of several recorded segments the way a rendered demo does: each
// segment's system audio and microphone (tones at made-up capture times, ending a second before
// the segment does) are laid end to end after a lead, mixed into one track and written with
// black frames as an MP4. Prints where each segment's audio starts.
int runDemoAudio(const Args& args) {
    const std::vector<double> durations = parseSegments(args.required("segments"));
    const double lead = args.numberOr("lead", 0);
    if (!(lead >= 0 && lead <= 600)) throw UsageError("--lead takes 0 to 600 seconds");
    const std::string out = args.required("out");

    std::vector<CapturedAudio> segments;
    for (size_t i = 0; i < durations.size(); ++i) {
        // Each recording has its own capture clock position; the microphone is slightly late.
        const int64_t captureStart = int64_t(1000 + 250 * i) * 48000;
        const double sound = durations[i] - 1.0;
        CapturedAudio audio;
        audio.systemSamples =
            SyntheticAudioGenerator::sine(440, sound, AudioFormat{}, 960, MediaTime(captureStart, 48000));
        audio.micSamples = SyntheticAudioGenerator::sine(660, sound - 0.05, AudioFormat{}, 960,
                                                         MediaTime(captureStart + 2400, 48000));
        segments.push_back(std::move(audio));
    }
    std::vector<AudioTrack> tracks =
        AudioMixer::mixedTracks(AudioTrackAssembler::assemble(segments, durations, lead));

    double total = lead;
    for (size_t i = 0; i < durations.size(); ++i) {
        std::printf("segment %zu starts at %.3f\n", i + 1, total);
        total += durations[i];
    }
    const int fps = 10;
    auto frames = SyntheticFrameGenerator::generate(SyntheticFrameGenerator::Pattern::solid, 64, 64,
                                                    int(std::ceil(total * fps)), fps);
    std::vector<ProcessedFrame> processed;
    for (auto& frame : frames)
        processed.push_back(ProcessedFrame{frame.image, 1.0 / fps, frame.sourceTimestamp});
    if (!VideoEncoder::encode(processed, fps, tracks, out))
        throw std::runtime_error("the MP4 writer did not complete '" + out + "'");
    std::printf("%s\n", out.c_str());
    return 0;
}

const Registration registration(
    {"demo-audio", "demo-audio --segments D1,D2,... [--lead SECONDS] --out FILE.mp4", {}, runDemoAudio});

} // namespace
} // namespace movlark::dev
