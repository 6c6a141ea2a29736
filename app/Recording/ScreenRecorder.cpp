#include "Recording/ScreenRecorder.hpp"

#include "Encoding/InMemoryFrameStore.hpp"
#include "Platform/X11CaptureStream.hpp"

#include <stdexcept>

namespace movlark {

struct ScreenRecorder::StreamPlan {};

ScreenRecorder::ScreenRecorder(std::shared_ptr<RecordingClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<RecordingClock>()) {}

ScreenRecorder::~ScreenRecorder() = default;

void ScreenRecorder::start(const Rect&, const DisplayInfo&, int, bool) {
    throw std::logic_error("not yet");
}
void ScreenRecorder::start(const DisplayInfo&, int, bool) {
    throw std::logic_error("not yet");
}
void ScreenRecorder::start(const CaptureWindow&, int, bool) {
    throw std::logic_error("not yet");
}

ScreenRecorder::Recording ScreenRecorder::stopAndCollectFrameStore() {
    return {std::make_shared<InMemoryFrameStore>(std::vector<std::vector<uint8_t>>{}), {}};
}

void ScreenRecorder::pause() {}
void ScreenRecorder::resume() {}
bool ScreenRecorder::isDiskCritical() const {
    return false;
}
double ScreenRecorder::secondsSinceLastChange() const {
    return 0;
}
int ScreenRecorder::lostFrames() const {
    return 0;
}
void ScreenRecorder::deliverFrame(const Image&, double) {}
void ScreenRecorder::ingestFrame(const Image&, double) {}
void ScreenRecorder::setAvailableDiskSpaceProvider(DiskSpaceProvider provider) {
    availableDiskSpaceProvider_ = std::move(provider);
}
void ScreenRecorder::setFrameWriterFactory(FrameWriterFactory factory) {
    frameWriterFactory_ = std::move(factory);
}
std::pair<int64_t, int64_t> ScreenRecorder::captureDimensions(Size, double, double) {
    return {0, 0};
}
std::optional<uint64_t> ScreenRecorder::availableDiskSpace() {
    return std::nullopt;
}
std::optional<std::vector<uint8_t>> ScreenRecorder::compress(const Image&, double) {
    return std::nullopt;
}

} // namespace movlark
