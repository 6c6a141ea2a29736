// `movlark-dev record-screen --out FILE.gif|.webp|.png|.mp4 [--seconds S] [--fps F]`: the main job
// of scripts/run.sh. Records the first display for S seconds (or until Ctrl-C) and writes the
// recording in the format the extension names (.png: APNG) through the sequence encoder; prints
// the file's path.
#include "Command.hpp"

#include "Capture/RegionRecorder.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Foundation/PartFile.hpp"
#include "Encoding/RenderPhase.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Processing/FrameDelay.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

OutputFormat formatOfExtension(const std::filesystem::path& out) {
    std::string extension = out.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".gif") return OutputFormat::gif;
    if (extension == ".webp") return OutputFormat::webp;
    if (extension == ".png") return OutputFormat::apng;
    if (extension == ".mp4") return OutputFormat::mp4;
    throw UsageError("--out must end in '.gif', '.webp', '.png' or '.mp4' (APNG is written as .png), not '" +
                     out.string() + "'");
}

// Refuses, before anything is recorded, a destination the recording could never be written to:
// the encoders write a part file beside it, so try making (and removing) one there.
void checkWritable(const std::filesystem::path& out) {
    std::error_code error;
    if (std::filesystem::is_directory(out, error))
        throw std::runtime_error("'" + out.string() + "' is a folder, not a file");
    const std::filesystem::path probe = PartFile::pathBeside(out);
    UniqueFd file(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        const std::filesystem::path folder = out.has_parent_path() ? out.parent_path() : ".";
        throw std::runtime_error("cannot write into '" + folder.string() + "': " + std::strerror(errno));
    }
    PartFile::discard(probe);
}

// "\r<Phase> done/total" on a terminal's standard error, so the line updates in place.
GIFEncoder::PhaseProgress terminalProgress() {
    if (!::isatty(STDERR_FILENO)) return {};
    return [](RenderPhase phase, int64_t done, int64_t total) {
        std::fprintf(stderr, "\r%s %lld/%lld\033[K", std::string(label(phase)).c_str(),
                     static_cast<long long>(done), static_cast<long long>(total));
        std::fflush(stderr);
    };
}

int runRecordScreen(const Args& args) {
    const double seconds = args.numberOr("seconds", 3);
    const int fps = static_cast<int>(args.integerOr("fps", 10));
    const std::filesystem::path out = args.required("out");
    if (!(seconds > 0) || fps <= 0) throw UsageError("--seconds and --fps must be positive");
    const OutputFormat format = formatOfExtension(out);
    checkWritable(out);

    auto displays = DisplayProvider::current()->activeDisplays();
    if (displays.empty()) {
        std::cerr << "movlark-dev record-screen: no display (is DISPLAY set?)\n";
        return 1;
    }
    RegionRecorder recorder;
    recorder.start(displays.front().bounds, fps, true, false, false);
    const auto started = std::chrono::steady_clock::now();
    std::fprintf(stderr, "movlark-dev record-screen: recording %g s at %d fps (Ctrl-C stops and writes)\n",
                 seconds, fps);
    // Ctrl-C ends the recording early; what was recorded is still written.
    const bool fullLength = waitUnlessCancelled(seconds);
    const double recorded =
        fullLength ? seconds
                   : std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto captured = recorder.stopAndCollectFrames();
    // From here a Ctrl-C cancels the encode instead.
    const CurrentTask::Scope encoding(fullLength ? CurrentTask::token() : renewInterruptToken());
    if (!fullLength)
        std::fprintf(stderr, "movlark-dev record-screen: stopped after %.1f s; writing the recording\n",
                     recorded);
    if (captured.empty()) {
        std::cerr << "movlark-dev record-screen: no frames were captured\n";
        return 1;
    }

    // The recording ends at `recorded`. On a busy machine the capture is stopped a moment after
    // that and may have delivered a frame or two past the end: they are not part of the recording,
    // nor is a frame too close to the end to be shown for the shortest delay players honour
    // (2 cs). The frame before it then lasts to the end.
    constexpr double kShortestDelay = 0.02;
    while (captured.size() > 1 && captured.back().timestamp > recorded - kShortestDelay)
        captured.pop_back();

    // Frames are kept only when the picture changed, so each one lasts until the next; the last
    // one until the end of the recording.
    std::vector<ProcessedFrame> frames;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        double delay = i + 1 < captured.size() ? frameDelay(captured, i, 1.0 / fps)
                                               : std::max(kShortestDelay, recorded - captured[i].timestamp);
        frames.push_back(ProcessedFrame{captured[i].image, delay, captured[i].sourceTimestamp});
    }
    captured.clear();

    const auto progress = terminalProgress();
    try {
        SequenceEncoder::encode(frames, format, out, 0, PaletteStrategy::auto_, true, fps, progress);
    } catch (const SequenceEncoder::EncodingFailure&) {
        if (progress) std::fputc('\n', stderr);
        throw std::runtime_error("could not write the " + std::string(label(format)) + " file '" +
                                 out.string() + "'");
    } catch (...) {
        if (progress) std::fputc('\n', stderr);
        throw;
    }
    if (progress) std::fputc('\n', stderr);
    std::cout << std::filesystem::absolute(out).string() << "\n";
    return 0;
}

Registration registration({"record-screen",
                           "record-screen --out FILE.gif|.webp|.png|.mp4 [--seconds S] [--fps F]",
                           {},
                           runRecordScreen});

} // namespace
} // namespace movlark::dev
