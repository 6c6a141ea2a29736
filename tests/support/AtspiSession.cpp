/*
 * Builds a private accessibility stack for a test: a session bus, the AT-SPI launcher on it, and
 * the accessibility bus whose address the launcher hands out. The constructor polls for that
 * address and marks the session started only once it has one; an earlier return leaves it
 * unstarted, and startFixture() then refuses to run. The address is what later queries and the
 * cleanup use to find the right bus.
 */
#include "AtspiSession.hpp"

#include "TestEnvironment.hpp"

#include <filesystem>
#include <thread>

namespace movlark::test {

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// "   string "unix:path=…"" → the address.
std::string quotedString(const std::string& reply) {
    const std::size_t open = reply.find("string \"");
    if (open == std::string::npos) return {};
    // Skips the 8 characters of `string "`. With three leading spaces and the address
    // unix:path=/tmp/a, open is 3, start is 11 and end is 27, so 16 characters are taken.
    const std::size_t start = open + 8;
    const std::size_t end = reply.find('"', start);
    return end == std::string::npos ? std::string() : reply.substr(start, end - start);
}

} // namespace

AtspiSession::AtspiSession() {
    const std::filesystem::path sender = requireProgram("dbus-send", "dbus-bin");
    if (!std::filesystem::exists(kLauncher)) {
        ADD_FAILURE() << kLauncher << " is missing: install the Debian package 'at-spi2-core'";
        return;
    }
    bus_ = std::make_unique<DBusSession>();
    if (!bus_->started()) return;
    // GTK leaves the accessibility bridge out when this is set; so do libatspi's clients.
    environment_.set("NO_AT_BRIDGE", std::nullopt);
    // An inherited address would send clients straight to another accessibility bus instead of
    // asking this session's launcher.
    environment_.set("AT_SPI_BUS_ADDRESS", std::nullopt);
    const std::filesystem::path log = makeTempDir("atspi") / "at-spi-bus-launcher.log";
    launcher_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{kLauncher, "--launch-immediately"}, log);
    // A loaded machine can take many seconds; a launcher that ended will not answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < deadline && !launcher_->ended()) {
        RunResult reply = runProgram({sender.string(), "--session", "--print-reply", "--dest=org.a11y.Bus",
                                      "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
        // A failed call and a reply without an address are treated alike: both are tried again
        // until the deadline.
        if (reply.exitCode == 0) {
            accessibilityAddress_ = quotedString(reply.out);
            if (!accessibilityAddress_.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (accessibilityAddress_.empty()) {
        ADD_FAILURE() << "the AT-SPI bus launcher did not answer on the private session bus"
                      << (launcher_->ended() ? " (it ended)" : "") << "; " << logTail(log);
        return;
    }
    started_ = true;
}

AtspiSession::~AtspiSession() {
    // The session bus goes last because the launcher is its client. The pointers may be null here
    // when the constructor returned early.
    if (launcher_) launcher_->terminate();
    launcher_.reset();
    endProcessesStartedByBus(accessibilityAddress_);
    bus_.reset();
}

std::set<pid_t> AtspiSession::busServices() const {
    std::set<pid_t> services = processesStartedByBus(accessibilityAddress_);
    if (bus_) services.merge(bus_->services());
    return services;
}

bool AtspiSession::applicationsOnBus() const {
    RunResult reply = runProgram({"dbus-send", "--bus=" + accessibilityAddress_, "--print-reply",
                                  "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                  "org.a11y.atspi.Accessible.GetChildren"});
    // dbus-send prints each child as a struct, so a registry that answers with an empty list still
    // counts as having no applications.
    return reply.exitCode == 0 && reply.out.find("struct {") != std::string::npos;
}

std::unique_ptr<BackgroundProcess> AtspiSession::startFixture(const std::vector<std::string>& arguments,
                                                              std::chrono::milliseconds timeout) {
    if (!started_) {
        ADD_FAILURE() << "no accessibility bus to start the fixture on";
        return nullptr;
    }
    requireProgram("python3", "python3");
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (sourceDir() / "tests/WindowControlX11/dialog_fixture.py").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto fixture = std::make_unique<BackgroundProcess>(argv, true);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Measured from one deadline, so both waits share the timeout: if "ready" takes 4 s of 10 s, 6
    // s remain for the bus.
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now());
    };
    std::optional<std::string> ready = fixture->readLine(left());
    // An empty optional also differs from "ready", so silence fails just as a wrong line does.
    if (ready != "ready") {
        ADD_FAILURE() << "the GTK fixture did not start (python3-gi, gir1.2-gtk-3.0): "
                      << fixture->readErrorLine(std::chrono::milliseconds(100)).value_or("");
        return nullptr;
    }
    // Being ready does not prove that the fixture has registered with the accessibility bus, so
    // that is awaited separately.
    while (!applicationsOnBus()) {
        if (left().count() <= 0) {
            ADD_FAILURE() << "the GTK fixture did not appear on the accessibility bus";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fixture;
}

} // namespace movlark::test
