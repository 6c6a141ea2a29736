#include "Capture/SystemAudioTap.hpp"

#include "Capture/PulseSystemAudioTap.hpp"

#include <mutex>

namespace movlark {

namespace {
std::mutex gMutex;
// PulseAudio's default-sink monitor unless a host or test installs something else.
SystemAudioTap::Factory gFactory = &PulseSystemAudioTap::create;
} // namespace

SystemAudioTap::Factory SystemAudioTap::setFactory(Factory factory) {
    std::lock_guard lock(gMutex);
    std::swap(gFactory, factory);
    return factory;
}

std::unique_ptr<SystemAudioTap> SystemAudioTap::make() {
    Factory factory;
    {
        std::lock_guard lock(gMutex);
        factory = gFactory;
    }
    return factory ? factory() : nullptr;
}

} // namespace movlark
