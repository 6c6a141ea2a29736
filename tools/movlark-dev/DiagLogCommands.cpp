// `movlark-dev diag event|sweep|export`: the analytics log, the launch sweep of the log folder and
// the diagnostics archive, run from a shell against the current environment's folders.
#include "DiagCommands.hpp"

#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/DiagnosticsArchive.hpp"
#include "Diagnostics/LogMaintenance.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/Workspace.hpp"

#include <chrono>
#include <iostream>

namespace movlark::dev {
namespace {

// A request still in flight when the command ends would be abandoned; give it this long.
constexpr std::chrono::seconds kRequestGrace{15};

} // namespace

// Writes the event NAME to "analytics.log" N times, with a "pad" property of BYTES letters when
// asked (to fill the log up to its rotation). "app_session" goes through its own once-per-process
// operation, which also relays it. Like every writer of an event it honours "analyticsEnabled":
// with analytics off it writes nothing and says so.
int runDiagEvent(const Args& args) {
    const std::string name = args.positionalAt(1, "event name");
    const long long repeat = args.integerOr("repeat", 1);
    const long long pad = args.integerOr("pad", 0);
    if (repeat < 1) throw UsageError("--repeat must be at least 1");
    if (pad < 0 || pad > 64 * 1024 * 1024) throw UsageError("--pad must be between 0 and 67108864");

    AnalyticsLogger& logger = AnalyticsLogger::shared();
    if (!PreferencesStore::standard().boolean("analyticsEnabled").value_or(false)) {
        std::cout << "analytics off: nothing written\n";
        return 0;
    }
    std::optional<AnalyticsLogger::Properties> properties;
    if (pad > 0)
        properties = AnalyticsLogger::Properties{{"pad", std::string(static_cast<std::size_t>(pad), 'x')}};
    for (long long i = 0; i < repeat; ++i) {
        if (name == "app_session")
            logger.logAppSession();
        else
            logger.writeLogEntry(name, properties);
    }
    if (!HttpClient::waitForDetached(kRequestGrace)) std::cerr << "a relay request was still in flight\n";
    std::cout << (logger.logDirectory() / "analytics.log").string() << "\n";
    return 0;
}

// The launch sweep of the log folder; prints the names of the removed files, one a line.
int runDiagSweep(const Args&) {
    for (const auto& removed : LogMaintenance::sweepAtLaunch())
        std::cout << removed.filename().string() << "\n";
    return 0;
}

// Writes the diagnostics archive to FILE, as the export menu item does after its save panel;
// prints "reveal PATH" where the application would show it in the file manager.
int runDiagExport(const Args& args) {
    const std::filesystem::path out = std::filesystem::absolute(args.required("out"));
    const std::string systemInfo = Diagnostics::systemInfoText();
    const std::string settings = Diagnostics::redactedDefaultsDump();
    try {
        Diagnostics::writeBundle(out, systemInfo, settings);
    } catch (const std::exception& error) {
        std::cerr << "Diagnostics Error: " << error.what() << "\n";
        return 1;
    }
    Workspace::setOverride([](Workspace::Action, const std::filesystem::path& path) {
        std::cout << "reveal " << path.string() << "\n";
    });
    Workspace::revealSelecting(out);
    Workspace::setOverride({});
    return 0;
}

} // namespace movlark::dev
