#include "Foundation/FileContents.hpp"

#include "Foundation/UniqueFd.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace movlark {

namespace {

// The mappings a bus error may come from, readable from the signal handler without locks.
struct GuardedMapping {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
};
constexpr int kGuardedMappings = 64;
GuardedMapping gMappings[kGuardedMappings];
std::mutex gSlotsLock; // between threads taking and giving back slots
struct sigaction gPreviousBusAction {};

// A file shortened under its mapping: the pages from the faulting one to the mapping's end
// become zeros and the read goes on. Any other bus error goes where it went before.
extern "C" void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (GuardedMapping& mapping : gMappings) {
        const std::uintptr_t start = mapping.start.load(std::memory_order_acquire);
        const std::size_t length = mapping.length.load(std::memory_order_acquire);
        if (start == 0 || address < start || address - start >= length) continue;
        const std::uintptr_t page = address & ~(pageSize - 1);
        const std::size_t rest = (start + length - page + pageSize - 1) & ~(pageSize - 1);
        const int savedErrno = errno;
        void* zeros = ::mmap(reinterpret_cast<void*>(page), rest, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        errno = savedErrno;
        if (zeros != MAP_FAILED) return;
    }
    const struct sigaction& previous = gPreviousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: a fault happens again once this returns and ends the process; a bus
    // error sent by another process is raised again.
    ::signal(signal, SIG_DFL);
    if (info && info->si_code <= 0) ::raise(signal);
}

void installGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPreviousBusAction);
    });
}

// A slot for the mapping, or -1 when all are taken (the caller reads the file instead).
int guard(const void* start, std::size_t length) {
    installGuard();
    std::lock_guard lock(gSlotsLock);
    for (int i = 0; i < kGuardedMappings; ++i) {
        if (gMappings[i].start.load(std::memory_order_relaxed) != 0) continue;
        gMappings[i].length.store(length, std::memory_order_release);
        gMappings[i].start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
        return i;
    }
    return -1;
}

void unguard(int slot) {
    std::lock_guard lock(gSlotsLock);
    gMappings[slot].start.store(0, std::memory_order_release);
    gMappings[slot].length.store(0, std::memory_order_release);
}

} // namespace

FileContents::FileContents(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

FileContents::~FileContents() {
    release();
}

FileContents::FileContents(FileContents&& other) noexcept
    : owned_(std::move(other.owned_)), data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)), mapped_(std::exchange(other.mapped_, false)),
      slot_(std::exchange(other.slot_, -1)) {
    if (!mapped_) data_ = owned_.data();
}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
    if (this == &other) return *this;
    release();
    owned_ = std::move(other.owned_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    slot_ = std::exchange(other.slot_, -1);
    if (!mapped_) data_ = owned_.data();
    return *this;
}

void FileContents::release() noexcept {
    if (mapped_) {
        // Out of the guard before the pages go: a later mapping may take the same addresses.
        if (slot_ >= 0) unguard(slot_);
        ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    owned_.clear();
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    slot_ = -1;
}

FileContents FileContents::read(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                const FileHeadCheck& head, std::uintmax_t mapFromBytes) {
    auto [fd, size] = openRegularFileWithin(path, maxBytes);
    if (size < mapFromBytes || size == 0) return FileContents(readRegularFile(path, maxBytes, head));

    if (head.check) {
        std::vector<uint8_t> first(std::min(head.size, size));
        std::size_t got = 0;
        while (got < first.size()) {
            const ssize_t n = ::pread(fd.get(), first.data() + got, first.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileReadError(std::error_code(errno, std::generic_category()), path, std::strerror(errno));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        first.resize(got);
        head.check(first);
    }

    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) {
        // No room for the mapping (address space, a file system that cannot map): read it.
        return FileContents(readRegularFile(path, maxBytes, head));
    }
    const int slot = guard(map, size);
    if (slot < 0) {
        ::munmap(map, size);
        return FileContents(readRegularFile(path, maxBytes, head));
    }
    // Decoders walk a file front to back.
    ::madvise(map, size, MADV_SEQUENTIAL);
    FileContents contents;
    contents.data_ = static_cast<const uint8_t*>(map);
    contents.size_ = size;
    contents.mapped_ = true;
    contents.slot_ = slot;
    return contents;
}

} // namespace movlark
