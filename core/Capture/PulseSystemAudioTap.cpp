/*
 * Feeds the recorders system audio by wrapping a PulseAudio capture of the default output's
 * monitor, opened in start() and released in stop().
 */
#include "Capture/PulseSystemAudioTap.hpp"

#include "Platform/PulseAudioCapture.hpp"

namespace movlark {

void PulseSystemAudioTap::install() { SystemAudioTap::setFactory(&PulseSystemAudioTap::create); }

std::unique_ptr<SystemAudioTap> PulseSystemAudioTap::create() { return std::make_unique<PulseSystemAudioTap>(); }

PulseSystemAudioTap::~PulseSystemAudioTap() {
    stop();
}

void PulseSystemAudioTap::start(BufferHandler onBuffer) {
    capture_ = PulseAudioCapture::open(PulseAudioCapture::Device::defaultSinkMonitor);
    if (!capture_) throw PulseAudioError("PulseAudio: there is no default output to record");
    // Each buffer is moved into shared, read-only ownership before it is handed on.
    capture_->start([handler = std::move(onBuffer)](AudioSampleBuffer buffer) {
        handler(std::make_shared<const AudioSampleBuffer>(std::move(buffer)));
    });
}

void PulseSystemAudioTap::stop() {
    // Dropping the capture makes a repeated stop, including the destructor's, do nothing.
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
}

} // namespace movlark
