#include "Driving/ChromeLauncher.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/JSONReader.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessStat.hpp"
#include "Platform/TempFolder.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/WebSocketCDPTransport.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace movlark {

// ---- Session ----

ChromeLauncher::Session::Session(std::string webSocketURL, int port, std::filesystem::path userDataDir,
                                 ProcessRunner::Child child)
    : webSocketURL_(std::move(webSocketURL)), port_(port), userDataDir_(std::move(userDataDir)),
      child_(std::move(child)) {}

// The moved-from session must not remove the profile it no longer owns.
ChromeLauncher::Session::Session(Session&& other) noexcept
    : webSocketURL_(std::move(other.webSocketURL_)), port_(other.port_),
      userDataDir_(std::exchange(other.userDataDir_, {})), child_(std::move(other.child_)) {}

ChromeLauncher::Session& ChromeLauncher::Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        end();
        webSocketURL_ = std::move(other.webSocketURL_);
        port_ = other.port_;
        userDataDir_ = std::exchange(other.userDataDir_, {});
        child_ = std::move(other.child_);
    }
    return *this;
}

ChromeLauncher::Session::~Session() { end(); }

namespace {

// Asks the browser to shut down in order (it then removes its own temporary files, which a
// signal leaves behind). True when the request was sent.
bool askBrowserToClose(const std::string& webSocketURL) {
    if (webSocketURL.empty()) return false;
    try {
        WebSocketCDPTransport socket(webSocketURL, 2);
        socket.send(R"({"id":1,"method":"Browser.close"})");
        socket.close();
        return true;
    } catch (const std::exception&) {
        return false; // not a DevTools endpoint (any more): the signals below end it
    }
}

// The folder the browser made in the system's temporary folder for its single-instance socket
// ("org.chromium.Chromium.XXXXXX", or Chrome's "com.google.Chrome.XXXXXX"), found through the
// link the profile keeps to it; none when there is none or it is not plainly ours.
std::optional<std::filesystem::path> singletonFolder(const std::filesystem::path& profile) {
    if (profile.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path socket = std::filesystem::read_symlink(profile / "SingletonSocket", error);
    if (error || !socket.is_absolute()) return std::nullopt;
    const std::filesystem::path folder = socket.parent_path();
    const std::string name = folder.filename().string();
    if (!name.starts_with("org.chromium.Chromium.") && !name.starts_with("com.google.Chrome.")) return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    return folder;
}

} // namespace

void ChromeLauncher::Session::end(double graceSeconds) {
    // Read before the browser goes: a browser that closes in order removes the folder itself.
    const std::optional<std::filesystem::path> leftovers = singletonFolder(userDataDir_);
    if (child_.pid() > 0) {
        if (child_.running() && askBrowserToClose(webSocketURL_)) child_.wait(graceSeconds);
        if (child_.running()) {
            ::kill(-child_.pid(), SIGTERM);
            child_.wait(graceSeconds);
        }
        child_.terminate(); // SIGKILL for whatever is left of the group, and the reap
    }
    std::error_code ignored;
    if (leftovers) std::filesystem::remove_all(*leftovers, ignored);
    if (!userDataDir_.empty()) {
        std::filesystem::remove_all(userDataDir_, ignored);
        userDataDir_.clear();
    }
}

// ---- Pieces ----

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (isExecutableFile(candidate)) return candidate.string();
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    if (body->size() > 4 * 1024 * 1024) return 0; // no target list is this long
    body->append(data, size * count);
    return size * count;
}

// GET http://127.0.0.1:port/json/list directly (never through a proxy), 5 s at most (a busy
// browser answers late; a request that fails is simply asked again).
std::optional<std::string> fetchTargetList(int port) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return std::nullopt;
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/json/list";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) return std::nullopt;
    return body;
}

// The port the browser chose, from the first line of DevToolsActivePort in its profile.
std::optional<int> activePort(const std::filesystem::path& profile) {
    std::ifstream file(profile / "DevToolsActivePort");
    std::string line;
    if (!file || !std::getline(file, line) || line.empty() || line.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) return std::nullopt;
    return port;
}

// The whole wait for a page, however busy the browser keeps itself.
constexpr auto kPageWaitLimit = std::chrono::seconds(60);
// How long a browser may use no processor time at all before it counts as hung.
constexpr auto kStallLimit = std::chrono::seconds(10);
// How often the processor time is looked at (a walk over /proc).
constexpr auto kProgressLook = std::chrono::seconds(1);

