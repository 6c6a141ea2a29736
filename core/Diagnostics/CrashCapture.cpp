#include "Diagnostics/CrashCapture.hpp"

#include "Foundation/Uuid.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <ucontext.h>
#include <unistd.h>

namespace movlark::CrashCapture {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kMaxFrames = 100;
constexpr std::size_t kAlternateStackBytes = 256 * 1024;
constexpr std::size_t kPathBytes = 4096;
constexpr std::size_t kTextBytes = 512;

// Everything below is written while arming (under gArmMutex, handlers not yet installed or
// being replaced) and only read by the handler.
std::mutex gArmMutex;
bool gArmed = false;
bool gExitHookRegistered = false;
int gFd = -1;
char gPartialPath[kPathBytes];
char gJSONPath[kPathBytes];
// JSON-escaped, without quotes.
char gAppVersion[kTextBytes];
char gBuildNumber[kTextBytes];
char gOSVersion[kTextBytes];
struct sigaction gPrevious[kSignalCount];
void* gAlternateStack = nullptr;
stack_t gPreviousAlternateStack{};
bool gAlternateStackInstalled = false;
std::atomic<bool> gHandling{false};

// --- Output: a static buffer flushed to the payload file --------------------------------------

char gOut[16 * 1024];
std::size_t gOutLength = 0;

void flushOut() {
    std::size_t written = 0;
    while (written < gOutLength) {
        const ssize_t n = ::write(gFd, gOut + written, gOutLength - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    gOutLength = 0;
}

void put(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (gOutLength == sizeof gOut) flushOut();
        gOut[gOutLength++] = text[i];
    }
}

void put(const char* text) {
    put(text, std::strlen(text));
}

void putUnsigned(uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        put(&digits[--n], 1);
}

void putSigned(int64_t value) {
    if (value < 0) {
        put("-");
        putUnsigned(static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        putUnsigned(static_cast<uint64_t>(value));
    }
}

void putTwoDigits(unsigned value) {
    const char digits[2] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
    put(digits, 2);
}

// A JSON string body: quotes, backslashes and control characters escaped.
void putEscaped(const char* text, std::size_t length) {
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            put(escaped, 2);
        } else if (c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            put(escaped, 6);
        } else {
            put(reinterpret_cast<const char*>(&c), 1);
        }
    }
}

// "YYYY-MM-DD HH:MM:SS" in UTC (days-to-civil by hand: gmtime is not async-signal-safe).
void putTimestamp() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = now.tv_sec;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    putSigned(year);
    put("-");
    putTwoDigits(month);
    put("-");
    putTwoDigits(day);
    put(" ");
    putTwoDigits(static_cast<unsigned>(rest / 3600));
    put(":");
    putTwoDigits(static_cast<unsigned>(rest / 60 % 60));
    put(":");
    putTwoDigits(static_cast<unsigned>(rest % 60));
}

// --- Frames and the binaries they lie in -------------------------------------------------------

struct Frame {
    uintptr_t address;
    uintptr_t loadAddress;
    bool mapped;
    char binaryName[256];
};

Frame gFrames[kMaxFrames + 1];
int gFrameCount = 0;
char gMapsChunk[8192];
char gMapsLine[kPathBytes + 256];
// The last file seen mapped from its offset 0, and where: a file's first mapping comes before its
// others in the maps, and its start is the load address of every mapping of that file.
char gFirstMappingPath[kPathBytes + 256];
uintptr_t gFirstMappingStart = 0;

bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void copyText(char* to, std::size_t capacity, const char* from) {
    std::size_t n = 0;
    while (from[n] != '\0' && n + 1 < capacity) {
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
}

bool parseHex(const char*& p, uintptr_t& value) {
    value = 0;
    const char* start = p;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            break;
    }
    return p != start;
}

