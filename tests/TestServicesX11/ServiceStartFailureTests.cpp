// The services the test fixtures start (Xvfb, openbox, D-Bus, PulseAudio) report why they did not
// start: the failure names the program and quotes the end of its log, which goes away with the
// test's home. Broken programs stand in for the real ones: an Xvfb given an option it refuses,
// and scripts of the services' names put first on PATH that complain and exit.
#include "support/DBusSession.hpp"
#include "support/PulseAudioSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A program `name` first on PATH that writes `complaint` to standard error and exits with 3.
class BrokenProgram {
public:
    BrokenProgram(const std::string& name, const std::string& complaint) {
        const std::filesystem::path folder = makeTempDir("broken-bin");
        const std::filesystem::path script = folder / name;
        std::ofstream(script) << "#!/bin/sh\necho '" << complaint << "' >&2\nexit 3\n";
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        environment_.set("PATH", folder.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }

private:
    ScopedEnvironment environment_;
};

std::string displayVariable() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "(unset)";
}

// Why the session did not start; also checks that a failed start leaves DISPLAY as it was.
std::string startFailure(const XvfbSession::Options& options) {
    const std::string before = displayVariable();
    std::string message = "(it started)";
    try {
        XvfbSession session(options);
    } catch (const std::runtime_error& failure) {
        message = failure.what();
    }
    EXPECT_EQ(displayVariable(), before);
    return message;
}

TEST(ServiceStartFailure, AnXServerThatEndsAtOnceIsTriedTwiceAndItsLogQuoted) {
    requireProgram("Xvfb", "xvfb");
    XvfbSession::Options options;
    options.windowManager = false;
    options.extraServerArguments = {"-no-such-option"};
    const std::string message = startFailure(options);
    EXPECT_NE(message.find("Xvfb ended before it accepted connections"), std::string::npos) << message;
    EXPECT_NE(message.find("Unrecognized option: -no-such-option"), std::string::npos) << message;
    EXPECT_NE(message.find("xvfb-2.log"), std::string::npos) << message;
    EXPECT_NE(message.find("the first try"), std::string::npos) << message;
}

TEST(ServiceStartFailure, AWindowManagerThatEndsAtOnceHasItsLogQuoted) {
    requireProgram("Xvfb", "xvfb");
    BrokenProgram openbox("openbox", "openbox: no theme to load (a broken stand-in)");
    const std::string message = startFailure({});
    EXPECT_NE(message.find("openbox did not announce itself (it ended: exit status 3)"), std::string::npos)
        << message;
    EXPECT_NE(message.find("no theme to load (a broken stand-in)"), std::string::npos) << message;
    EXPECT_NE(message.find("openbox-2.log"), std::string::npos) << message;
}

TEST(ServiceStartFailure, BusAndSoundServersThatEndAtOnceHaveTheirLogsQuoted) {
    struct Case {
        const char* program;
        const char* package;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"dbus-daemon", "dbus-daemon", [] { DBusSession bus; }},
        {"pulseaudio", "pulseaudio", [] { PulseAudioSession sound; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        requireProgram(c.program, c.package);
        BrokenProgram broken(c.program, std::string(c.program) + ": refusing to start (a broken stand-in)");
        EXPECT_NONFATAL_FAILURE(c.start(), "refusing to start (a broken stand-in)");
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
