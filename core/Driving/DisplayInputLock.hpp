#pragma once

#include "Foundation/UniqueFd.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace movlark {

// An X server has one keyboard and one pointer: two programs typing at once type into each other's
// windows. Every run or tool call of ours that sends input holds this lock on its display while it
// does, so they take turns.
//
// The lock is an flock on "input-<display>.lock" in the per-user socket folder
// (TempFolder::socketFolder()): the kernel drops it when its holder dies, however that happens,
// so a killed run never leaves the display locked. The holder writes "<pid> <what>" into the
// file, for the line a waiter shows. The descriptor is close-on-exec: programs a run starts never
// inherit the lock.
class DisplayInputLock {
public:
    // The lock was not had within the bound: what() names the display, the holder when known and
    // the time waited.
    class Busy : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The display $DISPLAY names, without its screen number (":1.0" and ":1" are one display);
    // empty when DISPLAY is unset.
    static std::string currentDisplay();
    // The lock file of `display` in `folder`.
    static std::filesystem::path lockFile(const std::filesystem::path& folder, const std::string& display);

    // Takes the lock of `display` (lock file in `folder`), waiting while another holder has it:
    // `onWait` is told once, with a line naming the holder, then the lock is tried every 50 ms
    // until `bound` has passed (Busy) or `isCancelled` returns true (null: nothing is held).
    // `holder` is what the lock file records of this process ("movlark run"). Throws
    // std::system_error when the lock file cannot be opened.
    static std::unique_ptr<DisplayInputLock> acquire(const std::filesystem::path& folder, const std::string& display,
                                                     const std::string& holder, std::chrono::milliseconds bound,
                                                     const std::function<void(const std::string&)>& onWait,
                                                     const std::function<bool()>& isCancelled);

    // Empties the holder's line, then closing the descriptor releases the lock.
    ~DisplayInputLock();
    DisplayInputLock(const DisplayInputLock&) = delete;
    DisplayInputLock& operator=(const DisplayInputLock&) = delete;

private:
    explicit DisplayInputLock(UniqueFd file) : file_(std::move(file)) {}
    UniqueFd file_;
};

} // namespace movlark
