// `movlark-dev cli …`, `update …` and `heartbeat …`: the command-line tool's detection, install and
// PATH repair, the update checker and the usage heartbeat, from a shell.
#include "Command.hpp"

#include "Foundation/ISO8601.hpp"
#include "Updates/CLIHeartbeat.hpp"
#include "Updates/CLIInstaller.hpp"
#include "Updates/UpdateChecker.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// status: "path=P local=L remote=R", "path=P status=none", or "none" without a tool.
int runCliStatus(const Args&) {
    // Detection comes first because the version check needs the path found. A missing tool is an
    // answer, not a failure, so the status stays 0.
    const auto path = CLIInstaller::detectInstalledPath();
    if (!path) {
        std::cout << "none\n";
        return 0;
    }
    // An empty result still prints the path, which keeps "no tool" distinct from "tool present but
    // no version comparison".
    if (const auto status = CLIInstaller::checkUpdateStatus(*path))
        std::cout << "path=" << status->installedPath << " local=" << status->localVersion
                  << " remote=" << status->remoteVersion << "\n";
    else
        std::cout << "path=" << *path << " status=none\n";
    return 0;
}

// Without --tier the tier stays empty and is passed on that way, leaving the choice to the
// installer. An unknown name is refused before anything is installed.
int runCliInstall(const Args& args) {
    std::optional<CLIInstallTier> tier;
    if (const auto name = args.option("tier")) {
        if (*name == "userLocal")
            tier = CLIInstallTier::userLocal;
        else if (*name == "usrLocal")
            tier = CLIInstallTier::usrLocal;
        else
            throw UsageError("--tier takes userLocal or usrLocal");
    }
    try {
        // Progress lines arrive through the callback and are flushed one by one, so they show
        // while the install is still running. Only CLIInstallError becomes an "Error:" line and
        // status 1; other exceptions go on to the caller.
        CLIInstaller::install(
            tier, [](const std::string& line) { std::cout << line << std::endl; }, args.flag("update"),
            args.flag("reinstall"));
    } catch (const CLIInstallError& error) {
        std::cout << "Error: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

int runCliPathFix(const Args& args) {
    // Position 0 holds "path-fix" itself, so the folder is at 1. It is read outside the try block,
    // so a usage error is not caught below and turned into status 1.
    const std::filesystem::path folder = args.positionalAt(1, "folder");
    try {
        // Prints the path the installer returns.
        std::cout << CLIInstaller::appendPathToRC(folder).string() << "\n";
    } catch (const std::exception& error) {
        std::cout << "Error: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// Picks the handler by the first positional word; the handlers get the same Args, so their own
// operands start at position 1.
int runCli(const Args& args) {
    const std::string name = args.positionalAt(0, "cli subcommand");
    if (name == "status") return runCliStatus(args);
    if (name == "install") return runCliInstall(args);
    if (name == "path-fix") return runCliPathFix(args);
    throw UsageError("unknown cli subcommand '" + name + "'");
}

// Both subcommands return 0 even when they print "none", so a script has to read the output to
// learn whether there was a result. --current is asked for only inside "check", so "sha256" works
// without it.
int runUpdate(const Args& args) {
    const std::string name = args.positionalAt(0, "update subcommand");
    if (name == "check") {
        const auto newer = UpdateChecker::checkForUpdate(args.required("current"), args.flag("force"));
        std::cout << newer.value_or("none") << "\n";
        return 0;
    }
    if (name == "sha256") {
        if (const auto latest = UpdateChecker::fetchLatestSHA256())
            std::cout << latest->version << " " << latest->sha256 << "\n";
        else
            std::cout << "none\n";
        return 0;
    }
    throw UsageError("unknown update subcommand '" + name + "'");
}

// fire: prints "sent" when the day's event went out, else "not sent".
int runHeartbeat(const Args& args) {
    const std::string name = args.positionalAt(0, "heartbeat subcommand");
    // Checked before anything else, so a mistyped subcommand can't send an event.
    if (name != "fire") throw UsageError("unknown heartbeat subcommand '" + name + "'");
    auto now = std::chrono::system_clock::now();
    if (const auto text = args.option("now")) {
        const auto parsed = ISO8601::parse(*text);
        if (!parsed) throw UsageError("--now takes an ISO 8601 date-time such as 2026-03-07T23:59:00Z");
        // The parsed time may tick in another unit than the system clock; the cast makes the types
        // match and drops any finer fraction.
        now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*parsed);
    }
    // The --now value replaces the real clock here, so the due check can be tried for a chosen
    // day. "not sent" also exits with 0.
    const bool sent =
        CLIHeartbeat().fireIfDue(args.required("version"), now, CLIHeartbeat::processEnvironment());
    std::cout << (sent ? "sent" : "not sent") << "\n";
    return 0;
}

// "update" here is the switch of "cli install --update"; the separate update command below is
// registered under its own name.
const Registration
    cliRegistration({"cli",
                     "cli status | cli install [--tier userLocal|usrLocal] [--update] [--reinstall] "
                     "| cli path-fix DIR",
                     {"update", "reinstall"},
                     runCli});
const Registration updateRegistration(
    {"update", "update check --current V [--force] | update sha256", {"force"}, runUpdate});
const Registration
    heartbeatRegistration({"heartbeat", "heartbeat fire --version V [--now ISO8601]", {}, runHeartbeat});

} // namespace
} // namespace movlark::dev
