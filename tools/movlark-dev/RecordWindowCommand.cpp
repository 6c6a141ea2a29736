// `movlark-dev record-window WINDOW_ID [--crop x,y,w,h] --seconds S [--fps F] [--frames-out DIR]
// [--cursor]`: records one window's own contents (whole, or the crop below its title bar) and
// prints one JSON line like record-region's, plus the window's frame and title-bar height.
#include "CaptureCommandSupport.hpp"

#include "Capture/WindowRecorder.hpp"

#include <iostream>

namespace movlark::dev {

int reportRecording(const StoredFrames& frames, const StreamRecorder& recorder,
                    const std::optional<std::string>& framesOut, const std::string& extraJSON);

namespace MOVLARK_UNITY_ID {

int runRecordWindow(const Args& args) {
    uint32_t id = parseWindowID(args.positionalAt(0, "the window id"));
    std::optional<Rect> crop;
    if (auto text = args.option("crop")) crop = parseRect(*text, "--crop");
    int fps = static_cast<int>(args.integerOr("fps", 30));
    double seconds = args.number("seconds");
    if (fps <= 0) throw UsageError("--fps must be positive");
    auto window = CaptureWindow::find(id);
    if (!window) {
        std::cerr << "movlark-dev record-window: no window " << id << " on the display\n";
        return 1;
    }
    WindowRecorder recorder;
    recorder.start(*window, fps, args.flag("cursor"), false, crop, std::nullopt, false);
    sleepSeconds(seconds);
    const StoredFrames frames = recorder.stopAndKeepFrames();
    std::string extra = ",\"windowFrame\":";
    extra += jsonRect(window->frame);
    extra += ",\"titleBarHeight\":";
    extra += jsonNumber(window->titleBarHeight);
    return reportRecording(frames, recorder, args.option("frames-out"), extra);
}

Registration registration(
    {"record-window",
     "record-window WINDOW_ID [--crop x,y,w,h] --seconds S [--fps F] [--frames-out DIR] [--cursor]",
     {"cursor"},
     runRecordWindow});

} // namespace
} // namespace movlark::dev
