#pragma once

#include "XvfbSession.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace movlark::test {

// A private PulseAudio server for one test: a null sink "test_sink" (the default output, whose
// monitor carries what is played into it) and a 440 Hz sine source "test_mic" (the default
// microphone). It runs with its own HOME and XDG_RUNTIME_DIR, and PULSE_SERVER points this
// process (and the programs it starts) at it until the session ends. Fails the test, naming the
// package, when pulseaudio is not installed.
class PulseAudioSession {
public:
    PulseAudioSession();
    ~PulseAudioSession();
    PulseAudioSession(const PulseAudioSession&) = delete;
    PulseAudioSession& operator=(const PulseAudioSession&) = delete;

    bool started() const { return started_; }
    // "unix:<runtime dir>/pulse/native".
    const std::string& server() const { return server_; }

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::optional<std::string> previousServer_;
    std::string server_;
    bool started_ = false;
};

} // namespace movlark::test
