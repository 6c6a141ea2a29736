/*
 * Runs the developer tool's drive command against a real headless Chromium and checks its answers
 * line by line. PageServer serves the test page from its own thread and stores what the page
 * posts, so the test can compare the text typed into the browser with the text that left it.
 * Commands go in as one block of input and the answers are read in the same order, so adding or
 * moving a command means changing the checks to match. Both tests end by making sure that no
 * browser process is left behind.
 */
#include "Platform/TempFolder.hpp"

#include "support/Eventually.hpp"
#include "support/BrowserRunChecks.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A one-page web site on 127.0.0.1 that records the bodies posted to /submit.
class PageServer {
public:
    explicit PageServer(std::string page) : page_(std::move(page)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the system picks a free one. It is read back with getsockname
        // below, because url() needs the real number.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and all members are built, since serve() uses
        // them from the other thread at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        // The order matters: the flag ends the loop, the join waits for it, and after that nobody
        // uses the socket and it can be closed. An idle server notices the flag within the 50 ms
        // poll.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> posted() const {
        // Returns a copy made under the lock, because the server thread may add a body at the same
        // moment.
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd listening{fd_, POLLIN, 0};
            // The short timeout brings the loop back to the stop flag even if nobody connects.
            // Connections are answered one after another, so a slow one holds up the next.
            if (::poll(&listening, 1, 50) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        std::string request;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t contentLength = 0;
        while (true) {
            pollfd readable{client, POLLIN, 0};
            // A client that connects and sends nothing is dropped after 2 seconds, so it cannot
            // block the server for good. The limit applies to each wait, not to the whole request.
            if (::poll(&readable, 1, 2000) <= 0) return;
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            // The search covers everything received so far, because the blank line that ends the
            // headers may be split between two reads.
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = request.substr(0, headerEnd);
                // Header names are case-insensitive, so the search uses a lower-case copy. The
                // body is later taken from the untouched request.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (std::size_t at = lower.find("content-length:"); at != std::string::npos)
                    contentLength = std::stoul(lower.substr(at + 15));
            }
            // The 4 is the length of the blank line's "\r\n\r\n". With headers ending at 100 and a
            // body of 20 bytes, the request is complete at 124. Without a Content-Length the body
            // counts as empty.
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + contentLength) break;
        }
        std::string response;
        // The space after the path makes the match exact, so "/submit2" would get the 404.
        if (request.starts_with("POST /submit ")) {
            std::lock_guard lock(mutex_);
            posted_.push_back(request.substr(headerEnd + 4, contentLength));
            response = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        } else if (request.starts_with("GET / ")) {
            response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                       std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
    }

    std::string page_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Mutable so that the const method posted() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> posted_;
};

// The PAGE delimiter is needed because the markup contains a bracket followed by a quote, which
// would end a plain raw string. The button id with a space, colon and dot forces the tool to
// escape its selector, and the script adds #late after 350 ms so that waiting for it is a real
// wait.
const char* const kPage = R"PAGE(<!doctype html><html><head><meta charset="utf-8"></head><body>
<textarea id="t"></textarea>
<button id="send" onclick="fetch('/submit',{method:'POST',body:document.getElementById('t').value})">Send it</button>
<button id="a b:c.d">Odd one</button>
<div id="gone">Gone soon</div>
<button id="remover" onclick="document.getElementById('gone').remove()">Remove</button>
<script>setTimeout(function(){var d=document.createElement('div');d.id='late';d.textContent='Late';document.body.appendChild(d);},350);</script>
</body></html>)PAGE";