void skipField(const char*& p) {
    while (*p == ' ')
        ++p;
    while (*p != ' ' && *p != '\0')
        ++p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void matchMapsLine(const char* line) {
    const char* p = line;
    uintptr_t start = 0, end = 0, offset = 0;
    if (!parseHex(p, start) || *p++ != '-' || !parseHex(p, end)) return;
    skipField(p); // perms
    while (*p == ' ')
        ++p;
    if (!parseHex(p, offset)) return;
    skipField(p); // device
    skipField(p); // inode
    while (*p == ' ')
        ++p;
    if (*p != '/') return; // anonymous memory, [stack], [vdso]: no file to name
    if (offset == 0) {
        copyText(gFirstMappingPath, sizeof gFirstMappingPath, p);
        gFirstMappingStart = start;
    }
    // Where the file's first byte was mapped is what addr2line measures from. Start minus offset
    // is the same only where the linker puts each segment at its file offset (GNU ld does, lld
    // and mold do not).
    const uintptr_t loadAddress = sameText(gFirstMappingPath, p) ? gFirstMappingStart : start - offset;
    const char* base = p;
    for (const char* q = p; *q != '\0'; ++q)
        if (*q == '/') base = q + 1;
    for (int i = 0; i < gFrameCount; ++i) {
        Frame& frame = gFrames[i];
        if (frame.mapped || frame.address < start || frame.address >= end) continue;
        frame.mapped = true;
        frame.loadAddress = loadAddress;
        copyText(frame.binaryName, sizeof frame.binaryName, base);
    }
}

void resolveBinaries() {
    gFirstMappingPath[0] = '\0';
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t lineLength = 0;
    for (;;) {
        const ssize_t n = ::read(fd, gMapsChunk, sizeof gMapsChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = gMapsChunk[i];
            if (c == '\n') {
                gMapsLine[lineLength] = '\0';
                matchMapsLine(gMapsLine);
                lineLength = 0;
            } else if (lineLength + 1 < sizeof gMapsLine) {
                gMapsLine[lineLength++] = c;
            }
        }
    }
    if (lineLength > 0) {
        gMapsLine[lineLength] = '\0';
        matchMapsLine(gMapsLine);
    }
    ::close(fd);
}

uintptr_t faultingPC(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

// The crashing stack, crash site first: backtrace() walks through this handler and the signal
// trampoline into the interrupted code, where the frame equal to the faulting PC begins it.
void collectFrames(uintptr_t pc) {
    void* raw[kMaxFrames + 8];
    const int n = ::backtrace(raw, kMaxFrames + 8);
    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (reinterpret_cast<uintptr_t>(raw[i]) == pc) {
            first = i;
            break;
        }
    }
    gFrameCount = 0;
    if (first < 0) {
        // The unwinder lost the trail at the trampoline: keep the PC and what lies beyond the
        // handler's own two frames (the handler and the trampoline).
        if (pc != 0) gFrames[gFrameCount++].address = pc;
        first = n > 2 ? 2 : n;
    }
    for (int i = first; i < n && gFrameCount < kMaxFrames; ++i)
        gFrames[gFrameCount++].address = reinterpret_cast<uintptr_t>(raw[i]);
    for (int i = 0; i < gFrameCount; ++i) {
        gFrames[i].mapped = false;
        gFrames[i].loadAddress = 0;
        gFrames[i].binaryName[0] = '\0';
    }
}

void putFrame(const Frame& frame) {
    put("{");
    if (frame.mapped) {
        put("\"binaryName\":\"");
        putEscaped(frame.binaryName, std::strlen(frame.binaryName));
        put("\",\"offsetIntoBinaryTextSegment\":");
        putUnsigned(frame.address - frame.loadAddress);
        put(",");
    }
    put("\"address\":");
    putUnsigned(frame.address);
    put(",\"sampleCount\":1");
}

void writePayload(int linuxSignal, const siginfo_t* info) {
    put("{\"timeStampBegin\":\"");
    putTimestamp();
    put("\",\"timeStampEnd\":\"");
    putTimestamp();
    put("\",\"crashDiagnostics\":[{\"version\":\"1.0.0\",\"diagnosticMetaData\":{\"appVersion\":\"");
    put(gAppVersion);
    put("\",\"appBuildVersion\":\"");
    put(gBuildNumber);
    put("\",\"osVersion\":\"");
    put(gOSVersion);
    put("\",\"pid\":");
    putSigned(::getpid());
    put(",\"signal\":");
    putSigned(payloadSignalNumber(linuxSignal));
    put(",\"exceptionType\":");
    putSigned(exceptionType(linuxSignal));
    put(",\"exceptionCode\":");
    putSigned(info ? info->si_code : 0);
    if (info &&
        (linuxSignal == SIGSEGV || linuxSignal == SIGBUS || linuxSignal == SIGILL || linuxSignal == SIGFPE)) {
        put(",\"faultAddress\":");
        putUnsigned(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    put("},\"callStackTree\":{\"callStackPerThread\":true,\"callStacks\":[{\"threadAttributed\":true,"
        "\"callStackRootFrames\":[");
    // Root first: the outermost caller holds the next frame inward in its "subFrames".
    for (int i = gFrameCount - 1; i >= 0; --i) {
        putFrame(gFrames[i]);
        if (i > 0) put(",\"subFrames\":[");
    }
    for (int i = 0; i < gFrameCount; ++i)
        put(i + 1 < gFrameCount ? "}]" : "}");
    put("]}]}}]}\n");
    flushOut();
}

extern "C" void onFatalSignal(int linuxSignal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // One report per process: a second thread faulting meanwhile meets the default action
    // (SA_RESETHAND) or waits here for the first to finish and re-raise.
    if (!gHandling.exchange(true)) {
        collectFrames(faultingPC(context));
        resolveBinaries();
        writePayload(linuxSignal, info);
        ::fsync(gFd);
        ::rename(gPartialPath, gJSONPath);
    }
    errno = savedErrno;
    // The handler was reset to the default action on entry; the signal is blocked until we
    // return, so a re-raised one (needed when the signal came from kill or raise) ends the
    // process right after. A fault re-executes and ends it the same way.
    ::signal(linuxSignal, SIG_DFL);
    ::raise(linuxSignal);
}

// Copies `text` JSON-escaped into `target`, cut short (at a whole escape) to fit.
void storeEscaped(char* target, std::size_t capacity, const std::string& text) {
    std::string escaped;
    for (const unsigned char c : text) {
        char piece[8];
        if (c == '"' || c == '\\') {
            piece[0] = '\\', piece[1] = static_cast<char>(c), piece[2] = '\0';
        } else if (c < 0x20) {
            std::snprintf(piece, sizeof piece, "\\u%04x", c);
        } else {
            piece[0] = static_cast<char>(c), piece[1] = '\0';
        }
        if (escaped.size() + std::strlen(piece) + 1 > capacity) break;
        escaped += piece;
    }
    std::memcpy(target, escaped.c_str(), escaped.size() + 1);
}

void copyPath(char* target, const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.size() + 1 > kPathBytes) throw std::system_error(ENAMETOOLONG, std::generic_category(), text);
    std::memcpy(target, text.c_str(), text.size() + 1);
}

void disarmLocked() {
    if (!gArmed) return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    if (gAlternateStackInstalled) {
        ::sigaltstack(&gPreviousAlternateStack, nullptr);
        gAlternateStackInstalled = false;
    }
    if (gAlternateStack) {
        ::munmap(gAlternateStack, kAlternateStackBytes);
        gAlternateStack = nullptr;
    }
    ::unlink(gPartialPath);
    ::close(gFd);
    gFd = -1;
    gPartialPath[0] = gJSONPath[0] = '\0';
    gArmed = false;
}

// Creates `folder` and each missing parent with mode 0700 (crash payloads and the logs beside
// them are the user's alone); an existing folder keeps its parents as they are and itself
// becomes 0700.
void createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "mkdir " + prefix.string());
    }
    if (::chmod(folder.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + folder.string());
}

