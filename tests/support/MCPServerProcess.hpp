#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// An MCP server program driven over its standard streams the way a host drives it: requests
// written to its standard input one line at a time, replies read from its standard output as
// they come. Standard error goes to a file. Killed and reaped when destroyed.
class MCPServerProcess {
public:
    // Starts `argv` and completes the "initialize" handshake. Throws std::runtime_error when the
    // program cannot be started or does not answer.
    explicit MCPServerProcess(const std::vector<std::string>& argv);
    ~MCPServerProcess();
    MCPServerProcess(const MCPServerProcess&) = delete;
    MCPServerProcess& operator=(const MCPServerProcess&) = delete;

    // Sends one request and returns its reply (the whole JSON-RPC message). Throws
    // std::runtime_error when no reply with its id arrives in time.
    nlohmann::json request(const std::string& method, const nlohmann::json& params,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Sends `text` as it is, as one line, and returns the reply whose "id" equals `id`; with a
    // null `id`, the next error reply that has none (a line that does not read as a request).
    nlohmann::json sendLine(const std::string& text, const nlohmann::json& id,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

    struct ToolResult {
        bool isError = false;
        std::string text;     // the one text item
        nlohmann::json value; // `text` parsed, when it is JSON (null otherwise)
    };
    ToolResult callTool(const std::string& name, const nlohmann::json& arguments,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Closes the server's standard input (the host going away).
    void closeInput();
    // The exit status once it has ended; none when the time runs out.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    // Every line read from standard output so far, and the rest until it closes when `drain`.
    const std::vector<std::string>& outputLines() const { return lines_; }
    void drainOutput(std::chrono::milliseconds timeout);
    std::string errorText() const;
    pid_t pid() const { return pid_; }

private:
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::filesystem::path errorFile_;
    std::string buffer_;
    std::vector<std::string> lines_;
    int nextID_ = 1;
    std::optional<int> status_;
};

} // namespace movlark::test
