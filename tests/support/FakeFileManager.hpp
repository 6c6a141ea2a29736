#pragma once

#include "XvfbSession.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace movlark::test {

// A stand-in for the desktop's file manager on the session bus (org.freedesktop.FileManager1),
// so a test sees what revealing a file asks for. Start it on the test's private bus. Needs the
// system's Python with GObject bindings; when it cannot start, the test fails naming the Debian
// packages and ready() is false.
class FakeFileManager {
public:
    FakeFileManager();
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // It owns its name on the bus.
    bool ready() const { return ready_; }

    // The next call it received, as "ShowItems <uri> <uri>… '<startup id>'" (the URIs as sent, the
    // startup id as Python writes a string); none when none came within `timeout`.
    std::optional<std::string> nextCall(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<BackgroundProcess> process_;
    bool ready_ = false;
};

} // namespace movlark::test
