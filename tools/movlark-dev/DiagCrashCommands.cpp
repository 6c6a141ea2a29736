// The crash side of `movlark-dev diag`: a child that crashes with crash capture armed, the
// application's diagnostics launch steps, and "Report Last Crash" answered headless.
#include "DiagCommands.hpp"

#include "Diagnostics/CrashCapture.hpp"
#include "Diagnostics/DiagnosticSource.hpp"
#include "Diagnostics/DiagnosticsActions.hpp"
#include "Diagnostics/DiagnosticsLaunch.hpp"
#include "Diagnostics/ScriptedDiagnosticsPresenter.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "TestDoubles/ManualExecutor.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

namespace movlark::dev {
namespace {

enum class CrashKind { nullWrite, raiseSegv, bus, fpe, ill, abort, stackOverflow };

const std::map<std::string, CrashKind> kCrashKinds = {
    {"null-write", CrashKind::nullWrite},
    {"raise-segv", CrashKind::raiseSegv},
    {"bus", CrashKind::bus},
    {"fpe", CrashKind::fpe},
    {"ill", CrashKind::ill},
    {"abort", CrashKind::abort},
    {"stack-overflow", CrashKind::stackOverflow},
};

// What the crash site needs prepared: a page past the end of an empty mapped file for the bus
// error.
struct CrashSetup {
    volatile char* beyondEndOfFile = nullptr;
};

// Written by each site so the two never compile to the same code (and get folded together).
volatile int gSiteMarker = 0;

// The faults themselves, written out in each site so the fault happens in that very function.
// Not inlined and not instrumented: each must fault by the CPU or the kernel, not in a sanitizer
// check that reports and exits first.
// clang never clones functions and has no attribute to forbid it.
#if defined(__clang__)
#define MOVLARK_CRASH_SITE __attribute__((noinline, no_sanitize("address", "undefined")))
#else
#define MOVLARK_CRASH_SITE __attribute__((noinline, noclone, no_sanitize("address", "undefined")))
#endif

#define MOVLARK_FAULT(kind, setup, depth)                                                                    \
    switch (kind) {                                                                                          \
    case CrashKind::nullWrite: {                                                                             \
        /* both volatile: an optimiser may drop a plain store it can prove goes to null */                   \
        volatile int* volatile target = nullptr;                                                             \
        *target = (depth);                                                                                   \
        break;                                                                                               \
    }                                                                                                        \
    case CrashKind::raiseSegv:                                                                               \
        ::raise(SIGSEGV);                                                                                    \
        break;                                                                                               \
    case CrashKind::bus:                                                                                     \
        (setup)->beyondEndOfFile[0] = 1;                                                                     \
        break;                                                                                               \
    case CrashKind::fpe: {                                                                                   \
        volatile int zero = 0;                                                                               \
        gSiteMarker = (depth) / zero;                                                                        \
        break;                                                                                               \
    }                                                                                                        \
    case CrashKind::ill:                                                                                     \
        __builtin_trap();                                                                                    \
    case CrashKind::abort:                                                                                   \
        std::abort();                                                                                        \
    case CrashKind::stackOverflow:                                                                           \
        break;                                                                                               \
    }

extern "C" MOVLARK_CRASH_SITE int crashSiteA(CrashKind kind, const CrashSetup* setup, int depth) {
    gSiteMarker = 0xA;
    if (kind == CrashKind::stackOverflow) {
        // Each level keeps a page of stack alive so the guard page comes soon.
        volatile char frame[4096];
        frame[0] = static_cast<char>(depth);
        return crashSiteA(kind, setup, depth + 1) + frame[0];
    }
    MOVLARK_FAULT(kind, setup, depth)
    return gSiteMarker;
}

extern "C" MOVLARK_CRASH_SITE int crashSiteB(CrashKind kind, const CrashSetup* setup, int depth) {
    gSiteMarker = 0xB;
    if (kind == CrashKind::stackOverflow) {
        volatile char frame[4096];
        frame[0] = static_cast<char>(depth + 1);
        return crashSiteB(kind, setup, depth + 1) + frame[0];
    }
    MOVLARK_FAULT(kind, setup, depth + 1)
    return gSiteMarker;
}

bool onOff(const Args& args, const std::string& name, bool& value) {
    const auto given = args.option(name);
    if (!given) return false;
    if (*given == "on")
        value = true;
    else if (*given == "off")
        value = false;
    else
        throw UsageError("--" + name + " takes on or off");
    return true;
}

} // namespace

// Arms crash capture as the application does, then dies by the chosen fault in crashSiteA or
// crashSiteB. The exit status is the signal's; the payload waits in the log folder's .pending.
int runDiagCrashChild(const Args& args) {
    const std::string kindName = args.required("crash");
    const auto kind = kCrashKinds.find(kindName);
    if (kind == kCrashKinds.end()) throw UsageError("unknown --crash '" + kindName + "'");
    const std::string site = args.optionOr("site", "a");
    if (site != "a" && site != "b") throw UsageError("--site takes a or b");

    CrashSetup setup;
    if (kind->second == CrashKind::bus) {
        // An empty file mapped for a page: touching the page is past the end of the file.
        const auto path = TempFolder::makePath("movlark-bus-");
        UniqueFd file = TempFolder::createExclusive(path);
        ::unlink(path.c_str());
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
        if (page == MAP_FAILED) throw std::runtime_error("mmap failed");
        setup.beyondEndOfFile = static_cast<volatile char*>(page);
    }
    CrashCapture::arm(DiagnosticSource::defaultPendingFolder(),
                      {AppInfo::shortVersion(), AppInfo::buildNumber(), AppInfo::osVersion()});
    const int result =
        site == "a" ? crashSiteA(kind->second, &setup, 0) : crashSiteB(kind->second, &setup, 0);
    std::cerr << "movlark-dev: the crash site returned " << result << "\n";
    return 1;
}

// Stores the consents given in the application's preferences, runs the diagnostics launch steps
// (crash delivery included) and waits for the requests they started before exiting.
int runDiagLaunch(const Args& args) {
    PreferencesStore preferences = PreferencesStore::standard();
    bool value = false;
    if (onOff(args, "crash-reporting", value)) preferences.setBoolean("crashReportingEnabled", value);
    if (onOff(args, "analytics", value)) preferences.setBoolean("analyticsEnabled", value);

    ManualExecutor executor;
    DiagnosticsLaunch::run(executor);
    executor.runPending();
    if (!HttpClient::waitForDetached(std::chrono::seconds(70)))
        std::cerr << "movlark-dev: requests still running at exit\n";
    return 0;
}

// "Report Last Crash" with the confirmation answered `send` or `cancel`; prints each alert.
int runDiagReport(const Args& args) {
    const std::string answer = args.required("answer");
    if (answer != "send" && answer != "cancel") throw UsageError("--answer takes send or cancel");
    ManualExecutor executor;
    ScriptedDiagnosticsPresenter presenter(std::cout, answer == "send" ? 0 : 1);
    {
        DiagnosticsActions actions(executor, presenter);
        actions.reportLastCrash();
        actions.waitForBackgroundWork();
        executor.runPending();
    }
    return 0;
}

} // namespace movlark::dev
