#include "support/BrowserRunChecks.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace movlark::test {

int quietLoopbackListener(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

bool anyProcessMentions(const std::string& text) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error);
         !error && it != std::filesystem::end(it); it.increment(error)) {
        // A process that ends while its command line is read makes the read fail (ESRCH), which
        // the stream reports by throwing; such a process mentions nothing any more.
        try {
            std::ifstream cmdline(it->path() / "cmdline");
            std::string line((std::istreambuf_iterator<char>(cmdline)), {});
            if (line.find(text) != std::string::npos) return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

} // namespace movlark::test
