// Input pacing: how far the events of X11InputSimulator land from the times its schedule asks
// for (8 ms key holds, jittered pauses between characters, a 50 ms button hold, 60 pointer steps a
// second, 80 ms between wheel ticks).
//
// Every event the simulator posts and every pause it takes are timed as they happen (a timing
// wrapper around the port and the clock). For two consecutive events of one operation the
// scheduled gap is the sum of the pauses asked for between them (the typing pause as drawn); the
// error is the measured gap minus that. An event is timed when the port call returns, which for
// the XTest port is when the X server has handled it.
//
//   build/release/bench/input_pacing            # a private Xvfb when one can be started, else the fake port
//   build/release/bench/input_pacing --fake     # the fake port: the clock and scheduling alone
//   build/release/bench/input_pacing --runs 10  # repetitions of each scenario (default 5)
#include "Driving/X11InputSimulator.hpp"
#include "Driving/XTestInputPort.hpp"
#include "TestDoubles/FakeInputPort.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using namespace movlark;
using Clock = std::chrono::steady_clock;

struct Entry {
    bool isEvent;                     // else a pause
    Clock::time_point at;             // event: when the port call returned; pause: when it was asked for
    std::chrono::nanoseconds asked{}; // pause: deadline − now at the request
};

class Timeline {
public:
    void add(Entry entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<Entry> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

class TimedClock : public InputClock {
public:
    explicit TimedClock(Timeline& timeline) : timeline_(timeline) {}
    TimePoint now() override { return Clock::now(); }
    void sleepUntil(TimePoint deadline) override {
        const TimePoint now = Clock::now();
        timeline_.add({false, now, std::max(deadline - now, Clock::duration::zero())});
        std::this_thread::sleep_until(deadline);
    }

private:
    Timeline& timeline_;
};

class TimedPort : public X11InputPort {
public:
    TimedPort(std::shared_ptr<X11InputPort> port, Timeline& timeline)
        : port_(std::move(port)), timeline_(timeline) {}
    bool available() override { return port_->available(); }
    void fakeKey(uint8_t keycode, bool press) override {
        port_->fakeKey(keycode, press);
        posted();
    }
    void fakeButton(uint8_t button, bool press) override {
        port_->fakeButton(button, press);
        posted();
    }
    void fakeMotion(int16_t x, int16_t y) override {
        port_->fakeMotion(x, y);
        posted();
    }
    KeyboardMapping keyboardMapping() override { return port_->keyboardMapping(); }
    void changeKeyboardMapping(uint8_t keycode, const std::vector<uint32_t>& keysyms) override {
        port_->changeKeyboardMapping(keycode, keysyms);
    }
    KeyboardState keyboardState() override { return port_->keyboardState(); }
    std::optional<std::pair<int, int>> pointerPosition() override { return port_->pointerPosition(); }
    std::optional<uint32_t> activateProcess(int32_t pid) override { return port_->activateProcess(pid); }
    void activateWindow(uint32_t window) override { port_->activateWindow(window); }
    std::optional<uint32_t> activeWindow() override { return port_->activeWindow(); }
    bool holdsKeyboardFocus(uint32_t window) override { return port_->holdsKeyboardFocus(window); }
    bool pressKeysIn(uint32_t window, bool focusRequired, const std::vector<uint8_t>& keycodes) override {
        const bool sent = port_->pressKeysIn(window, focusRequired, keycodes);
        if (sent)
            for (std::size_t i = 0; i < keycodes.size(); ++i) posted();
        return sent;
    }

private:
    void posted() { timeline_.add({true, Clock::now(), {}}); }
    std::shared_ptr<X11InputPort> port_;
    Timeline& timeline_;
};

// Errors (ms) of every event after the first of one operation's timeline.
std::vector<double> gapErrors(const std::vector<Entry>& entries) {
    std::vector<double> errors;
    std::optional<Clock::time_point> previous;
    std::chrono::nanoseconds asked{};
    for (const Entry& entry : entries) {
        if (!entry.isEvent) {
            asked += entry.asked;
            continue;
        }
        if (previous)
            errors.push_back(
                std::chrono::duration<double, std::milli>((entry.at - *previous) - asked).count());
        previous = entry.at;
        asked = {};
    }
    return errors;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t rank = static_cast<std::size_t>(std::ceil(p * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// A private Xvfb (-displayfd, -noreset) on a free display; DISPLAY points at it while it lives.
class PrivateXvfb {
public:
    bool start() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return false;
        // Above the standard descriptors, so that the child's dup2 onto 3 never meets it.
        const int writeEnd = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
        ::close(ready[1]);
        ready[1] = writeEnd;
        if (writeEnd < 0) {
            ::close(ready[0]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-noreset",    "-nolisten",
                              "tcp",  "-screen",    "0", "1280x800x24", nullptr};
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (rc != 0) {
            ::close(ready[0]);
            pid_ = -1;
            return false;
        }
        std::string number;
        while (number.find('\n') == std::string::npos) {
            pollfd p{ready[0], POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char chunk[16];
            const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
            if (got <= 0) break;
            number.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(ready[0]);
        if (number.find('\n') == std::string::npos) return false;
        display_ = ":" + number.substr(0, number.find('\n'));
        ::setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }
    ~PrivateXvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Scenario {
    const char* name;
    std::function<void(X11InputSimulator&, int run)> run;
};

} // namespace

int main(int argc, char** argv) {
    bool fake = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fake") == 0) {
            fake = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: input_pacing [--fake] [--runs N]\n");
            return 2;
        }
    }

    PrivateXvfb xvfb;
    std::shared_ptr<X11InputPort> port;
    if (!fake && xvfb.start()) {
        port = std::make_shared<XTestInputPort>(xvfb.display());
        if (!port->available()) port.reset();
    }
    Timeline timeline;
    auto clock = std::make_shared<TimedClock>(timeline);
    std::string where = "XTest on a private Xvfb " + xvfb.display();
    if (!port) {
        port = std::make_shared<FakeInputPort>(clock);
        where = "the fake port (no X server)";
    }
    X11InputSimulator simulator(std::make_shared<TimedPort>(port, timeline), clock);

    const std::vector<Scenario> scenarios = {
        {"typing 48 characters, 50 ms delay",
         [](X11InputSimulator& s, int) {
             s.typeText("The quick brown fox jumps over the lazy dog \u00e5\u03a9\U0001F600!", 0.05, true);
         }},
        {"click (50 ms hold)",
         [](X11InputSimulator& s, int run) { s.click(100 + run, 100, MouseButtonType::left); }},
        {"smooth move over 1 s (61 events)",
         [](X11InputSimulator& s, int run) { s.smoothMove(run % 2 ? 100 : 1100, run % 2 ? 100 : 700, 1.0); }},
        {"scroll 20 ticks", [](X11InputSimulator& s, int) { s.scroll(ScrollDirection::down, 20); }},
    };

    std::printf("input pacing on %s, %d runs each; error = measured gap - scheduled gap (ms)\n\n",
                where.c_str(), runs);
    std::printf("%-36s %8s %10s %10s %10s %14s\n", "scenario", "gaps", "median", "p95", "max", "drift/run");
    for (const Scenario& scenario : scenarios) {
        std::vector<double> errors;
        double drift = 0;
        for (int run = 0; run < runs; ++run) {
            timeline.take();
            scenario.run(simulator, run);
            const std::vector<double> runErrors = gapErrors(timeline.take());
            for (double e : runErrors)
                drift += e;
            errors.insert(errors.end(), runErrors.begin(), runErrors.end());
        }
        std::printf("%-36s %8zu %10.3f %10.3f %10.3f %14.3f\n", scenario.name, errors.size(),
                    percentile(errors, 0.5), percentile(errors, 0.95), percentile(errors, 1.0), drift / runs);
    }
    return 0;
}
