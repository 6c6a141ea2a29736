/*
 * Gives files a safe way onto disk: content goes into a part file beside the destination, which is
 * renamed over it once flushed. pathBeside picks the name and enters it in two shared places, the
 * slot table gLive, which the signal handler reads, and the installed recorder. The path stays
 * there until moveIntoPlace, discard or settled releases it. replaceWith runs the whole round for
 * content in memory and throws system_error; longer writers call create, writeAll or copyInto,
 * flushAndClose and moveIntoPlace in that order and get filesystem_error.
 */
#include "Foundation/PartFile.hpp"

#include "Foundation/PartFileName.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace movlark::PartFile {

namespace {
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void failStep(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Writes all of `bytes`; 0 when done, else the errno of the failed write.
int writeFully(int fd, const uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers
        // the 6 from bytes + 4. An empty input makes no call at all.
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
} // namespace

namespace {

// The live part files, readable from a signal handler: a slot is claimed (free → filling), its
// path written, then published (live); giving it back makes it free again.
enum SlotState : int { freeSlot, filling, live };
// A signal handler may neither allocate nor take a lock, so the table has a fixed size and static
// storage.
constexpr std::size_t kLiveSlots = 64;
struct LiveSlot {
    std::atomic<int> state{freeSlot};
    char path[PATH_MAX];
};
LiveSlot gLive[kLiveSlots];

void remember(const std::filesystem::path& part) {
    const std::string& text = part.native();
    if (text.size() >= PATH_MAX) return; // beyond what the system opens anyway
    for (LiveSlot& slot : gLive) {
        // Set afresh for each slot, because a failed exchange overwrites it with the state it
        // found.
        int expected = freeSlot;
        if (!slot.state.compare_exchange_strong(expected, filling, std::memory_order_acquire)) continue;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        // The release pairs with the acquire loads in forgetLive and removeLive: whoever sees
        // `live` also sees the whole path with its NUL.
        slot.state.store(live, std::memory_order_release);
        return;
    }
    // More part files at once than slots: this one is not removed on a signal.
}

// Finds the slot by the exact text of the path, so the caller must pass it as pathBeside gave it.
// A path in no slot changes nothing.
void forgetLive(const std::filesystem::path& part) noexcept {
    const std::string& text = part.native();
    for (LiveSlot& slot : gLive) {
        if (slot.state.load(std::memory_order_acquire) != live || std::strcmp(slot.path, text.c_str()) != 0)
            continue;
        int expected = live;
        // Leaving `live` before the path is cleared keeps later readers away from it, and
        // `filling` keeps remember from claiming the slot meanwhile. If the exchange fails,
        // another thread is already giving the slot back.
        if (slot.state.compare_exchange_strong(expected, filling, std::memory_order_acquire)) {
            slot.path[0] = '\0';
            slot.state.store(freeSlot, std::memory_order_release);
        }
        return;
    }
}

std::atomic<const Recorder*> gRecorder{nullptr};

// `part` is no longer being written: no signal removes it, and its record goes.
void release(const std::filesystem::path& part) noexcept {
    forgetLive(part);
    if (const Recorder* recorder = gRecorder.load(std::memory_order_acquire)) recorder->end(part);
}

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Only unlink touches the files here, which is allowed in a handler. The signal is blocked while
// its own handler runs, so the raised one is delivered on return, when the default action is back
// in force.
extern "C" void onTerminatingSignal(int signal) {
    const int savedErrno = errno;
    removeLive();
    errno = savedErrno;
    // Then what the signal did before: end the program.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

std::filesystem::path pathBeside(const std::filesystem::path& destination) {
    std::filesystem::path part = partFilePathBeside(destination);
    // Both entries are made while the file does not exist yet, so there is no moment at which a
    // part file is on disk but unknown to the recorder.
    if (const Recorder* recorder = gRecorder.load(std::memory_order_acquire)) recorder->begin(part);
    remember(part);
    return part;
}

void setRecorder(const Recorder* recorder) noexcept {
    gRecorder.store(recorder, std::memory_order_release);
}

void settled(const std::filesystem::path& part) noexcept {
    release(part);
}

// Leaves the slots as they are: a later discard of the same path finds no file and then frees its
// slot.
void removeLive() noexcept {
    for (LiveSlot& slot : gLive)
        if (slot.state.load(std::memory_order_acquire) == live) ::unlink(slot.path);
}

void removeLiveOnTermination() {
    for (const int signal : kTerminatingSignals) {
        // The present action is read first, so a signal that was set to be ignored, as nohup does
        // with SIGHUP, stays ignored.
        struct sigaction current {};
        // sa_handler may share its storage with sa_sigaction, so its value counts only when
        // SA_SIGINFO is not set.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action {};
        action.sa_handler = onTerminatingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void checkReplaceable(const std::filesystem::path& destination) {
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder passes: the rename replaces the link. A
    // failed lstat, as when nothing is there, passes too.
    if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("a folder is in the way", destination, EISDIR);
}

std::optional<std::string> whyUnwritable(const std::filesystem::path& destination) {
    // A path ending in a slash, such as "out/", has no file name and is refused here.
    if (destination.empty() || !destination.has_filename()) return "'" + destination.string() + "' names no file";
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    struct stat st {};
    // stat follows links, unlike the lstat below: a link to a folder serves as the folder to write
    // in.
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return "the folder '" + folder.string() + "' does not exist";
        return "the folder '" + folder.string() + "' cannot be reached: " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "'" + folder.string() + "' is not a folder";
    if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "a folder is in the way at '" + destination.string() + "'";
    const std::filesystem::path part = pathBeside(destination);
    UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return "no file can be created in the folder '" + folder.string() + "': " + std::strerror(errno);
    file.reset();
    discard(part);
    return std::nullopt;
}

UniqueFd create(const std::filesystem::path& part, mode_t mode) {
    UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) fail("could not create the part file", part, errno);
    return file;
}

void copyInto(const std::filesystem::path& from, const std::filesystem::path& part, mode_t mode) {
    // Without blocking: opening a pipe would wait for a writer before the check below could
    // refuse it. Reads from a regular file ignore the flag.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) fail("cannot read", from, errno);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the name is changed meanwhile. The part file is created only after this check, so a refused
    // source leaves none behind.
    if (::fstat(in.get(), &st) != 0) fail("cannot inspect", from, errno);
    if (!S_ISREG(st.st_mode)) fail("not a regular file", from, EINVAL);
    UniqueFd out = create(part, mode);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", from, errno);
        }
        // Zero means the end of the file; a read shorter than the buffer is written as it is and
        // the loop goes on.
        if (got == 0) break;
        if (const int error = writeFully(out.get(), reinterpret_cast<const uint8_t*>(buffer.data()),
                                         static_cast<std::size_t>(got)))
            fail("cannot write", part, error);
    }
    flushAndClose(out, part);
}

// Does not flush: flushAndClose must follow the last call before the part file is moved into
// place.
void writeAll(const UniqueFd& file, std::span<const uint8_t> bytes, const std::filesystem::path& part) {
    if (const int error = writeFully(file.get(), bytes.data(), bytes.size()))
        fail("could not write", part, error);
}

void writeAll(const UniqueFd& file, std::string_view bytes, const std::filesystem::path& part) {
    writeAll(file, asBytes(bytes), part);
}

void replaceWith(const std::filesystem::path& destination, std::span<const uint8_t> bytes,
                 std::optional<mode_t> exactMode) {
    if (destination.empty() || !destination.has_filename())
        failStep(EINVAL, "no file name in '" + destination.string() + "'");
    const std::filesystem::path part = pathBeside(destination);
    // From here every throw removes the part file and its entries. Being declared before fd, the
    // guard is destroyed after it.
    Guard guard(part);
    // With exactMode the file starts at 0600, so other users cannot open it before its final mode
    // is set.
    UniqueFd fd(
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exactMode ? 0600 : 0666));
    if (!fd)
        failStep(errno, "could not create a file in " + (destination.parent_path().empty()
                                                             ? std::string("the current folder")
                                                             : destination.parent_path().string()));
    if (const int error = writeFully(fd.get(), bytes.data(), bytes.size()))
        failStep(error, "could not write " + part.string());
    // fchmod ignores the umask: 0755 stays 0755 under a umask of 077, where open would have given
    // 0700.
    if (exactMode && ::fchmod(fd.get(), *exactMode) != 0)
        failStep(errno, "could not set the permissions of " + part.string());
    // Must come before the rename, or a power cut could leave the destination's name on content
    // that never reached the disk.
    if (::fsync(fd.get()) != 0) failStep(errno, "could not write " + part.string());
    if (fd.reset() != 0) failStep(errno, "could not write " + part.string());
    if (::rename(part.c_str(), destination.c_str()) != 0)
        failStep(errno, "could not replace " + destination.string());
    // Only now does the guard let go; its destructor then finds an empty path and removes nothing.
    guard.release();
}

void replaceWith(const std::filesystem::path& destination, std::string_view bytes,
                 std::optional<mode_t> exactMode) {
    replaceWith(destination, asBytes(bytes), exactMode);
}

void flushAndClose(UniqueFd& file, const std::filesystem::path& part) {
    if (::fsync(file.get()) != 0) {
        // Kept before the reset, since closing may change errno.
        const int error = errno;
        file.reset();
        fail("could not flush", part, error);
    }
    if (file.reset() != 0) fail("could not close", part, errno);
}

void moveIntoPlace(const std::filesystem::path& part, const std::filesystem::path& destination) {
    // On failure the part file stays on disk and registered, so the caller's Guard or discard
    // still has to remove it.
    if (::rename(part.c_str(), destination.c_str()) != 0)
        throw std::filesystem::filesystem_error("could not move the finished file into place", part,
                                                destination, std::error_code(errno, std::generic_category()));
    // After the rename, so that a signal in between merely unlinks a name that is gone; released
    // earlier, the part file could be left behind.
    release(part);
}

void discard(const std::filesystem::path& path) noexcept {
    if (path.empty()) return;
    ::unlink(path.c_str());
    // Done even if the unlink failed: such a file is no longer tracked by the slots or the
    // recorder.
    release(path);
}

} // namespace movlark::PartFile
