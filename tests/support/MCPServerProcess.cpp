/*
 * Runs a server program as a child process and talks to it in JSON-RPC, one message per line. The
 * constructor connects two pipes, spawns the child and sends the handshake; later calls go from
 * callTool() through request() to sendLine(), which writes a line and reads until the matching
 * reply comes. readLine() does all the reading: it keeps partial input in buffer_ and logs each
 * line in lines_, including those sendLine() passes over. wait() reaps the child and keeps its
 * status. Nothing here takes a lock, so an object belongs to one thread at a time.
 */
#include "support/MCPServerProcess.hpp"

#include "Platform/ProcessStat.hpp"
#include "support/TestEnvironment.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace movlark::test {

namespace {
using Clock = std::chrono::steady_clock;

// The processor time (clock ticks) the process has used so far, none once it is gone.
std::optional<unsigned long long> processorTicks(pid_t pid) {
    const std::optional<ProcessEntry> process = processEntry(pid);
    if (!process) return std::nullopt;
    return process->processorTime;
}
} // namespace

MCPServerProcess::MCPServerProcess(const std::vector<std::string>& argv) {
    ::signal(SIGPIPE, SIG_IGN); // a server that died shows up as a failed write, not a dead test
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the child: with its own copy of in[1], it would
    // see no end of input after closeInput(). The duplicates made as descriptors 0 and 1 do not
    // carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    errorFile_ = makeTempDir("mcp-server") / "stderr.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // These pointers refer to the strings in `argv`, which must outlive the spawn call.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // No PATH search is done, so the first argument must be a path to the program. Failure comes
    // back as the return value.
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    // The child's ends are closed here next: while the parent held out[1], output_ would not
    // report end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv.front());
    }
    nlohmann::json init = request("initialize", {{"protocolVersion", "2024-11-05"},
                                                 {"capabilities", nlohmann::json::object()},
                                                 {"clientInfo", {{"name", "test"}, {"version", "0"}}}});
    // An error reply is a reply too, so it passes request() and is caught here.
    if (!init.contains("result")) throw std::runtime_error("initialize failed: " + init.dump());
    // A notification carries no id, so no answer is awaited.
    const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                    "\n";
    [[maybe_unused]] auto written = ::write(input_, initialized.data(), initialized.size());
}

MCPServerProcess::~MCPServerProcess() {
    // Closing the input first lets the server end by itself; it is killed only if it still runs
    // after five seconds.
    closeInput();
    // A status means the child was already reaped, and its pid may by now belong to another
    // process.
    if (pid_ > 0 && !status_) {
        if (!wait(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    if (output_ >= 0) ::close(output_);
}

nlohmann::json MCPServerProcess::request(const std::string& method, const nlohmann::json& params,
                                         std::chrono::milliseconds timeout) {
    // A fresh id for each request lets a late reply to one that timed out be told apart and passed
    // over.
    const int id = nextID_++;
    // dump() without indentation escapes line breaks inside strings, so the message stays on one
    // line.
    return sendLine(
        nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump(), id,
        timeout);
}

nlohmann::json MCPServerProcess::sendLine(const std::string& text, const nlohmann::json& id,
                                          std::chrono::milliseconds timeout) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    // A pipe may take a long line in pieces. The timeout starts once the last piece is written.
    while (done < line.size()) {
        const ssize_t n = ::write(input_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the server's input is closed");
        done += static_cast<std::size_t>(n);
    }
    // A sanitized server takes many seconds over a line of megabytes on a busy machine: the wait
    // ends at `timeout` only if the server did no work in that time, and at five times it at most.
    auto deadline = Clock::now() + timeout;
    const auto lastDeadline = Clock::now() + 5 * timeout;
    std::optional<unsigned long long> used = processorTicks(pid_);
    for (;;) {
        if (Clock::now() >= deadline) {
            const std::optional<unsigned long long> now = processorTicks(pid_);
            // With a timeout of 60 s, a server that used processor time gets until 120 s, then 180
            // s, up to 300 s. A process that is gone has no reading, which ends the wait as well.
            if (!now || !used || *now == *used || Clock::now() >= lastDeadline) break;
            used = now;
            deadline = std::min(Clock::now() + timeout, lastDeadline);
            continue;
        }
        std::optional<std::string> reply =
            readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!reply && output_ < 0) break; // the server closed its output: no reply will come
        if (!reply) continue;
        // Parsing without exceptions marks text that is not JSON as discarded, so a stray line is
        // skipped and does not fail the call.
        nlohmann::json message = nlohmann::json::parse(*reply, nullptr, false);
        if (message.is_discarded()) continue;
        // A line that is no request gets an error reply without an id.
        const bool matches = id.is_null()
                                 ? message.contains("error") && message.value("id", nlohmann::json()).is_null()
                                 : message.contains("id") && message["id"] == id;
        if (matches) return message;
    }
    // The server's standard error goes into the message, as it often holds the cause.
    throw std::runtime_error("no reply to a line of " + std::to_string(text.size()) + " bytes; server log:\n" +
                             errorText());
}

MCPServerProcess::ToolResult MCPServerProcess::callTool(const std::string& name,
                                                        const nlohmann::json& arguments,
                                                        std::chrono::milliseconds timeout) {
    nlohmann::json reply = request("tools/call", {{"name", name}, {"arguments", arguments}}, timeout);
    // A protocol error throws, while a failure reported by the tool itself comes back with isError
    // set.
    if (!reply.contains("result"))
        throw std::runtime_error("tools/call " + name + " failed: " + reply.dump());
    ToolResult result;
    result.isError = reply["result"].value("isError", false);
    // Takes the first content item; at() throws when there is none or it has no text.
    result.text = reply["result"]["content"].at(0).at("text").get<std::string>();
    result.value = nlohmann::json::parse(result.text, nullptr, false);
    // Plain text such as "done" gives null, while "42" gives the number 42.
    if (result.value.is_discarded()) result.value = nullptr;
    return result;
}

void MCPServerProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    // Makes a second call, such as the destructor's, do nothing.
    input_ = -1;
}

std::optional<int> MCPServerProcess::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped once, so later calls return the kept status.
    if (status_) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // An exit with 3 gives 3; death by SIGKILL (9) gives 137, as a shell reports it.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // Tested after waitpid(), so a timeout of zero still checks once.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void MCPServerProcess::drainOutput(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Ends at the first wait without a line, whether the time ran out or the output closed. The
    // lines are kept in lines_.
    while (Clock::now() < deadline &&
           readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
    }
}

std::string MCPServerProcess::errorText() const {
    // Read afresh on each call, so it shows what the server has written up to now; a file that
    // cannot be opened gives an empty string.
    std::ifstream file(errorFile_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::string> MCPServerProcess::readLine(std::chrono::milliseconds timeout) {
    // A fixed end point: pieces of a line that trickle in do not prolong the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, even with no time left or the output closed. After reading
        // "a\nb\nc", two calls return "a" and "b" without touching the pipe, and "c" waits for its
        // line break.
        if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
            lines_.push_back(buffer_.substr(0, newline));
            buffer_.erase(0, newline + 1);
            return lines_.back();
        }
        if (output_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{output_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // poll() also reports a hang-up as ready, so the end of the output shows up here as a read
        // of 0 bytes. Setting output_ to -1 tells sendLine() to stop waiting.
        if (n <= 0) {
            ::close(output_);
            output_ = -1;
            if (!buffer_.empty()) {
                lines_.push_back(buffer_); // an unterminated last line still counts
                buffer_.clear();
            }
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace movlark::test
