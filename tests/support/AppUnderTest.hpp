#pragma once

#include "ScopedEnvironment.hpp"
#include "XvfbSession.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace movlark::test {

// movlark-app as the X11 tests run it: started as a person would on the test's X server (Qt on
// xcb), writing its trace to a fresh file, and seen through that trace. Every start made
// through it is stopped when it goes, and a quit that fails or hangs fails the test. Make it
// once the test's X server is up; `environment()` sets further variables for later starts.
class AppUnderTest {
public:
    AppUnderTest();
    ~AppUnderTest();
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    // Starts movlark-app with `args`, in `workingDirectory` when one is given; its standard
    // error is kept for readErrorLine(). Lives as long as this object.
    BackgroundProcess& start(std::vector<std::string> args,
                             const std::filesystem::path& workingDirectory = {});

    // Quits `app` as the desktop does (SIGTERM) unless it has ended already, and expects exit
    // status 0 within 20 s; the standard error it still had to say is in the failure message.
    void stop(BackgroundProcess& app);

    // The records of one event in the trace, in order.
    std::vector<nlohmann::json> trace(const std::string& event) const;
    const std::filesystem::path& tracePath() const { return tracePath_; }

    ScopedEnvironment& environment() { return environment_; }

private:
    std::filesystem::path tracePath_;
    ScopedEnvironment environment_;
    std::vector<std::unique_ptr<BackgroundProcess>> apps_;
};

} // namespace movlark::test
