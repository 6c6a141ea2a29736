#pragma once

#include "TestEnvironment.hpp"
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
    struct Options {
        // Without the sine source the server has no input device at all, and PulseAudio then
        // makes the sink's monitor the default source, as on a machine without a microphone.
        bool microphone = true;
    };

    explicit PulseAudioSession(Options options);
    PulseAudioSession() : PulseAudioSession(Options{}) {}
    ~PulseAudioSession();
    PulseAudioSession(const PulseAudioSession&) = delete;
    PulseAudioSession& operator=(const PulseAudioSession&) = delete;

    bool started() const { return started_; }
    // "unix:<runtime dir>/pulse/native".
    const std::string& server() const { return server_; }
    // Runs `pactl ARGS…` against this server.
    RunResult pactl(const std::vector<std::string>& args) const;
    // Plays an endless tone into test_sink (module-sine) until the session ends.
    void playToneIntoSink(int frequency = 880) const;

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::optional<std::string> previousServer_;
    std::string server_;
    bool started_ = false;
};

} // namespace movlark::test