extern "C" void disarmAtExit() {
    disarm();
}

} // namespace

void arm(const std::filesystem::path& pendingFolder, const Identity& identity) {
    std::lock_guard lock(gArmMutex);
    if (gArmed) return;

    createPrivateFolders(pendingFolder);
    const std::string stem = "crash-" + makeUUIDString();
    copyPath(gPartialPath, pendingFolder / (stem + ".partial"));
    copyPath(gJSONPath, pendingFolder / (stem + ".json"));
    storeEscaped(gAppVersion, kTextBytes, identity.appVersion);
    storeEscaped(gBuildNumber, kTextBytes, identity.buildNumber);
    storeEscaped(gOSVersion, kTextBytes, identity.osVersion);

    const int fd = ::open(gPartialPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), std::string("create ") + gPartialPath);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(gPartialPath);
        throw std::system_error(error, std::generic_category(), std::string("lock ") + gPartialPath);
    }
    gFd = fd;

    // Load the unwinder now: its first use dlopens libgcc_s, which a signal handler must not.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    void* stackMemory = ::mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stackMemory != MAP_FAILED) {
        gAlternateStack = stackMemory;
        stack_t stack{};
        stack.ss_sp = stackMemory;
        stack.ss_size = kAlternateStackBytes;
        gAlternateStackInstalled = ::sigaltstack(&stack, &gPreviousAlternateStack) == 0;
    }

    gHandling.store(false);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    gArmed = true;
    if (!gExitHookRegistered) gExitHookRegistered = std::atexit(disarmAtExit) == 0;
}

void disarm() {
    std::lock_guard lock(gArmMutex);
    disarmLocked();
}

bool isArmed() {
    std::lock_guard lock(gArmMutex);
    return gArmed;
}

std::filesystem::path partialPath() {
    std::lock_guard lock(gArmMutex);
    return gArmed ? std::filesystem::path(gPartialPath) : std::filesystem::path();
}

int payloadSignalNumber(int linuxSignal) {
    // SEGV, ILL, FPE and ABRT have the same numbers in both numberings.
    return linuxSignal == SIGBUS ? 10 : linuxSignal;
}

int exceptionType(int linuxSignal) {
    switch (linuxSignal) {
    case SIGSEGV:
    case SIGBUS:
        return 1;
    case SIGILL:
        return 2;
    case SIGFPE:
        return 3;
    case SIGABRT:
        return 10;
    default:
        return 0;
    }
}

} // namespace movlark::CrashCapture
