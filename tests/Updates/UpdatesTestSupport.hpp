#pragma once

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace movlark::test {

// A loopback port that accepts connections (the kernel completes them) but never answers: a
// service that is up and too slow.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("silent server: no loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Writes an executable shell script (mode 0755) at `path`, its folders created.
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    writeText(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// movlark-dev with the given arguments, in the test's environment.
inline RunResult runDev(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), devTool().string());
    return runProgram(arguments);
}

} // namespace movlark::test