enum class Listener { unknown, ours, foreign };

// Who holds the socket listening on 127.0.0.1:port (or on every address at that port): the
// browser we started (a process of its group, or one descended from it) or another program. Two
// browsers started at the same moment for the same port both find it free; the one that loses
// the bind listens elsewhere (Chromium falls back to [::1]) while the port lists the winner's
// pages, which the loser's caller must never drive. Unknown when no such listener shows (it has
// just closed) or /proc cannot be read.
Listener listenerOf(int port, pid_t browser) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char loopback[16], any[16];
    std::snprintf(loopback, sizeof loopback, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)),
                  static_cast<unsigned>(port));
    std::snprintf(any, sizeof any, "%08X:%04X", 0u, static_cast<unsigned>(port));
    std::vector<std::string> sockets;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, owner, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner >> timeout >>
              inode))
            continue;
        if (state == "0A" && (local == loopback || local == any)) sockets.push_back("socket:[" + inode + "]");
    }
    if (sockets.empty()) return Listener::unknown;

    const std::vector<ProcessEntry> processes = processTable();
    if (processes.empty()) return Listener::unknown;
    std::map<pid_t, pid_t> parents;
    for (const ProcessEntry& process : processes)
        parents[process.pid] = process.parent;
    auto ours = [&](const ProcessEntry& process) {
        if (process.group == browser) return true;
        pid_t at = process.pid;
        for (int depth = 0; depth < 64 && at > 1; ++depth) {
            if (at == browser) return true;
            auto parent = parents.find(at);
            if (parent == parents.end()) return false;
            at = parent->second;
        }
        return false;
    };
    for (const ProcessEntry& process : processes) {
        if (!ours(process)) continue;
        std::error_code error;
        std::filesystem::directory_iterator descriptors("/proc/" + std::to_string(process.pid) + "/fd", error);
        if (error) continue;
        for (const std::filesystem::directory_entry& descriptor : descriptors) {
            const std::string target = std::filesystem::read_symlink(descriptor.path(), error).string();
            if (!error && std::find(sockets.begin(), sockets.end(), target) != sockets.end()) return Listener::ours;
        }
    }
    return Listener::foreign;
}

std::filesystem::path makeProfileFolder() {
    std::string pattern = (TempFolder::privateFolder() / "movlark-chrome-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw DemoDriverError::actionFailed("cannot create the browser profile folder: " +
                                            std::generic_category().message(errno));
    return pattern;
}

} // namespace

