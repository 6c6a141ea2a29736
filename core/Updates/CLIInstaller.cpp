/*
 * Finds the movlark command-line tool, reads its version, installs it and puts its folder on PATH.
 * Detection asks a login shell, then tries fixed paths, then a remembered folder. Installing
 * either copies the bundled tool into the user's folder, or downloads a script, checks its hash
 * and runs it under bash, in a terminal or headless. The scripted way learns of progress and
 * outcome by polling a log file and an exit-code file in a run folder. The PATH part appends a
 * marked block to the shell's start-up files unless they already name the folder.
 */
#include "Updates/CLIInstaller.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/UserHome.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/ServiceEndpoints.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/TempFolder.hpp"
#include "Updates/UpdateChecker.hpp"

#include <openssl/evp.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#ifndef MOVLARK_BUILD_INSTALL_SCRIPT_SHA256
#define MOVLARK_BUILD_INSTALL_SCRIPT_SHA256 ""
#endif

namespace movlark {
namespace fs = std::filesystem;

namespace {

constexpr double kRunLimitSeconds = 10;
constexpr const char* kBookmarkKey = "com.movlark.cliInstallDirBookmark";
// Shared by the mkdtemp template and removeEarlierRuns: both must use the same prefix, or folders
// left by earlier runs are no longer found.
constexpr const char* kRunFolderPrefix = "movlark-install-";
constexpr const char* kLogFileName = "movlark-install-log.txt";
constexpr const char* kExitFileName = "movlark-install-exit.txt";
// With kPollSeconds this bounds the wait for the script: 120 polls of 0.5 s are about 60 seconds.
constexpr int kMaxPolls = 120;
constexpr double kPollSeconds = 0.5;

// Runs the install script in bash with its three paths as $1..$3, never spliced into the text.
// The exit code goes to a side file first and is renamed into place, so the poller never reads a
// half-written code.
constexpr const char* kRunnerScript =
    "set -o pipefail; : > \"$2\"; /bin/sh \"$1\" 2>&1 | tee \"$2\"; code=$?; "
    "printf '%s\\n' \"$code\" > \"$3.tmp\" && mv -f \"$3.tmp\" \"$3\"";

// Strict check by decoding. E2 82 AC: the lead byte gives length 3 and point 2, the next byte
// makes it 0x82, the last 0x20AC, which is at least 0x800 and so accepted. Empty text is valid.
bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // The smallest code point that needs this many bytes. It refuses overlong forms: C0 80
        // decodes to 0, which is below 0x80. The next line also refuses surrogates and values
        // above 0x10FFFF.
        const unsigned int minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool isExecutableProgram(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// The shell the detection's login runs use: zsh when the machine has it, else the account's.
std::string loginShell() {
    if (isExecutableProgram("/bin/zsh")) return "/bin/zsh";
    struct passwd entry {};
    struct passwd* found = nullptr;
    // Holds the strings that entry points to, so it must live until pw_shell has been copied into
    // the returned string. An entry too large for it makes getpwuid_r fail, and /bin/sh is used.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_shell && isExecutableProgram(found->pw_shell))
        return found->pw_shell;
    return "/bin/sh";
}

// Looks at the owner's execute bit alone, whoever the owner is. A 0700 file of another account
// passes here, while userMayExecute refuses it for an ordinary user.
bool ownerMayExecute(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// Runs `path --version` by argv (no shell); its exit status, -1 when it could not start or ran
// out of time. Output is drained and kept only when `output` is given.
int runVersion(const std::string& path, std::string* output) {
    ProcessOptions options;
    options.timeLimitSeconds = kRunLimitSeconds;
    options.drainAfterExitSeconds = 1.0;
    // The token is captured now, so the check refers to the task that asked for the run, wherever
    // the runner calls it from.
    options.isCancelled = [token = CurrentTask::token()] { return token.stop_requested(); };
    options.onStandardError = [](std::string_view) {};
    std::string collected;
    options.onStandardOutput = [&](std::string_view chunk) {
        if (output) collected.append(chunk);
    };
    try {
        const ProcessResult result = ProcessRunner::run({path, "--version"}, options);
        // A run without an exit code counts as a failure like a timeout. The caller's string is
        // assigned only after this test, so it stays untouched when -1 is returned.
        if (result.timedOut || result.cancelled || !result.exitCode) return -1;
        if (output) *output = std::move(collected);
        return *result.exitCode;
    } catch (const ProcessStartError&) {
        return -1;
    }
}

// The search shared by installedPath() and detectInstalledPath(); they differ only in the test a
// candidate whose "--version" run fails must pass.
std::optional<std::string> findInstalled(bool (*fallbackTest)(const std::string&)) {
    // A login shell reads the user's profile, so folders that only the profile adds to PATH are
    // searched as well.
    const auto which = CLIInstaller::runShell("which movlark 2>/dev/null", true);
    if (which.status == 0 && !which.output.empty()) {
        // Only the last non-empty line: a profile that prints a greeting must not become the path.
        std::string last;
        std::istringstream lines(which.output);
        for (std::string line; std::getline(lines, line);) {
            line = trimmed(line);
            if (!line.empty()) last = line;
        }
        // The leading slash tells a path from other text: in zsh, which is a builtin that answers
        // with a sentence for an alias or a name it does not find.
        if (!last.empty() && last.front() == '/') return last;
    }
    // These paths are tried when the shell gave no path. A tool that exists but fails or outruns
    // its --version run is still accepted if it passes the fallback test, so a broken tool can be
    // found and replaced.
    for (const std::string& candidate : CLIInstaller::cliCandidates()) {
        std::error_code error;
        if (!fs::exists(candidate, error)) continue;
        if (runVersion(candidate, nullptr) == 0) return candidate;
        if (fallbackTest(candidate)) return candidate;
    }
    return CLIInstaller::bookmarkedBinaryPath();
}

// The regular-file test is needed because access(X_OK) also succeeds for a folder the user may
// search. stat follows links, so a link to a program passes.
bool userMayExecute(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Reinstalling wins when both flags are set.
std::string verb(bool isUpdate, bool isReinstall) {
    return isReinstall ? "Reinstalling" : isUpdate ? "Updating" : "Installing";
}

std::string errnoText(int code) {
    return std::error_code(code, std::generic_category()).message();
}

// Gives 64 lowercase digits, two for each of the 32 digest bytes: 0xAF splits into 10 and 15 and
// becomes "af". A failed digest gives an empty text, which cannot equal the pin because
// installToUsrLocal refuses an empty pin first.
std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies `source` to a hidden part file beside `destination`, makes it 0755 and renames it into
// place: the tool that was there stays until the new one is whole.
void copyIntoPlace(const fs::path& source, const fs::path& destination) {
    // The part file lies in the destination's own folder, so the final rename stays within one
    // file system and replaces the old tool in one step.
    const fs::path part = PartFile::pathBeside(destination);
    PartFile::Guard guard(part);
    try {
        PartFile::copyInto(source, part, 0755);
        // The umask may have taken bits the tool needs to run for everyone.
        if (::chmod(part.c_str(), 0755) != 0) throw CLIInstallError::copyFailed(errnoText(errno));
        PartFile::moveIntoPlace(part, destination);
        // Released only after the move: a throw at any earlier step leaves the part file in the
        // guard's charge.
        guard.release();
    } catch (const fs::filesystem_error& error) {
        throw CLIInstallError::copyFailed(error.code().message());
    }
}

// Waits one poll interval; a cancelled task does not wait.
void pollWait() {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is always false and nobody notifies, so the wait ends by the time limit or by
    // a stop request on the token.
    never.wait_for(lock, CurrentTask::token(), std::chrono::duration<double>(kPollSeconds),
                   [] { return false; });
}

// Must run before the new run folder is made, since it removes whatever folder carries the prefix.
// Failures to remove are ignored; an error while listing ends the loop.
void removeEarlierRuns(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // is_directory follows links, so the separate link test is what leaves a symbolic link
        // with this prefix alone.
        if (name.rfind(kRunFolderPrefix, 0) == 0 && it->is_directory(error) && !it->is_symlink(error)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Whether `text` names `folder` as a whole PATH entry: the folder (or it with one trailing slash)
// between separators, so "/x/bin" is not found inside "/x/bin2" or "/x/bin/sub".
bool namesFolder(std::string_view text, const std::string& folder) {
    // find() with an empty text matches at once, which would report the folder as present.
    if (folder.empty()) return false;
    constexpr std::string_view before = "\n\r:=\"' \t";
    constexpr std::string_view after = "\n\r:\"' \t;";
    // For folder /x/bin in PATH="/x/bin:$PATH", the character before is a quote and the one after
    // a colon, so it matches. In /x/bin/sub the slash is skipped, then "s" is no separator, and
    // the search goes on one character further. The start and end of the text count as separators.
    for (std::size_t at = text.find(folder); at != std::string_view::npos; at = text.find(folder, at + 1)) {
        if (at > 0 && before.find(text[at - 1]) == std::string_view::npos) continue;
        std::size_t end = at + folder.size();
        if (end < text.size() && text[end] == '/' && folder.back() != '/') ++end;
        if (end == text.size() || after.find(text[end]) != std::string_view::npos) return true;
    }
    return false;
}

void appendBytes(const fs::path& file, std::string_view bytes) {
    std::size_t left = bytes.size();
    const char* at = bytes.data();
    // O_APPEND puts each write at the current end of the file, even when another program has added
    // to it. Without O_CREAT the file has to exist. open follows links, so a start-up file that is
    // a link stays one and its target gets the text.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        throw CLIInstallError::installFailed("Could not open " + file.filename().string() + " for writing");
    UniqueFd guard(fd);
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            // A signal that arrived before any byte was written: the same bytes are tried again.
            if (errno == EINTR) continue;
            throw fs::filesystem_error("appending to the start-up file", file,
                                       std::error_code(errno, std::generic_category()));
        }
        // write may take fewer bytes than asked for, so the loop goes on from where it stopped.
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Writes the content to a part file first and then gives it the real name, so a shell starting
// meanwhile never reads half a block.
void createWithContent(const fs::path& file, std::string_view bytes) {
    const fs::path part = PartFile::pathBeside(file);
    PartFile::Guard guard(part);
    UniqueFd out = PartFile::create(part);
    std::size_t left = bytes.size();
    const char* at = bytes.data();
    while (left > 0) {
        const ssize_t written = ::write(out.get(), at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fs::filesystem_error("writing the start-up file", part,
                                       std::error_code(errno, std::generic_category()));
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    PartFile::flushAndClose(out, part);
    // Another writer may have created the file meanwhile: never replace what it wrote.
    if (::link(part.c_str(), file.c_str()) != 0) {
        // Saved at once, because later calls may change errno before the error is built.
        const int code = errno;
        if (code == EEXIST) {
            // The name was taken between the caller's check and the link. link() fails there where
            // a rename would overwrite, and the block goes to the end of the other writer's file.
            appendBytes(file, bytes);
            return;
        }
        throw fs::filesystem_error("creating the start-up file", file,
                                   std::error_code(code, std::generic_category()));
    }
}

} // namespace

// ---- Detection ----

CLIInstaller::ShellResult CLIInstaller::runShell(const std::string& command, bool captureOutput) {
    // Runs command in a login shell with both install folders put in front of PATH, so that a tool
    // just installed is found even if the desktop session's PATH lacks them. The profile may still
    // rearrange PATH afterwards.
    const char* ownPath = std::getenv("PATH");
    const std::string path = "/usr/local/bin:" + userHomeFolder() +
                             "/.local/bin:" + std::string(ownPath ? ownPath : "/usr/bin:/bin");
    ProcessOptions options;
    options.timeLimitSeconds = kRunLimitSeconds;
    options.drainAfterExitSeconds = 1.0;
    options.isCancelled = [token = CurrentTask::token()] { return token.stop_requested(); };
    options.onStandardError = [](std::string_view) {};
    std::string output;
    options.onStandardOutput = [&](std::string_view chunk) {
        if (captureOutput) output.append(chunk);
    };
    ShellResult shell;
    try {
        // env(1) sets PATH for the shell alone; our own environment stays as it is.
        const ProcessResult result =
            ProcessRunner::run({"/usr/bin/env", "PATH=" + path, loginShell(), "-l", "-c", command}, options);
        // A run cut short returns the untouched default result, without the partial output.
        if (result.timedOut || result.cancelled) return shell;
        shell.status = result.shellStatus();
    } catch (const ProcessStartError&) {
        return shell;
    }
    // Checked once over the whole output, since a chunk may end in the middle of a character.
    // Output that is not UTF-8 is left out, but the status stands.
    if (captureOutput && isValidUTF8(output)) shell.output = trimmed(output);
    return shell;
}

// The order is the priority: the system-wide tool comes before the user's own, as in the PATH that
// runShell builds.
std::vector<std::string> CLIInstaller::cliCandidates() {
    return {"/usr/local/bin/movlark", userHomeFolder() + "/.local/bin/movlark"};
}

std::optional<std::string> CLIInstaller::installedPath() {
    return findInstalled(&userMayExecute);
}

std::optional<std::string> CLIInstaller::detectInstalledPath() {
    return findInstalled(&ownerMayExecute);
}

// The preference holds a folder, not the tool's path. The tool in it is checked at each call, as
// it may have gone since the folder was stored.
std::optional<std::string> CLIInstaller::bookmarkedBinaryPath() {
    const auto folder = PreferencesStore::standard().string(kBookmarkKey);
    if (!folder || folder->empty()) return std::nullopt;
    const std::string candidate = (fs::path(*folder) / "movlark").string();
    if (!ownerMayExecute(candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::string> CLIInstaller::localVersion(const std::string& path) {
    std::string output;
    // A tool that prints a version but exits with another status than 0 gives no version.
    if (runVersion(path, &output) != 0) return std::nullopt;
    if (!isValidUTF8(output)) return std::nullopt;
    return versionInOutput(output);
}

std::optional<std::string> CLIInstaller::versionInOutput(std::string_view output) {
    // The first non-empty line; lines end at any newline character, Unicode ones included.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(output.data(), static_cast<int32_t>(output.size())));
    icu::UnicodeString line;
    int32_t start = 0;
    const auto isNewline = [](UChar c) {
        return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    // Running up to and including length() lets the end of the text close the last line, which may
    // have no newline. Empty lines, such as the gap inside a CR LF pair, just move start forward.
    for (int32_t i = 0; i <= text.length(); ++i) {
        if (i == text.length() || isNewline(text.charAt(i))) {
            if (i > start) {
                line = text.tempSubStringBetween(start, i);
                break;
            }
            start = i + 1;
        }
    }
    if (line.isEmpty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(u"\\b(\\d+\\.\\d+\\.\\d+)\\b"), line, UREGEX_UWORD, status);
    if (U_FAILURE(status)) return std::nullopt;
    if (!matcher.find(status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString group = matcher.group(1, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string version;
    group.toUTF8String(version);
    return version;
}

std::optional<std::string> CLIInstaller::remoteVersion() {
    return UpdateChecker::fetchLatestVersion();
}

// Reads the local version first, so a tool that cannot tell its version costs no network request.
// The two versions are only paired here; which one is newer is not decided.
std::optional<CLIUpdateStatus> CLIInstaller::checkUpdateStatus(const std::string& installedPath) {
    auto local = localVersion(installedPath);
    if (!local) return std::nullopt;
    auto remote = remoteVersion();
    if (!remote) return std::nullopt;
    return CLIUpdateStatus{installedPath, std::move(*local), std::move(*remote)};
}

// ---- Installation ----

std::optional<fs::path> CLIInstaller::bundledCLIPath() {
    std::error_code error;
    // When this variable is set, it decides alone: a folder without the tool gives nullopt and the
    // path beside the program is not tried.
    if (const char* resources = std::getenv("MOVLARK_RESOURCES_DIR"); resources && *resources) {
        const fs::path tool = fs::path(resources) / "movlark";
        if (fs::is_regular_file(tool, error)) return tool;
        return std::nullopt;
    }
    // The link names the running program's file. From /opt/movlark/bin/app the lookup goes to
    // /opt/movlark/bin/../share/movlark/movlark, returned as /opt/movlark/share/movlark/movlark.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path tool = exe.parent_path() / ".." / "share" / "movlark" / "movlark";
    if (fs::is_regular_file(tool, error)) return tool.lexically_normal();
    return std::nullopt;
}

fs::path CLIInstaller::userLocalFolder() {
    return fs::path(userHomeFolder()) / ".local" / "bin";
}

// Prefers the bundled copy, which needs neither network nor terminal, and turns to the script only
// when no tool is bundled.
void CLIInstaller::install(const LogAction& onLog, bool isUpdate, bool isReinstall) {
    if (hasBundledCLI())
        installToUserLocal(onLog, isUpdate, isReinstall);
    else
        installToUsrLocal(onLog, isUpdate, isReinstall);
}

// A given tier is followed without falling back: userLocal with no bundled tool throws
// bundledBinaryMissing and does not try the script.
void CLIInstaller::install(std::optional<CLIInstallTier> tier, const LogAction& onLog, bool isUpdate,
                           bool isReinstall) {
    if (!tier)
        install(onLog, isUpdate, isReinstall);
    else if (*tier == CLIInstallTier::userLocal)
        installToUserLocal(onLog, isUpdate, isReinstall);
    else
        installToUsrLocal(onLog, isUpdate, isReinstall);
}

void CLIInstaller::installToUserLocal(const LogAction& onLog, bool isUpdate, bool isReinstall) {
    const auto source = bundledCLIPath();
    if (!source) throw CLIInstallError::bundledBinaryMissing();
    // Callers may pass an empty function, and calling that directly would throw.
    const auto log = [&](const std::string& line) {
        if (onLog) onLog(line);
    };
    log(verb(isUpdate, isReinstall) + " Movlark CLI from the installed application...");

    const fs::path folder = userLocalFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    // Something already standing there (a file, say) is no reason to warn: the copy reports it.
    if (error && error != std::errc::file_exists && error != std::errc::not_a_directory)
        log("warning: could not ensure directory " + folder.string() + ": " + error.message());

    const fs::path destination = folder / "movlark";
    log("Copying to " + destination.string() + "...");
    copyIntoPlace(*source, destination);
    ::chmod(destination.c_str(), 0755);
    // The result of the chmod above is not looked at; the mode is read back from the file instead,
    // and this decides whether the install counts.
    if (!ownerMayExecute(destination.string()))
        throw CLIInstallError::installFailed("Binary copied but is not executable");
    log("Installed to " + destination.string());
}

// Goes from the cheap checks to the lasting steps: pin, download, hash and terminal are settled
// before a run folder exists. Then the script is written and started, and the call blocks until
// its exit code appears, the polls run out or an error is thrown.
void CLIInstaller::installToUsrLocal(const LogAction& onLog, bool isUpdate, bool isReinstall) {
    const auto log = [&](const std::string& line) {
        if (onLog) onLog(line);
    };
    fs::path privateFolder;
    try {
        privateFolder = TempFolder::privateFolder();
    } catch (const std::exception& error) {
        throw CLIInstallError::installFailed(std::string("No private temporary folder: ") + error.what());
    }
    removeEarlierRuns(privateFolder);

    // Only a script whose checksum is the pinned one ever runs.
    const std::string pin = installScriptPin();
    // Tested before the request, so that nothing is downloaded when there is nothing to compare it
    // with.
    if (pin.empty())
        throw CLIInstallError::installFailed(
            "No checksum is configured for the install script, so it was not run. "
            "Use the per-user install instead.");
    HttpRequest request;
    request.method = "GET";
    request.url = installScriptURL();
    request.timeoutSeconds = 30;
    const HttpResponse response = HttpClient::send(request);
    // Cancellation is tested first, so that it is not reported as a failed download when there is
    // no status either.
    if (response.cancelled) throw CLIInstallError::installFailed("Cancelled");
    if (!response.status)
        throw CLIInstallError::installFailed("Could not download the install script: " + response.error);
    if (*response.status != 200)
        throw CLIInstallError::installFailed("Could not download the install script: HTTP status " +
                                             std::to_string(*response.status));
    // The bytes hashed here are the ones written to install.sh below; the script is not fetched a
    // second time.
    if (sha256Hex(response.body) != pin)
        throw CLIInstallError::installFailed(
            "The install script does not match its pinned checksum, so it was not run.");

    const char* terminalChoice = std::getenv("MOVLARK_TERMINAL");
    // Only the exact word "headless" selects this mode; with another value, or none, a terminal is
    // searched for.
    const bool headless = terminalChoice && std::string_view(terminalChoice) == "headless";
    std::string terminal;
    if (!headless) {
        // The name is the outer loop: an xterm anywhere on PATH is taken before an
        // x-terminal-emulator in an earlier folder.
        for (const char* name : {"xterm", "x-terminal-emulator"}) {
            const char* ownPath = std::getenv("PATH");
            std::istringstream entries(ownPath ? ownPath : "/usr/bin:/bin");
            for (std::string entry; std::getline(entries, entry, ':');) {
                // An empty PATH entry stands for the current folder, which is not searched for a
                // terminal.
                if (entry.empty()) continue;
                const std::string candidate = entry + "/" + name;
                if (userMayExecute(candidate)) {
                    terminal = candidate;
                    break;
                }
            }
            if (!terminal.empty()) break;
        }
        if (terminal.empty())
            throw CLIInstallError::installFailed("No terminal program found (xterm or x-terminal-emulator).");
    }

    std::string templ = (privateFolder / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, hence the writable string. It makes a new
    // folder with mode 0700, so other accounts cannot reach the script, the log or the exit code.
    if (!::mkdtemp(templ.data()))
        throw CLIInstallError::installFailed("Could not create the run folder: " + errnoText(errno));
    const fs::path runFolder = templ;
    const fs::path script = runFolder / "install.sh";
    const fs::path logFile = runFolder / kLogFileName;
    const fs::path exitFile = runFolder / kExitFileName;
    try {
        UniqueFd out = TempFolder::createExclusive(script);
        const std::string& body = response.body;
        std::size_t done = 0;
        while (done < body.size()) {
            const ssize_t written = ::write(out.get(), body.data() + done, body.size() - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                // Caught just below and passed on as an install error, like a failure to create
                // the file.
                throw std::system_error(errno, std::generic_category(), "writing install.sh");
            }
            done += static_cast<std::size_t>(written);
        }
    } catch (const std::exception& error) {
        throw CLIInstallError::installFailed(std::string("Could not write the install script: ") +
                                             error.what());
    }

    // With bash -c, the first word after the script text becomes $0. "movlark-install" fills that
    // place; without it the three paths would move down by one and $3 would be empty.
    const std::vector<std::string> runner = {
        "/bin/bash",      "-c", kRunnerScript, "movlark-install", script.string(), logFile.string(),
        exitFile.string()};
    ProcessRunner::Child headlessChild;
    try {
        if (headless) {
            headlessChild = ProcessRunner::start(runner);
        } else {
            // The terminal takes what follows -e as the program and its arguments, so the paths
            // stay separate words and need no quoting.
            std::vector<std::string> argv = {terminal, "-e"};
            argv.insert(argv.end(), runner.begin(), runner.end());
            ProcessRunner::spawnDetached(argv);
        }
    } catch (const ProcessStartError& error) {
        throw CLIInstallError::installFailed(std::string("Could not start the installer: ") + error.what());
    }
    log(verb(isUpdate, isReinstall) + " Movlark CLI...");

    // Counts the log bytes already read, so each round passes on what was added since: after 300
    // bytes and then 120 more, the next read starts at 420.
    std::uintmax_t offset = 0;
    for (int poll = 1;; ++poll) {
        pollWait();
        // Opened anew in each round. Until the runner has created the log, the open fails and the
        // round goes straight to the exit code.
        if (std::ifstream in{logFile, std::ios::binary}) {
            in.seekg(static_cast<std::streamoff>(offset));
            std::ostringstream fresh;
            fresh << in.rdbuf();
            const std::string data = fresh.str();
            offset += data.size();
            if (!data.empty() && isValidUTF8(data)) {
                std::istringstream lines(data);
                for (std::string line; std::getline(lines, line);)
                    if (!line.empty()) log(line);
            }
        }
        // Empty means the script (or something) truncated it: the runner's code is still to come.
        const auto code = readFileString(exitFile);
        // An absent file and an empty one both mean that the script is still running.
        const std::string value = code ? trimmed(*code) : std::string();
        if (!value.empty()) {
            if (value != "0") throw CLIInstallError::installFailed("Installation exited with code " + value);
            break;
        }
        // Tested after the exit code was read, so a code that appears in the last round still
        // counts.
        if (poll >= kMaxPolls)
            throw CLIInstallError::installFailed(
                "Installation timed out. Check the terminal window for details.");
    }
    // Only the headless runner is a child held here. A detached terminal is not waited for; its
    // end is known from the exit file alone.
    if (headless) headlessChild.wait(1.0);

    // An exit code of 0 is not enough: the tool must also be found by the usual search.
    if (!installedPath())
        throw CLIInstallError::installFailed("Installation succeeded but movlark not found in PATH.");
    std::error_code ignored;
    // Reached on success only. After a failure the run folder stays, with its log, until the next
    // call of this method removes it.
    fs::remove_all(runFolder, ignored);
}

namespace {

// Appends the installer's block holding `line` to `file` unless the file already puts `folder` on
// PATH. A missing file is created holding only the block; an existing one only ever gets the
// block appended, its bytes untouched.
void addPathBlockOnce(const fs::path& file, const std::string& folder, const std::string& line) {
    const std::string text = readFileString(file).value_or(std::string());
    // The second test covers folders whose quoted form differs from their plain text: in fish,
    // /it's/bin is written '/it\'s/bin', which the first test does not find.
    if (namesFolder(text, folder) || text.find(line) != std::string::npos) return;
    // The leading newline keeps the block off a last line that does not end in one.
    const std::string block = "\n# Added by Movlark installer\n" + line + "\n";
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone is not taken for an
    // absent file.
    if (fs::symlink_status(file, error).type() == fs::file_type::not_found)
        createWithContent(file, block);
    else
        appendBytes(file, block); // never replace the user's file, whatever its bytes
}

// The account's shell: $SHELL, else the password database's entry, else zsh.
std::string userShell() {
    if (const char* value = std::getenv("SHELL"); value && *value) return value;
    // The entry lies in storage that a later getpwuid call may overwrite; returning a std::string
    // copies the shell's path out of it.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return entry->pw_shell;
    return "/bin/zsh";
}

// `text` as one fish single-quoted word (only \ and ' are special there).
std::string fishQuoted(const std::string& text) {
    // it's becomes 'it\'s'.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

// Returns the start-up file that got the block or already had what it needs. For bash this is
// ~/.bashrc, even when a login file was changed as well.
fs::path CLIInstaller::appendPathToRC(const fs::path& folder) {
    const std::string shell = userShell();
    const fs::path home = userHomeFolder();
    const std::string folderText = folder.string();

    // Compared by ending, so /usr/bin/fish and /usr/local/bin/fish are treated alike.
    if (shell.ends_with("fish")) {
        // fish reads every file of conf.d at each start; one of our own keeps the user's untouched.
        const char* configHome = std::getenv("XDG_CONFIG_HOME");
        // The XDG rules ask for an absolute path, so a relative or empty value counts as unset.
        const fs::path config = configHome && *configHome == '/' ? fs::path(configHome) : home / ".config";
        const fs::path confD = config / "fish" / "conf.d";
        std::error_code error;
        fs::create_directories(confD, error);
        if (error)
            throw CLIInstallError::installFailed("Could not create " + confD.string() + ": " +
                                                 error.message());
        const fs::path file = confD / "movlark.fish";
        const std::string word = fishQuoted(folderText);
        // The line tests PATH again whenever fish starts, so nested shells do not add the folder
        // twice. The two dashes keep contains from reading the folder as an option.
        addPathBlockOnce(file, folderText,
                         "contains -- " + word + " $PATH; or set -gx PATH " + word + " $PATH");
        return file;
    }

    const std::string line = pathExportLine(folder);
    // Whatever is neither fish nor bash is handled as zsh.
    if (!shell.ends_with("bash")) {
        const fs::path file = home / ".zshrc";
        addPathBlockOnce(file, folderText, line);
        return file;
    }

    // A terminal on this desktop starts bash as an interactive non-login shell, which reads only
    // ~/.bashrc: the line goes there. A login bash reads the first of its login files that exists
    // instead; when that file does not itself source ~/.bashrc (Debian's ~/.profile does), it
    // gets the line too, so that logins on a console or over ssh find the tool as well.
    const fs::path bashrc = home / ".bashrc";
    addPathBlockOnce(bashrc, folderText, line);
    // This is the order in which bash itself looks. The loop stops at the first file that exists,
    // changed or not, because bash would not read the later ones; when none exists, none is
    // created.
    for (const char* candidate : {".bash_profile", ".bash_login", ".profile"}) {
        std::error_code error;
        const fs::path login = home / candidate;
        if (!fs::exists(login, error)) continue;
        const std::string text = readFileString(login).value_or(std::string());
        if (text.find(".bashrc") == std::string::npos) addPathBlockOnce(login, folderText, line);
        break;
    }
    return bashrc;
}

// Compares with this process's own PATH, entry by entry and as plain text, so /x/bin/ does not
// count as /x/bin. A changed start-up file does not alter the answer until the program runs with a
// new environment.
bool CLIInstaller::needsPathFix(const fs::path& folder) {
    const char* ownPath = std::getenv("PATH");
    if (!ownPath) return true;
    std::istringstream entries(ownPath);
    for (std::string entry; std::getline(entries, entry, ':');)
        if (!entry.empty() && entry == folder.string()) return false;
    return true;
}

std::string CLIInstaller::pathExportLine(const fs::path& folder) {
    const std::string text = folder.string();
    // These characters keep a meaning, or break the line, inside double quotes. Without them
    // /x/bin gives export PATH="/x/bin:$PATH".
    if (text.find_first_of("\"$`\\\n") == std::string::npos) return "export PATH=\"" + text + ":$PATH\"";
    std::string quoted;
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    // $PATH stands outside the single quotes, where the shell still expands it: /x/a$b gives
    // export PATH='/x/a$b':"$PATH".
    return "export PATH='" + quoted + "':\"$PATH\"";
}

std::string CLIInstaller::installScriptURL() {
    return ServiceEndpoints::websiteURL() + "/install.sh";
}

std::string CLIInstaller::installScriptPin() {
    const char* value = std::getenv("MOVLARK_INSTALL_SCRIPT_SHA256");
    // Trimmed and lowered to match the digits of sha256Hex, so a pin given in capitals or with a
    // newline at its end still compares equal. A variable that is set replaces the build's value,
    // even when it is empty.
    return lowered(trimmed(value ? value : MOVLARK_BUILD_INSTALL_SCRIPT_SHA256));
}

std::string CLIInstaller::manualInstallCommand() {
    const std::string url = installScriptURL();
    const std::string pin = installScriptPin();
    if (pin.empty()) return "curl -fsSL " + url + " | sh";
    // sha256sum -c - reads its list from standard input, where the hash and the file name are
    // parted by two spaces. The && chain runs sh only when the download and the check have both
    // succeeded.
    return "f=\"$(mktemp)\" && curl -fsSL '" + url + "' -o \"$f\" && echo '" + pin +
           "  '\"$f\" | sha256sum -c - && sh \"$f\"";
}

} // namespace movlark
