// movlark-login-helper: started by the session's autostart when the user logs in. Starts the
// application that lies beside it with the login URL, so that it comes up quietly, unless it is
// running already; then ends. It shares no code with the application: the two meet only through
// the application's socket, the login URL and the program name "movlark-app" beside the helper.
//
// Exit status 0: the application was running, or it was started and answers on its socket.
// Exit status 1: it could not be started, it ended before answering, or it did not answer within
// 30 seconds (its start is not stopped then). A failure is one line on standard error and in the
// system log, beginning "MovlarkLoginHelper: ".

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* loginURL = "movlark://login-launch";
constexpr const char* applicationName = "movlark-app";
constexpr const char* socketName = "app.socket";
constexpr auto pollInterval = 100ms;
constexpr auto launchTimeout = 30s;

// One line to standard error and the system log, written as it stands (a `%` in a path is text).
void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    ::openlog("movlark-login-helper", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", line.c_str());
    ::closelog();
}

std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || *value != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> homeFolder() {
    if (auto home = absoluteVariable("HOME")) return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

// Where the application keeps its socket: $XDG_RUNTIME_DIR/movlark, or, without a runtime folder,
// its private folder $XDG_CACHE_HOME/movlark/tmp (~/.cache/movlark/tmp).
std::optional<fs::path> socketFolder() {
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) return *runtime / "movlark";
    if (auto cache = absoluteVariable("XDG_CACHE_HOME")) return *cache / "movlark" / "tmp";
    if (auto home = homeFolder()) return *home / ".cache" / "movlark" / "tmp";
    return std::nullopt;
}

// Only a folder that is really ours and closed to everyone else can hold the application's
// socket; anything else there was not made by it.
bool isPrivateFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// True when our application listens on its socket: a connection is accepted and the process at
// the other end runs as us.
bool applicationAnswers() {
    const auto folder = socketFolder();
    if (!folder || !isPrivateFolder(*folder)) return false;
    const std::string path = (*folder / socketName).string();
    struct sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool ours = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        struct ucred peer {};
        socklen_t length = sizeof peer;
        ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
    }
    ::close(fd);
    return ours;
}

std::optional<fs::path> ownFolder(std::string& reason) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        reason = "cannot find the helper's own location: " + error.message();
        return std::nullopt;
    }
    return self.parent_path();
}

// Starts the application in a session of its own (it outlives us and our terminal, if any) with
// nothing of ours on its standard streams. Returns 0 or the error number.
int spawnApplication(const fs::path& application, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = application.string();
    std::string url = loginURL;
    char* argv[] = {const_cast<char*>(program.c_str()), url.data(), nullptr};
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

std::string describeEnd(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "terminated by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

int failedToLaunch(const fs::path& application, const std::string& reason) {
    report("MovlarkLoginHelper: failed to launch " + application.string() + ": " + reason);
    return 1;
}

int run() {
    if (applicationAnswers()) return 0;

    std::string reason;
    const auto folder = ownFolder(reason);
    if (!folder) return failedToLaunch(applicationName, reason);
    const fs::path application = *folder / applicationName;

    pid_t child = -1;
    if (const int error = spawnApplication(application, child); error != 0)
        return failedToLaunch(application, std::strerror(error));

    const auto deadline = std::chrono::steady_clock::now() + launchTimeout;
    for (;;) {
        std::this_thread::sleep_for(pollInterval);
        if (applicationAnswers()) return 0;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            // It may have handed the login over to an instance that came up meanwhile.
            if (applicationAnswers()) return 0;
            return failedToLaunch(application, describeEnd(status));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            report("MovlarkLoginHelper: launch did not complete within 30s");
            return 1;
        }
    }
}

} // namespace

int main() {
    // A parent that ignored SIGCHLD would pass that on, and the application's end could not be
    // seen.
    ::signal(SIGCHLD, SIG_DFL);
    return run();
}
