#include "MCP/MCPInstaller.hpp"

#include "MCP/AtomicFile.hpp"
#include "MCP/MCPShim.hpp"
#include "MCP/Transport/UTF8Text.hpp"
#include "MCP/UserHome.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/UniqueFd.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace movlark::MCPInstaller {

namespace {

namespace fs = std::filesystem;

const char* const kServersKey = "mcpServers";
const char* const kServerName = "movlark";

// What a host's configuration file holds, as far as the installer may touch it.
struct ConfigFile {
    enum class State { missing, object, unusable };
    State state = State::missing;
    nlohmann::json object = nlohmann::json::object();
    std::string problem; // for `unusable`
};

std::string withoutExceptionTag(std::string text) {
    if (!text.empty() && text.front() == '[') {
        if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

ConfigFile readConfigFile(const fs::path& path) {
    ConfigFile file;
    std::error_code error;
    if (!fs::exists(path, error)) return file; // also a link to nothing: writing creates the target
    std::string bytes;
    try {
        bytes = AtomicFile::read(path);
    } catch (const std::system_error& e) {
        file.state = ConfigFile::State::unusable;
        file.problem = e.code().message();
        return file;
    }
    file.state = ConfigFile::State::object;
    if (bytes.empty()) return file; // an empty file counts as an empty object
    try {
        // Strict JSON: no comments, no trailing commas. Integers stay exact integers.
        nlohmann::json document = nlohmann::json::parse(bytes, nullptr, true, false);
        if (!document.is_object()) {
            file.state = ConfigFile::State::unusable;
            file.problem = std::string("it holds a JSON ") + document.type_name() + ", not an object";
            return file;
        }
        file.object = std::move(document);
    } catch (const nlohmann::json::exception& e) {
        file.state = ConfigFile::State::unusable;
        file.problem = withoutExceptionTag(e.what());
    }
    return file;
}

fs::path backupPath(const fs::path& target) {
    return fs::path(target.string() + ".movlark-backup");
}

// Replaces the host file by `object`, pretty-printed with sorted keys. Keeps the original's
// permissions, leaves one copy of the original beside it before the first change, and writes
// through a temporary file and a rename. Throws std::system_error / filesystem_error.
void writeConfigFile(const nlohmann::json& object, const fs::path& path) {
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path))) target = fs::weakly_canonical(path);
    fs::create_directories(target.parent_path());

    mode_t mode = 0600; // a new file: it may later hold other servers' secrets
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        fs::path backup = backupPath(target);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(backup, error)))
            AtomicFile::write(backup, AtomicFile::read(target), 0600);
    }
    std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    AtomicFile::write(target, text, mode);
}

MCPInstallResult result(MCPInstallResult::Kind kind, MCPClient client, std::string message = {}) {
    return MCPInstallResult{kind, client, std::move(message)};
}

std::string untouchedMessage(const fs::path& path, const std::string& problem) {
    return "cannot edit " + path.string() + ": " + problem + " (the file was left unchanged)";
}

MCPInstallResult installOne(MCPClient client, const std::string& shimPath) {
    using Kind = MCPInstallResult::Kind;
    fs::path path = MCPClients::configPath(client);
    ConfigFile file = readConfigFile(path);
    if (file.state == ConfigFile::State::unusable)
        return result(Kind::error, client, untouchedMessage(path, file.problem));

    nlohmann::json root = std::move(file.object);
    nlohmann::json servers = nlohmann::json::object();
    if (auto it = root.find(kServersKey); it != root.end()) {
        if (!it->is_object())
            return result(Kind::error, client, untouchedMessage(path, "\"mcpServers\" is not an object"));
        servers = *it;
    }

    Kind kind = Kind::registered;
    if (auto it = servers.find(kServerName); it != servers.end() && it->is_object()) {
        auto command = it->find("command");
        if (command != it->end() && command->is_string() && command->get<std::string>() == shimPath)
            return result(Kind::alreadyRegistered, client);
        kind = Kind::upgraded;
    }
    servers[kServerName] = nlohmann::json{{"command", shimPath}, {"args", nlohmann::json::array()}};
    root[kServersKey] = std::move(servers);
    try {
        writeConfigFile(root, path);
    } catch (...) {
        return result(Kind::error, client, describeCurrentException());
    }
    return result(kind, client);
}

