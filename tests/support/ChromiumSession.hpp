#pragma once

#include "XvfbSession.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace movlark::test {

// A headless Chromium for one test: a fresh profile in the test's home, the DevTools endpoint on
// a free loopback port (never another interface), and the flags that keep it off the network
// (background networking, component updates, sync and QUIC off). Terminated when destroyed.
// Fails the test, naming the Debian package, when chromium is not installed or never opens its
// DevTools port.
class ChromiumSession {
public:
    ChromiumSession();
    ~ChromiumSession();
    ChromiumSession(const ChromiumSession&) = delete;
    ChromiumSession& operator=(const ChromiumSession&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    const std::filesystem::path& profile() const { return profile_; }

    // An HTTP GET on the DevTools endpoint ("/json/version", "/json/list"): the whole response
    // body, or empty when the request fails.
    std::string get(const std::string& path) const;

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::filesystem::path profile_;
    int port_ = 0;
};

// A plain HTTP/1.1 GET on 127.0.0.1:port (Connection: close); the response body, or empty.
std::string loopbackHTTPGet(int port, const std::string& path);

} // namespace movlark::test
