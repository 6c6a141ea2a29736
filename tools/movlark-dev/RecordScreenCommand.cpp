// `movlark-dev record-screen --seconds S --out FILE.gif [--fps F]`: the main job of scripts/run.sh.
// Records the first display for S seconds and writes the recording as an animated GIF through the
// sequence encoder; prints the file's path.
#include "Command.hpp"

#include "Capture/RegionRecorder.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Processing/FrameDelay.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace movlark::dev {
namespace {

int runRecordScreen(const Args& args) {
    double seconds = args.numberOr("seconds", 3);
    int fps = static_cast<int>(args.integerOr("fps", 10));
    std::filesystem::path out = args.required("out");
    if (seconds <= 0 || fps <= 0) throw UsageError("--seconds and --fps must be positive");

    auto displays = DisplayProvider::current()->activeDisplays();
    if (displays.empty()) {
        std::cerr << "movlark-dev record-screen: no display (is DISPLAY set?)\n";
        return 1;
    }
    RegionRecorder recorder;
    recorder.start(displays.front().bounds, fps, true, false, false);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    auto captured = recorder.stopAndCollectFrames();
    if (captured.empty()) {
        std::cerr << "movlark-dev record-screen: no frames were captured\n";
        return 1;
    }

    // Frames are kept only when the picture changed, so each one lasts until the next; the last
    // one until the end of the recording.
    std::vector<ProcessedFrame> frames;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        double delay = i + 1 < captured.size() ? frameDelay(captured, i, 1.0 / fps)
                                               : std::max(1.0 / fps, seconds - captured[i].timestamp);
        frames.emplace_back(captured[i].image, delay, captured[i].sourceTimestamp);
    }
    SequenceEncoder::encode(frames, OutputFormat::gif, out, 0, PaletteStrategy::auto_, true, std::nullopt);
    std::cout << std::filesystem::absolute(out).string() << "\n";
    return 0;
}

Registration registration({"record-screen", "record-screen --out FILE.gif [--seconds S] [--fps F]", {},
                           runRecordScreen});

} // namespace
} // namespace movlark::dev
