#include "MCP/MCPInstaller.hpp"

#include "MCP/MCPShim.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/JSONReader.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Foundation/UserHome.hpp"
#include "Platform/ExceptionText.hpp"
#include "Foundation/UniqueFd.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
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
    std::string text;                                // the bytes as read (`object`)
    JSONValue root = JSONValue(JSONValue::Object{}); // what they say (`object`)
    std::string problem;                             // for `unusable`
};

// The file a configuration path stands for: where its chain of symbolic links ends, whether
// or not anything exists there yet (writing creates the link's target, never replaces the link).
fs::path editedFile(const fs::path& path) {
    fs::path target = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
        fs::path next = fs::read_symlink(target);
        target = (next.is_absolute() ? next : target.parent_path() / next).lexically_normal();
    }
    throw fs::filesystem_error("cannot follow", path,
                               std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

ConfigFile readConfigFile(const fs::path& path) {
    ConfigFile file;
    // Non-blocking, so that a FIFO (or a device) at the path cannot hang the caller; it is
    // refused below as not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return file; // also a link to nothing: writing creates the target
        file.state = ConfigFile::State::unusable;
        file.problem = std::generic_category().message(errno);
        return file;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file.state = ConfigFile::State::unusable;
        file.problem = "it is not a regular file";
        return file;
    }
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.state = ConfigFile::State::unusable;
            file.problem = std::generic_category().message(errno);
            return file;
        }
        if (got == 0) break;
        file.text.append(chunk, static_cast<std::size_t>(got));
    }
    file.state = ConfigFile::State::object;
    if (file.text.empty()) return file; // an empty file counts as an empty object
    try {
        // The MCP reader's rules: strict JSON, no NUL, nesting no deeper than its limit.
        JSONValue document = JSONReader::parse(file.text);
        if (document.kind() != JSONValue::Kind::object) {
            file.state = ConfigFile::State::unusable;
            file.problem = "it holds a JSON value that is not an object";
            return file;
        }
        file.root = std::move(document);
    } catch (const JSONReadError& e) {
        file.state = ConfigFile::State::unusable;
        file.problem = e.what();
    }
    return file;
}

fs::path backupPath(const fs::path& target) {
    return fs::path(target.string() + ".movlark-backup");
}

// Refuses to edit a file nobody may write: its mode bits are checked directly because
// access() says yes to root whatever they are.
std::optional<std::string> writeProtection(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return std::nullopt; // nothing there yet
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return "it is read-only";
    return std::nullopt;
}

// Earlier builds wrote the host's files through "<name>.tmp-" + six letters or digits beside
// them; a write killed mid-way left such a file in the host's folder. Those last written more
// than `age` ago are cleared (part files of today's writes are swept by PartFile itself).
// Failures are ignored: a stale file is untidy, not harmful.
void removeStaleTemporaries(const fs::path& path, std::chrono::seconds age) {
    const std::string prefix = path.filename().string() + ".tmp-";
    const auto cutoff = fs::file_time_type::clock::now() - age;
    std::error_code error;
    fs::directory_iterator entries(path.parent_path(), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool randomPart =
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        std::error_code ignored;
        if (!randomPart || !fs::is_regular_file(fs::symlink_status(entries->path(), ignored))) continue;
        auto written = fs::last_write_time(entries->path(), ignored);
        if (!ignored && written < cutoff) fs::remove(entries->path(), ignored);
    }
}

// Replaces the host file by `text`. Keeps the original's permissions, leaves one copy of the
// original (`original`) beside it before the first change, and writes through a part file and
// a rename. Throws std::system_error / filesystem_error.
void writeConfigFile(const std::string& text, const std::string& original, const fs::path& path) {
    fs::path target = editedFile(path);
    fs::create_directories(target.parent_path());
    // Temporary files of a write that was killed are ours to clear once nobody can be using them.
    removeStaleTemporaries(target, std::chrono::hours(1));
    removeStaleTemporaries(backupPath(target), std::chrono::hours(1));

    mode_t mode = 0600; // a new file: it may later hold other servers' secrets
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        fs::path backup = backupPath(target);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(backup, error))) PartFile::replaceWith(backup, original, 0600);
    }
    PartFile::replaceWith(target, text, mode);
}

// Where the parts of an object lie in a JSON text that is known to be valid. The installer
// edits these spans and leaves every other byte of the host's file as it was: re-serialising
// would round other programs' numbers and collapse their duplicate keys.
struct MemberSpan {
    std::string key;
    std::size_t keyBegin = 0;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};