TEST(BrowserDriving, DrivesARealPageThroughTheDriveVerbs) {
    test::requireProgram("chromium", "chromium");
    PageServer server(kPage);
    // Occupies the port named in the first browser command, so that command has to be refused and
    // the second one, with no port, has to find another.
    const int listener = test::quietLoopbackListener(9222);

    // Collects characters that break when text is pasted into a script: both quotes, a backslash,
    // a newline, a closing script tag and the line separator U+2028.
    const std::string text = "a'b\\c\n\"</script>\u2028end";
    // The arguments are escaped twice, once for C++ and once for the tool's own quoting, so "\\\\"
    // here is one backslash in the end. #gone is resolved before the remover is clicked and filled
    // after it, so the first succeeds and the second fails. Failed commands do not end the
    // session, and the exit code is still 0.
    const std::string input = "browser " + server.url() + " 9222\n"
                              "browser " + server.url() + "\n"
                              "wait-for css:#late 10\n"
                              "resolve \"text:Odd one\"\n"
                              "list 10\n"
                              "resolve \"css:#a\\\\ b\\\\:c\\\\.d\"\n"
                              "fill css:#t \"a'b\\\\c\\n\\\"</script>\u2028end\"\n"
                              "click \"text:Send it\"\n"
                              "resolve css:#gone\n"
                              "click css:#remover\n"
                              "fill css:#gone x\n"
                              "wait-for css:#never 0.3\n"
                              "region\n"
                              "close\n";
    test::RunResult run = test::runProgram({test::devTool().string(), "drive", "--headless"}, input);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = test::splitLines(run.out);
    // There are 14 commands with one answer line each, and the listing adds 4 lines before its
    // count: 14 + 4 = 18.
    ASSERT_GE(lines.size(), 18u) << run.out;

    std::size_t i = 0;
    if (listener >= 0) {
        EXPECT_EQ(lines[i], "error: Action failed: DevTools port 9222 is already in use");
    }
    // Steps past the first answer even when it was not checked, so the later lines still match
    // their commands.
    ++i;
    int port = 0, pid = 0;
    ASSERT_EQ(std::sscanf(lines[i++].c_str(), "ok %d %d", &port, &pid), 2) << run.out;
    EXPECT_GT(port, 0);
    EXPECT_NE(port, 9222);
    // Checks that the answer holds four numbers. The values depend on the browser's layout and are
    // not compared.
    auto expectRect = [&](const std::string& line) {
        double x, y, w, h;
        EXPECT_EQ(std::sscanf(line.c_str(), "ok %lf,%lf,%lf,%lf", &x, &y, &w, &h), 4) << line;
    };
    expectRect(lines[i++]); // wait-for #late
    expectRect(lines[i++]); // text target
    // The listing: the textarea and the four buttons, then the count.
    std::vector<std::string> listed;
    while (i < lines.size() && !lines[i].starts_with("ok ")) listed.push_back(lines[i++]);
    // Makes sure the loop stopped at the count line and did not run off the end of the output.
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i++], "ok " + std::to_string(listed.size()));
    ASSERT_EQ(listed.size(), 4u) << run.out;
    // Fields are separated by tabs. The textarea has an empty name, hence the two tabs in a row.
    EXPECT_TRUE(listed[0].starts_with("textarea\t\tcss:#t\t")) << listed[0];
    EXPECT_TRUE(listed[2].starts_with("button\tOdd one\tcss:#a\\ b\\:c\\.d\t")) << listed[2];
    expectRect(lines[i++]); // the listed selector reaches the element
    expectRect(lines[i++]); // fill
    expectRect(lines[i++]); // click
    expectRect(lines[i++]); // resolve #gone
    expectRect(lines[i++]); // the remover
    // The message gives the selector without the "css:" prefix used in the command.
    EXPECT_EQ(lines[i++], "error: Element not found: #gone");
    EXPECT_EQ(lines[i++], "error: Element not found: #never");
    expectRect(lines[i++]); // region
    EXPECT_EQ(lines[i++], "ok");

    // The page posts with fetch, which does not hold up the click, so the body may arrive a little
    // later.
    EXPECT_TRUE(test::eventually([&] { return !server.posted().empty(); }));
    EXPECT_EQ(server.posted(), std::vector<std::string>{text});

    // Signal 0 sends nothing and just tests whether the process exists. A result other than 0 is
    // wanted, since the browser must be gone by now.
    EXPECT_NE(::kill(pid, 0), 0);
    // Looks past the main process for helpers whose command line still names the browser's
    // temporary folder. The loop after it checks that the folder itself was removed.
    EXPECT_FALSE(test::anyProcessMentions(TempFolder::privateFolder().string() + "/movlark-chrome-"));
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder::privateFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("movlark-chrome-")) << entry.path();
    if (listener >= 0) {
        // A negative result means no connection was waiting: the refused command must not have
        // talked to whoever held the port.
        EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "something reached 127.0.0.1:9222";
        ::close(listener);
    }
}

TEST(BrowserDriving, EndOfInputClosesTheBrowser) {
    test::requireProgram("chromium", "chromium");
    PageServer server(kPage);
    // There is no close command here. The input ends after the first line, and that alone must
    // shut the browser down.
    test::RunResult run =
        test::runProgram({test::devTool().string(), "drive", "--headless"}, "browser " + server.url() + "\n");
    int port = 0, pid = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "ok %d %d", &port, &pid), 2) << run.out << run.err;
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_FALSE(test::anyProcessMentions(TempFolder::privateFolder().string() + "/movlark-chrome-"));
}

} // namespace
} // namespace movlark
