#pragma once

#include "Driving/ChromeLauncher.hpp"
#include "Driving/DemoDriverError.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// A ChromeLauncher that starts no browser: it records each launch and hands out a session without
// a process (the given WebSocket URL, the requested port or the configured one), or throws the
// configured error. With standInProcesses() each session owns a stand-in process (a long
// `sleep`) and a profile folder of its own instead, so a test can see what ending a session ends.
class FakeChromeLauncher : public ChromeLauncher {
public:
    struct Launch {
        int port = 0;
        std::string url;
        bool headless = false;
        pid_t pid = -1; // the stand-in process, when there is one
    };

    const std::vector<Launch>& launches() const { return launches_; }
    void setWebSocketURL(std::string url) { webSocketURL_ = std::move(url); }
    void setChosenPort(int port) { chosenPort_ = port; }
    void failWith(DemoDriverError error) { error_ = std::move(error); }
    // Profile folders are made under `parent` ("profile-1", "profile-2", …).
    void standInProcesses(std::filesystem::path parent) { profileParent_ = std::move(parent); }
    // Called with "launch PORT URL" before each launch answers (to order it among other calls).
    std::function<void(const std::string&)> onLaunch;

    Session launch(int port, const std::string& url, bool headless = false) override {
        launches_.push_back({port, url, headless});
        if (onLaunch) onLaunch("launch " + std::to_string(port) + " " + url);
        if (error_) throw *error_;
        const int chosen = chosenPort_ ? *chosenPort_ : port;
        if (profileParent_.empty()) return Session(webSocketURL_, chosen, {}, {});
        std::filesystem::path profile = profileParent_ / ("profile-" + std::to_string(launches_.size()));
        std::filesystem::create_directories(profile);
        ProcessRunner::Child child = ProcessRunner::start({"sleep", "600"});
        launches_.back().pid = child.pid();
        return Session(webSocketURL_, chosen, profile, std::move(child));
    }

private:
    std::vector<Launch> launches_;
    std::string webSocketURL_ = "ws://127.0.0.1:9/devtools/page/FAKE";
    std::optional<int> chosenPort_;
    std::optional<DemoDriverError> error_;
    std::filesystem::path profileParent_;
};

} // namespace movlark::test