struct ObjectSpan {
    std::size_t open = 0;  // the '{'
    std::size_t close = 0; // the '}'
    std::vector<MemberSpan> members;
};

std::size_t skipWhitespace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// `at` is on the opening quote; returns the index after the closing one.
std::size_t skipString(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// `at` is on the first byte of a value; returns the index after its last. No recursion.
std::size_t skipValue(std::string_view text, std::size_t at) {
    int depth = 0;
    do {
        char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (depth == 0) { // a number, true, false or null
            while (at < text.size() &&
                   std::string_view(",]} \t\n\r").find(text[at]) == std::string_view::npos)
                ++at;
            return at;
        }
        ++at;
    } while (depth > 0 && at < text.size());
    return at;
}

ObjectSpan scanObject(std::string_view text, std::size_t open) {
    ObjectSpan object;
    object.open = open;
    std::size_t at = skipWhitespace(text, open + 1);
    while (at < text.size() && text[at] != '}') {
        if (text[at] == ',') at = skipWhitespace(text, at + 1);
        MemberSpan member;
        member.keyBegin = at;
        std::size_t keyEnd = skipString(text, at);
        member.key = JSONReader::parse(text.substr(at, keyEnd - at)).stringValue().value_or("");
        at = skipWhitespace(text, skipWhitespace(text, keyEnd) + 1); // past the ':'
        member.valueBegin = at;
        member.valueEnd = skipValue(text, at);
        object.members.push_back(std::move(member));
        at = skipWhitespace(text, object.members.back().valueEnd);
    }
    object.close = at;
    return object;
}

// The top-level object of a configuration text (after an optional byte-order mark).
ObjectSpan scanTopLevel(std::string_view text) {
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    return scanObject(text, skipWhitespace(text, at));
}

// The last member named `key` (the one a reader sees when the key repeats).
const MemberSpan* lastMember(const ObjectSpan& object, std::string_view key) {
    for (auto it = object.members.rbegin(); it != object.members.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

// The white space a new member of `object` starts its line with: that of its last member, or
// `fallback` when the object is empty or written on one line.
std::string memberIndent(std::string_view text, const ObjectSpan& object, const std::string& fallback) {
    if (object.members.empty()) return fallback;
    std::size_t from =
        object.members.size() > 1 ? object.members[object.members.size() - 2].valueEnd : object.open;
    std::string_view gap = text.substr(from, object.members.back().keyBegin - from);
    std::size_t newline = gap.rfind('\n');
    return newline == std::string_view::npos ? fallback : std::string(gap.substr(newline + 1));
}

// `value` as text: on one line when `multiline` is false, else pretty-printed with each
// further line starting with `indent`.
std::string valueText(const nlohmann::json& value, bool multiline, const std::string& indent) {
    if (!multiline) return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string pretty = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string text;
    for (char c : pretty) {
        text += c;
        if (c == '\n') text += indent;
    }
    return text;
}

// `text` with a member `"key": value` added at the end of `object`.
std::string withMemberAdded(std::string text, const ObjectSpan& object, const std::string& key,
                            const nlohmann::json& value, const std::string& outerIndent) {
    std::string_view inside = std::string_view(text).substr(object.open, object.close - object.open);
    bool multiline = inside.find('\n') != std::string_view::npos || object.members.empty();
    std::string indent = memberIndent(text, object, outerIndent + "  ");
    std::string member = nlohmann::json(key).dump() + ": " + valueText(value, multiline, indent);
    if (object.members.empty())
        text.insert(object.open + 1, "\n" + indent + member + "\n" + outerIndent);
    else
        text.insert(object.members.back().valueEnd,
                    (multiline ? ",\n" + indent : std::string(", ")) + member);
    return text;
}

// `text` without the members of `object` for which `drop(index)` holds, with their commas.
template <typename Drop>
std::string withMembersRemoved(std::string text, const ObjectSpan& object, Drop drop) {
    const std::vector<MemberSpan>& members = object.members;
    std::size_t firstKept = 0;
    while (firstKept < members.size() && drop(firstKept))
        ++firstKept;
    if (firstKept == members.size()) // nothing stays
        return text.erase(members.front().keyBegin, members.back().valueEnd - members.front().keyBegin);
    // From the back, so that the earlier spans keep their offsets.
    for (std::size_t i = members.size(); i-- > firstKept + 1;)
        if (drop(i)) text.erase(members[i - 1].valueEnd, members[i].valueEnd - members[i - 1].valueEnd);
    if (firstKept > 0)
        text.erase(members.front().keyBegin, members[firstKept].keyBegin - members.front().keyBegin);
    return text;
}

nlohmann::json shimEntry(const std::string& shimPath) {
    return nlohmann::json{{"command", shimPath}, {"args", nlohmann::json::array()}};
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

    const JSONValue* servers = file.root.find(kServersKey);
    if (servers && servers->kind() != JSONValue::Kind::object)
        return result(Kind::error, client, untouchedMessage(path, "\"mcpServers\" is not an object"));
    Kind kind = Kind::registered;
    const JSONValue* entry = servers ? servers->find(kServerName) : nullptr;
    if (entry && entry->kind() == JSONValue::Kind::object) {
        const JSONValue* command = entry->find("command");
        if (command && command->stringValue() == shimPath) return result(Kind::alreadyRegistered, client);
        kind = Kind::upgraded;
    }

    std::string text;
    try {
        if (std::optional<std::string> problem = writeProtection(editedFile(path)))
            return result(Kind::error, client, untouchedMessage(path, *problem));
        if (file.text.empty()) {
            nlohmann::json fresh{{kServersKey, {{kServerName, shimEntry(shimPath)}}}};
            text = fresh.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            text = file.text;
            ObjectSpan top = scanTopLevel(text);
            const MemberSpan* serversMember = lastMember(top, kServersKey);
            if (!serversMember) {
                text = withMemberAdded(std::move(text), top, kServersKey,
                                       nlohmann::json{{kServerName, shimEntry(shimPath)}}, "");
            } else {
                ObjectSpan serversObject = scanObject(text, serversMember->valueBegin);
                std::string outer = memberIndent(text, top, "");
                if (const MemberSpan* ours = lastMember(serversObject, kServerName)) {
                    std::string_view inside = std::string_view(text).substr(
                        serversObject.open, serversObject.close - serversObject.open);
                    std::string indent = memberIndent(text, serversObject, outer + "  ");
                    text.replace(
                        ours->valueBegin, ours->valueEnd - ours->valueBegin,
                        valueText(shimEntry(shimPath), inside.find('\n') != std::string_view::npos, indent));
                } else {
                    text = withMemberAdded(std::move(text), serversObject, kServerName, shimEntry(shimPath),
                                           outer);
                }
            }
        }
        writeConfigFile(text, file.text, path);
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

    const JSONValue* servers = file.root.find(kServersKey);
    if (!servers || !servers->find(kServerName)) return result(Kind::notRegistered, client);
    try {
        if (std::optional<std::string> problem = writeProtection(editedFile(path)))
            return result(Kind::error, client, untouchedMessage(path, *problem));
        ObjectSpan top = scanTopLevel(file.text);
        const MemberSpan* serversMember = lastMember(top, kServersKey);
        ObjectSpan serversObject = scanObject(file.text, serversMember->valueBegin);
        bool othersStay = std::any_of(serversObject.members.begin(), serversObject.members.end(),
                                      [](const MemberSpan& m) { return m.key != kServerName; });
        std::string text;
        if (othersStay) {
            text = withMembersRemoved(file.text, serversObject, [&](std::size_t i) {
                return serversObject.members[i].key == kServerName;
            });
        } else { // an empty server list goes with its last entry (the occurrence a reader sees)
            std::size_t index = static_cast<std::size_t>(serversMember - top.members.data());
            text = withMembersRemoved(file.text, top, [&](std::size_t i) { return i == index; });
        }
        writeConfigFile(text, file.text, path);
    } catch (...) {
        return result(Kind::error, client, describeCurrentException());
    }
    return result(Kind::unregistered, client);
}

const JSONValue* registeredEntry(const ConfigFile& file) {
    if (file.state != ConfigFile::State::object) return nullptr;
    const JSONValue* servers = file.root.find(kServersKey);
    return servers ? servers->find(kServerName) : nullptr;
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
    const JSONValue* entry = registeredEntry(file);
    const JSONValue* command = entry ? entry->find("command") : nullptr;
    return command ? command->stringValue() : std::nullopt;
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
          std::string("/home/linuxbrew/.linuxbrew/bin/movlark")}) {
        if (isExecutableFile(candidate)) return candidate;
    }
    std::optional<std::string> output = whichMovlark();
    if (!output || !UTF8Text::isValid(*output)) return std::nullopt;
    std::string path(UTF8Text::trimmedWhitespace(*output));
    if (path.empty()) return std::nullopt;
    return path;
}

} // namespace movlark::MCPInstaller
