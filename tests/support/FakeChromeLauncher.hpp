#pragma once

#include "Scripting/Driving/ChromeLauncher.hpp"
#include "Scripting/Driving/DemoDriverError.hpp"

#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// A ChromeLauncher that starts nothing: it records each launch and hands out a session without
// a process (the given WebSocket URL, the requested port or the configured one), or throws the
// configured error.
class FakeChromeLauncher : public ChromeLauncher {
public:
    struct Launch {
        int port = 0;
        std::string url;
        bool headless = false;
    };

    const std::vector<Launch>& launches() const { return launches_; }
    void setWebSocketURL(std::string url) { webSocketURL_ = std::move(url); }
    void setChosenPort(int port) { chosenPort_ = port; }
    void failWith(DemoDriverError error) { error_ = std::move(error); }

    Session launch(int port, const std::string& url, bool headless = false) override {
        launches_.push_back({port, url, headless});
        if (error_) throw *error_;
        return Session(webSocketURL_, chosenPort_ ? *chosenPort_ : port, {}, {});
    }

private:
    std::vector<Launch> launches_;
    std::string webSocketURL_ = "ws://127.0.0.1:9/devtools/page/FAKE";
    std::optional<int> chosenPort_;
    std::optional<DemoDriverError> error_;
};

} // namespace movlark::test