MCPInstallResult uninstallOne(MCPClient client) {
    using Kind = MCPInstallResult::Kind;
    fs::path path = MCPClients::configPath(client);
    ConfigFile file = readConfigFile(path);
    if (file.state == ConfigFile::State::missing) return result(Kind::notRegistered, client);
    if (file.state == ConfigFile::State::unusable)
        return result(Kind::error, client, untouchedMessage(path, file.problem));

    nlohmann::json root = std::move(file.object);
    auto servers = root.find(kServersKey);
    if (servers == root.end() || !servers->is_object() || !servers->contains(kServerName))
        return result(Kind::notRegistered, client);
    servers->erase(kServerName);
    if (servers->empty()) root.erase(kServersKey);
    try {
        writeConfigFile(root, path);
    } catch (...) {
        return result(Kind::error, client, describeCurrentException());
    }
    return result(Kind::unregistered, client);
}

const nlohmann::json* registeredEntry(const ConfigFile& file) {
    if (file.state != ConfigFile::State::object) return nullptr;
    auto servers = file.object.find(kServersKey);
    if (servers == file.object.end() || !servers->is_object()) return nullptr;
    auto entry = servers->find(kServerName);
    return entry == servers->end() ? nullptr : &*entry;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Runs "/usr/bin/which movlark" and returns its standard output when it exits with status 0.
std::optional<std::string> whichMovlark() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "/usr/bin/which";
    char argument[] = "movlark";
    char* argv[] = {program, argument, nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    if (rc != 0) return std::nullopt;
    std::string output;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(readEnd.get(), chunk, sizeof chunk);
        if (got > 0)
            output.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

} // namespace

std::vector<MCPClientStatus> detectClients() {
    std::vector<MCPClientStatus> statuses;
    for (MCPClient client : MCPClients::allCases) {
        std::error_code error;
        bool installed = fs::exists(fs::symlink_status(MCPClients::parentDir(client), error));
        statuses.push_back(MCPClientStatus{client, installed, isRegistered(client)});
    }
    return statuses;
}

bool isRegistered(MCPClient client) {
    return registeredEntry(readConfigFile(MCPClients::configPath(client))) != nullptr;
}

std::optional<std::string> registeredCommand(MCPClient client) {
    ConfigFile file = readConfigFile(MCPClients::configPath(client));
    const nlohmann::json* entry = registeredEntry(file);
    if (!entry || !entry->is_object()) return std::nullopt;
    auto command = entry->find("command");
    if (command == entry->end() || !command->is_string()) return std::nullopt;
    return command->get<std::string>();
}

std::vector<MCPInstallResult> install(const std::vector<MCPClient>& clients,
                                      const std::string& /*binaryPath*/) {
    std::vector<MCPInstallResult> results;
    std::string shimPath;
    try {
        shimPath = MCPShim::install();
    } catch (...) {
        std::string message = "Failed to install MCP shim: " + describeCurrentException();
        for (MCPClient client : clients)
            results.push_back(result(MCPInstallResult::Kind::error, client, message));
        return results;
    }
    for (MCPClient client : clients)
        results.push_back(installOne(client, shimPath));
    return results;
}

std::vector<MCPInstallResult> uninstall(const std::vector<MCPClient>& clients) {
    std::vector<MCPInstallResult> results;
    for (MCPClient client : clients)
        results.push_back(uninstallOne(client));
    return results;
}

std::optional<std::string> resolveBinaryPath() {
    for (const std::string& candidate :
         {std::string("/usr/local/bin/movlark"), userHomeFolder() + "/.local/bin/movlark",
          std::string("/opt/homebrew/bin/movlark")}) {
        if (isExecutableFile(candidate)) return candidate;
    }
    std::optional<std::string> output = whichMovlark();
    if (!output || !UTF8Text::isValid(*output)) return std::nullopt;
    std::string path(UTF8Text::trimmedWhitespace(*output));
    if (path.empty()) return std::nullopt;
    return path;
}

} // namespace movlark::MCPInstaller
