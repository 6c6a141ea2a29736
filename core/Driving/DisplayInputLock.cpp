/*
 * Makes programs that send input to one X display take turns, using an flock on a file named after
 * that display. acquire opens the file, polls for the lock and then writes its own process line,
 * which other waiters read for their messages. The returned object owns the descriptor, and
 * destroying it empties the line before the lock goes.
 */
#include "Driving/DisplayInputLock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace movlark {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto retryInterval = std::chrono::milliseconds(50);
// The most of the holder's line a waiter reads.
constexpr std::size_t holderLineLimit = 256;

// False means that another open of the file holds the lock; a signal only repeats the attempt, and
// other errors throw.
bool tryLock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        throw std::system_error(errno, std::generic_category(), "cannot lock the display's input lock file");
    }
    return true;
}

// "process 1234 (movlark run)" from the holder's line, or "another program" when it wrote none.
std::string holderOf(int fd) {
    char buffer[holderLineLimit];
    // pread takes the offset explicitly, so each poll reads from the start of the file through the
    // same descriptor.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return "another program";
    std::string line(buffer, static_cast<std::size_t>(got));
    line = line.substr(0, line.find('\n'));
    const std::size_t space = line.find(' ');
    const std::string pid = line.substr(0, space);
    // The text comes from a file, so it is quoted only when it starts with a plain number. An
    // empty file, as between locking and recording, also ends here.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return "another program";
    std::string what = space == std::string::npos ? "" : line.substr(space + 1);
    // Control characters are dropped so that the holder's text cannot break up the one-line
    // message.
    what.erase(std::remove_if(what.begin(), what.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
               what.end());
    return "process " + pid + (what.empty() ? "" : " (" + what + ")");
}

// Call only with the lock held, or it would overwrite the real holder's line. Truncating first
// keeps the tail of a longer old line from surviving.
void recordHolder(int fd, const std::string& holder) {
    const std::string line = std::to_string(::getpid()) + " " + holder + "\n";
    // Only a waiter's message reads it: a failed write costs nothing but that line.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, line.data(), line.size(), 0);
    }
}

// Rounds up, so a short bound does not read as zero: 50 ms gives "1 s" and 1500 ms gives "2 s".
std::string seconds(std::chrono::milliseconds duration) {
    return std::to_string((duration.count() + 999) / 1000) + " s";
}

} // namespace

// The body runs before file_ is destroyed, so the line is emptied while the lock is still ours and
// cannot wipe a successor's.
DisplayInputLock::~DisplayInputLock() {
    // Still held here: a waiter never reads a line of a holder that has gone.
    [[maybe_unused]] const int emptied = ::ftruncate(file_.get(), 0);
}

std::string DisplayInputLock::currentDisplay() {
    const char* value = std::getenv("DISPLAY");
    if (!value || !*value) return {};
    std::string display = value;
    // ":1.0" is screen 0 of display ":1"; the keyboard belongs to the display.
    const std::size_t colon = display.rfind(':');
    if (colon != std::string::npos) {
        // Searching from the last colon leaves dots in a host name alone: "a.b:1.0" becomes
        // "a.b:1".
        const std::size_t dot = display.find('.', colon);
        if (dot != std::string::npos) display.erase(dot);
    }
    return display;
}

std::filesystem::path DisplayInputLock::lockFile(const std::filesystem::path& folder, const std::string& display) {
    std::string name = display.empty() ? "default" : display;
    // A slash would otherwise make the name point into another folder: "/tmp/x:0" gives
    // "input-_tmp_x:0.lock".
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return folder / ("input-" + name + ".lock");
}

std::unique_ptr<DisplayInputLock> DisplayInputLock::acquire(const std::filesystem::path& folder,
                                                           const std::string& display, const std::string& holder,
                                                           std::chrono::milliseconds bound,
                                                           const std::function<void(const std::string&)>& onWait,
                                                           const std::function<bool()>& isCancelled) {
    const std::filesystem::path path = lockFile(folder, display);
    // There is no O_TRUNC, because opening happens before locking and would erase the current
    // holder's line. O_NOFOLLOW makes the open fail if the name is a symbolic link.
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file)
        throw std::system_error(errno, std::generic_category(), "cannot open the display's input lock " + path.string());
    const Clock::time_point deadline = Clock::now() + bound;
    bool told = false;
    std::string heldBy;
    // The lock is tried before the clock is looked at, so a free lock is taken even with a zero
    // bound. The holder is read again on each pass, so Busy names the latest one.
    while (!tryLock(file.get())) {
        heldBy = holderOf(file.get());
        if (!told) {
            told = true;
            if (onWait)
                onWait("Waiting for " + heldBy + " to finish its input on display " + display + " (at most " +
                       seconds(bound) + ")...");
        }
        if (isCancelled && isCancelled()) return nullptr;
        if (Clock::now() >= deadline)
            throw Busy("The keyboard and pointer of display " + display + " are still in use by " + heldBy +
                       " after " + seconds(bound) + " of waiting: no input was sent");
        // The last sleep is shortened to end at the deadline, after which the lock is tried once
        // more before Busy is thrown.
        std::this_thread::sleep_for(std::min<Clock::duration>(retryInterval, deadline - Clock::now()));
    }
    recordHolder(file.get(), holder);
    return std::unique_ptr<DisplayInputLock>(new DisplayInputLock(std::move(file)));
}

} // namespace movlark
