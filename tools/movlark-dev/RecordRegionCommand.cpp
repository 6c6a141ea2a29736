// `movlark-dev record-region X,Y,W,H --fps F --seconds S [--frames-out DIR] [--cursor]`: records a
// screen region and prints one JSON line describing the frames kept; with --frames-out the
// frames are written there as frame-0000.png, frame-0001.png, …
#include "CaptureCommandSupport.hpp"

#include "Capture/RegionRecorder.hpp"
#include "Platform/ImageCodec.hpp"

#include <filesystem>
#include <iostream>

namespace movlark::dev {

// Shared with record-window: the JSON summary and the optional PNG frames.
int reportRecording(const StoredFrames& frames, const StreamRecorder& recorder,
                    const std::optional<std::string>& framesOut, const std::string& extraJSON) {
    if (framesOut) {
        std::filesystem::create_directories(*framesOut);
        // One frame decoded at a time: a long recording is written out without being held whole.
        StoredFrames::Reader reader(frames);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04zu.png", i);
            if (!ImageCodec::writePNG(reader.next().image, std::filesystem::path(*framesOut) / name)) {
                std::cerr << "cannot write " << (std::filesystem::path(*framesOut) / name) << "\n";
                return 1;
            }
        }
    }
    CaptureStatistics stats = recorder.statistics();
    std::string timestamps;
    for (const StoredFrameTime& frame : frames.times()) {
        if (!timestamps.empty()) timestamps += ',';
        timestamps += jsonNumber(frame.timestamp);
    }
    const Image first = frames.empty() ? Image() : frames.image(0);
    std::cout << "{\"frames\":" << frames.size() << ",\"width\":" << first.width()
              << ",\"height\":" << first.height() << ",\"scaleFactor\":" << jsonNumber(recorder.scaleFactor())
              << ",\"effectiveFrame\":" << jsonRect(recorder.effectiveFrame())
              << ",\"isRegionCapture\":" << (recorder.isRegionCapture() ? "true" : "false") << extraJSON
              << ",\"ticks\":" << stats.ticks << ",\"missedTicks\":" << stats.missedTicks
              << ",\"failedGrabs\":" << stats.failedGrabs << ",\"timestamps\":[" << timestamps << "]}"
              << std::endl;
    return 0;
}

namespace MOVLARK_UNITY_ID {

int runRecordRegion(const Args& args) {
    Rect region = parseRect(args.positionalAt(0, "the region X,Y,W,H"), "the region");
    int fps = static_cast<int>(args.integer("fps"));
    double seconds = args.number("seconds");
    if (fps <= 0) throw UsageError("--fps must be positive");
    RegionRecorder recorder;
    recorder.start(region, fps, args.flag("cursor"), false, false);
    sleepSeconds(seconds);
    const StoredFrames frames = recorder.stopAndKeepFrames();
    return reportRecording(frames, recorder, args.option("frames-out"), "");
}

Registration registration({"record-region",
                           "record-region X,Y,W,H --fps F --seconds S [--frames-out DIR] [--cursor]",
                           {"cursor"},
                           runRecordRegion});

} // namespace
} // namespace movlark::dev
