/*
 * Runs a PulseAudio server as a child process with its own folders, socket and fixed set of
 * modules, and polls it with pactl until it names the expected default devices. Only then is
 * PULSE_SERVER changed in this process, and started_ records that so the destructor knows whether
 * to put it back. pactl() names the server explicitly and so does not depend on that variable.
 */
#include "PulseAudioSession.hpp"

#include "TestEnvironment.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace movlark::test {

PulseAudioSession::PulseAudioSession(Options options) {
    std::filesystem::path program = requireProgram("pulseaudio", "pulseaudio");
    requireProgram("pactl", "pulseaudio-utils");
    std::filesystem::path home = makeTempDir("pulse");
    // A runtime directory must be open to its owner alone, whatever the umask gave the new folder.
    std::filesystem::permissions(home, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::path socket = home / "pulse" / "native";
    server_ = "unix:" + socket.string();
    // With -n no startup script is loaded, so the modules listed here are the whole setup. The
    // idle time of -1 keeps the server from quitting while no client is connected.
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-u",
                                  "PULSE_SERVER",
                                  "HOME=" + home.string(),
                                  "XDG_RUNTIME_DIR=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  program.string(),
                                  "-n",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--log-target=stderr",
                                  "-L",
                                  "module-native-protocol-unix auth-anonymous=1",
                                  "-L",
                                  "module-null-sink sink_name=test_sink"};
    if (options.microphone)
        argv.insert(argv.end(), {"-L", "module-sine-source source_name=test_mic frequency=440"});
    argv.insert(argv.end(), {"-L", "module-always-sink"});
    const std::filesystem::path log = home / "pulseaudio.log";
    process_ = std::make_unique<BackgroundProcess>(argv, log);
    // The newline is part of the match: without it "test_sink" would also be found in a longer
    // name such as "test_sink.monitor".
    const std::string expectedSource =
        options.microphone ? "Default Source: test_mic\n" : "Default Source: test_sink.monitor\n";
    // A loaded machine can take many seconds; a server that ended will not answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    RunResult info;
    // The socket's existence is not enough; both defaults must be in place, or a test could record
    // from the wrong device.
    while (std::chrono::steady_clock::now() < deadline && !process_->ended()) {
        if (std::filesystem::exists(socket)) {
            info = runProgram({"/usr/bin/env", "PULSE_SERVER=" + server_, "pactl", "info"});
            if (info.exitCode == 0 && info.out.find("Default Sink: test_sink\n") != std::string::npos &&
                info.out.find(expectedSource) != std::string::npos) {
                started_ = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!started_) {
        ADD_FAILURE() << "the private PulseAudio server did not start"
                      << (process_->ended() ? " (pulseaudio ended)" : "") << "; pactl info said: " << info.out
                      << info.err << "; " << logTail(log);
        // Leaves before PULSE_SERVER is touched, which the destructor relies on.
        return;
    }
    // An empty optional means the variable was unset, which differs from set but empty.
    if (const char* previous = std::getenv("PULSE_SERVER")) previousServer_ = previous;
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

RunResult PulseAudioSession::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"/usr/bin/env", "PULSE_SERVER=" + server_, "pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

// The module lives in the server, so the tone goes on after pactl exits. Nothing unloads it, and a
// second call adds a second tone.
void PulseAudioSession::playToneIntoSink(int frequency) const {
    RunResult loaded =
        pactl({"load-module", "module-sine", "sink=test_sink", "frequency=" + std::to_string(frequency)});
    if (loaded.exitCode != 0) ADD_FAILURE() << "could not play a tone into test_sink: " << loaded.err;
}

PulseAudioSession::~PulseAudioSession() {
    if (started_) {
        if (previousServer_)
            ::setenv("PULSE_SERVER", previousServer_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }
    if (process_) process_->terminate();
}

} // namespace movlark::test
