#pragma once

#include "Updates/CLIInstallError.hpp"
#include "Updates/CLIInstallTier.hpp"
#include "Updates/CLIUpdateStatus.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Finding, checking and installing the command-line tool `movlark`. A namespace of static,
// blocking operations without state of its own: callers on a UI thread run them on a worker and
// hand the results back. Every home path is built on userHomeFolder().
//
// Detection never throws: a failure is "none". The install operations report progress through
// `onLog` (called on the calling thread, once per line, in order, only while the operation runs)
// and throw CLIInstallError on failure.
class CLIInstaller {
public:
    using LogAction = std::function<void(const std::string& line)>;

    // ---- Detection and update status ----

    // The installed tool: "which movlark" in a login shell (counted only when its last non-empty
    // line is an absolute path), then "/usr/local/bin/movlark" and ~/.local/bin/movlark (a
    // successful "--version" run, else a file we may execute), then the remembered install
    // folder. None when nothing is found.
    static std::optional<std::string> installedPath();
    // The same search, except that a candidate whose "--version" run fails counts when its
    // owner-execute bit is set. Blocking; run it away from a UI thread.
    static std::optional<std::string> detectInstalledPath();
    // The version the tool at `installedPath` reports and the latest release; none when either
    // cannot be had (the releases service is not asked when the local version is missing).
    static std::optional<CLIUpdateStatus> checkUpdateStatus(const std::string& installedPath);
    // "movlark" in the remembered install folder (preference "com.movlark.cliInstallDirBookmark",
    // a folder path) when its owner-execute bit is set; else none.
    static std::optional<std::string> bookmarkedBinaryPath();

    // The version the tool at `path` prints for "--version" (run by argv, no shell, output
    // drained, 10 s limit): the first match of a three-number version on the first non-empty
    // line. None on a failed run or no match.
    static std::optional<std::string> localVersion(const std::string& path);
    // The first three-number version (Unicode word boundaries: "v1.4.2" and "1.4.2.7" don't
    // count) on the first non-empty line of `output`; none without one.
    static std::optional<std::string> versionInOutput(std::string_view output);
    // "version" of the releases service's "/latest" reply (GET, "X-API-Key", 5 s, status 200
    // only); none otherwise.
    static std::optional<std::string> remoteVersion();

    // One run of `command` in a login shell (zsh when present, else the account's shell), with
    // "/usr/local/bin:" + home + "/.local/bin:" before PATH, stdin and stderr /dev/null, output
    // drained while it runs, 10 s limit. Status -1 when it could not start or ran out of time;
    // output trimmed, empty when not captured or not UTF-8.
    struct ShellResult {
        int status = -1;
        std::string output;
    };
    static ShellResult runShell(const std::string& command, bool captureOutput);

    // "/usr/local/bin/movlark", then home + "/.local/bin/movlark".
    static std::vector<std::string> cliCandidates();

    // ---- Installation ----

    // Per-user install when the tool is bundled, else system-wide.
    static void install(const LogAction& onLog, bool isUpdate, bool isReinstall);
    // Copies the bundled tool into ~/.local/bin (a hidden part file renamed into place, so a
    // failed copy keeps the tool that was there).
    static void installToUserLocal(const LogAction& onLog, bool isUpdate, bool isReinstall);
    // Downloads the vendor's install script, refuses it unless its SHA-256 equals the pinned
    // one, and runs it in a terminal (xterm, else x-terminal-emulator; MOVLARK_TERMINAL=headless
    // runs it without one), following its output and exit code through files in a private run
    // folder. Up to 120 polls of 0.5 s.
    static void installToUsrLocal(const LogAction& onLog, bool isUpdate, bool isReinstall);
    // Runs the install operation `tier` chooses (none: install()).
    static void install(std::optional<CLIInstallTier> tier, const LogAction& onLog, bool isUpdate,
                        bool isReinstall);

    // The bundled tool: $MOVLARK_RESOURCES_DIR/movlark, else <exe folder>/../share/movlark/movlark;
    // none when neither is a regular file.
    static std::optional<std::filesystem::path> bundledCLIPath();
    static bool hasBundledCLI() { return bundledCLIPath().has_value(); }
    // home + "/.local/bin".
    static std::filesystem::path userLocalFolder();

    // Adds `folder` to PATH where a new interactive shell of the user's shell ($SHELL, else the
    // account's) reads it: ~/.bashrc for bash (and the login file bash reads, when that does not
    // source ~/.bashrc), ~/.zshrc for zsh and unknown shells, conf.d/movlark.fish in fish's
    // configuration folder for fish. A file that already names the folder as a whole PATH entry
    // is left alone. A missing or empty file is created holding only the block; an existing one
    // only ever gets the block appended, its bytes untouched. Returns the file a new terminal's
    // shell reads. Throws CLIInstallError (file can't be opened) or std::filesystem::filesystem_error
    // (write failed).
    static std::filesystem::path appendPathToRC(const std::filesystem::path& folder);
    // True when no entry of our PATH equals `folder` exactly.
    static bool needsPathFix(const std::filesystem::path& folder);
    // The line that puts `folder` first on PATH, as the start-up file gets it:
    // export PATH="<folder>:$PATH", or export PATH='<folder>':"$PATH" when the folder holds a
    // character that is special inside double quotes (" $ ` \ or a newline).
    static std::string pathExportLine(const std::filesystem::path& folder);

    // The command a user can paste into a terminal to install system-wide: with a pinned
    // checksum, download, check with sha256sum -c, then run; else "curl -fsSL <url> | sh".
    static std::string manualInstallCommand();
    // websiteURL() + "/install.sh".
    static std::string installScriptURL();
    // The pinned SHA-256 of the install script (lower-case hex): MOVLARK_INSTALL_SCRIPT_SHA256
    // in the environment, else the build's setting; empty when none.
    static std::string installScriptPin();
};

} // namespace movlark