class SystemChromeLauncher final : public ChromeLauncher {
public:
    Session launch(int port, const std::string& url, bool headless) override {
        const std::string program = browserProgram();
        if (program.empty()) throw DemoDriverError::actionFailed("Google Chrome is not installed");
        if (port < 0 || port > 65535) throw DemoDriverError::actionFailed("invalid DevTools port " + std::to_string(port));
        if (port > 0 && portInUse(port))
            throw DemoDriverError::actionFailed("DevTools port " + std::to_string(port) + " is already in use");

        // From here on the session owns what exists, so any failure ends the browser and
        // removes the profile.
        Session session({}, port, makeProfileFolder(), {});
        try {
            session.child_ = ProcessRunner::start(
                arguments(program, port, session.userDataDir_, url, headless, ::geteuid() == 0));
        } catch (const ProcessStartError& error) {
            throw DemoDriverError::actionFailed(std::string("cannot start the browser: ") + error.what());
        }
        // A cold start on a slow or busy machine can take many seconds: wait as long as the
        // browser keeps working, up to a generous bound. One that stops using the processor
        // before it lists a page has hung, and waiting longer would not help.
        const auto started = std::chrono::steady_clock::now();
        auto lastProgress = started;
        auto lastLook = started;
        std::optional<unsigned long long> usedBefore = groupProcessorTime(session.child_.pid());
        while (true) {
            for (int slice = 0; slice < 4; ++slice) {
                CurrentTask::checkCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!session.child_.running())
                throw DemoDriverError::actionFailed("Chrome exited before exposing a debuggable page on port " +
                                                    std::to_string(port));
            // A browser told its port writes no DevToolsActivePort file; one that picks its own
            // says there which it took. The port was free before the browser started.
            std::optional<int> chosen =
                port > 0 ? std::optional<int>(port) : activePort(session.userDataDir_);
            std::optional<std::string> list;
            if (chosen) list = fetchTargetList(*chosen);
            if (list) {
                std::string page;
                try {
                    page = firstPageWebSocketURL(*list, *chosen);
                } catch (const std::exception&) {
                    // not yet, or not ours: another attempt
                }
                const Listener listener = page.empty() ? Listener::unknown : listenerOf(*chosen, session.child_.pid());
                if (listener == Listener::ours) {
                    session.webSocketURL_ = page;
                    session.port_ = *chosen;
                    return session;
                }
                if (listener == Listener::foreign) {
                    log::warning("MovlarkCore: another program took DevTools port " + std::to_string(*chosen) +
                                 " while the browser started; its pages are not this browser's");
                    throw DemoDriverError::actionFailed("DevTools port " + std::to_string(*chosen) +
                                                        " is already in use");
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastLook >= kProgressLook) {
                lastLook = now;
                const std::optional<unsigned long long> used = groupProcessorTime(session.child_.pid());
                if (used && used != usedBefore) lastProgress = now;
                usedBefore = used;
            }
            const bool stalled = now - lastProgress >= kStallLimit;
            if (stalled || now - started >= kPageWaitLimit) {
                const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
                log::warning("MovlarkCore: gave up on the browser (process " +
                             std::to_string(session.child_.pid()) + ") after " + std::to_string(waited) +
                             " s: " +
                             (stalled ? "it stopped working without listing a page"
                                      : "it was still starting") +
                             (chosen ? " (DevTools on port " + std::to_string(*chosen) +
                                           (list ? " answered)" : " did not answer)")
                                     : " (it had not opened its DevTools port)"));
                throw DemoDriverError::actionFailed("Chrome did not expose a debuggable page on port " +
                                                    std::to_string(port));
            }
        }
    }
};

ChromeLauncher& ChromeLauncher::system() {
    static SystemChromeLauncher launcher;
    return launcher;
}

std::string ChromeLauncher::browserProgram() {
    if (const char* chosen = std::getenv("MOVLARK_CHROMIUM"); chosen && *chosen) {
        std::string program(chosen);
        if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();
        return onPath(program);
    }
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"})
        if (std::string found = onPath(name); !found.empty()) return found;
    return {};
}

std::vector<std::string> ChromeLauncher::arguments(const std::string& program, int port,
                                                   const std::filesystem::path& userDataDir, const std::string& url,
                                                   bool headless, bool asRoot) {
    std::vector<std::string> argv{
        program,
        "--remote-debugging-port=" + std::to_string(port),
        "--user-data-dir=" + userDataDir.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-backgrounding-occluded-windows",
        "--disable-renderer-backgrounding",
        "--hide-crash-restore-bubble",
        "--no-restore-session-state",
        "--new-window",
        // Keep a throw-away profile off the network.
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
    };
    if (asRoot) {
        // The sandbox refuses to run as root; --test-type hides the warning bar that says so.
        argv.push_back("--no-sandbox");
        argv.push_back("--test-type");
    }
    if (headless) argv.push_back("--headless=new");
    // After "--" the URL is only ever a URL, never a switch.
    argv.push_back("--");
    argv.push_back(url);
    return argv;
}

std::string ChromeLauncher::firstPageWebSocketURL(std::string_view jsonList, int port) {
    JSONReader::refuseNulBytes(jsonList);
    JSONValue json = JSONReader::parse(jsonList);
    const JSONValue::Array* targets = json.arrayPointer();
    if (!targets) throw DemoDriverError::actionFailed("Malformed /json/list response");
    for (const JSONValue& target : *targets)
        if (!target.objectPointer()) throw DemoDriverError::actionFailed("Malformed /json/list response");
    const std::string ours = "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/";
    for (const JSONValue& target : *targets) {
        const JSONValue* type = target.find("type");
        const JSONValue* url = target.find("webSocketDebuggerUrl");
        if (!type || type->stringValue() != std::optional<std::string>("page") || !url || !url->stringPointer())
            continue;
        const std::string& text = *url->stringPointer();
        if (text.size() <= ours.size() || !text.starts_with(ours)) continue;
        std::string_view id = std::string_view(text).substr(ours.size());
        bool plain = true;
        for (char c : id) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
        if (plain) return text;
    }
    throw DemoDriverError::notFound("no debuggable page target");
}

bool ChromeLauncher::portInUse(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    // With SO_REUSEADDR only a listening socket makes the bind fail, not connections
    // lingering in TIME_WAIT.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool busy = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return busy;
}

} // namespace movlark
