#include "Driving/ApplicationCatalog.hpp"

#include "Driving/ScriptError.hpp"
#include "Driving/WebKitBrowserLauncher.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/DesktopEntry.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ScriptText.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace movlark {

namespace {

constexpr const char* kSafariMessage =
    "Unsupported: Safari is not an application here, and GNOME Web, which takes its place, is not installed; "
    "install the package epiphany-browser";

icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString value =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    value.foldCase(U_FOLD_CASE_DEFAULT);
    return value;
}

bool isTerminalEntry(const DesktopEntry& entry) {
    return std::find(entry.categories.begin(), entry.categories.end(), "TerminalEmulator") !=
           entry.categories.end();
}

// Programs whose second start hands its document to the instance already running, which opens it
// as a tab of a window the user has open (or, for terminals, a window of the first process, which
// is not the run's): the argument each documents for a window (or a process) of its own, and the
// arguments that already settle how it opens. Programs not here either open a window of their own
// on every start (xterm, kwrite, leafpad) or offer no such choice; a tab they open in the user's
// window is adopted with a note saying so.
struct OwnWindowSwitch {
    std::string_view program;
    std::string_view argument;
    std::vector<std::string_view> settled; // as an argument, or before its "=VALUE"
};

const OwnWindowSwitch* ownWindowSwitch(std::string_view program) {
    static const std::vector<OwnWindowSwitch> table = {
        {"mousepad", "--opening-mode=window", {"--opening-mode", "-o"}},
        {"featherpad", "-w", {"-w", "--win", "-s", "--standalone"}},
        {"fpad", "-w", {"-w", "--win", "-s", "--standalone"}},
        {"gedit", "--new-window", {"--new-window", "-s", "--standalone"}},
        {"pluma", "--new-window", {"--new-window"}},
        {"gnome-text-editor", "--standalone", {"--standalone", "--new-window"}},
        {"kate", "-n", {"-n", "--new"}},
        {"geany", "-i", {"-i", "--new-instance"}},
        {"xfce4-terminal", "--disable-server", {"--disable-server"}},
        {"mate-terminal", "--disable-factory", {"--disable-factory"}},
        {"lxterminal", "--no-remote", {"--no-remote"}},
        {"tilix", "--new-process", {"--new-process"}},
        {"terminator", "-u", {"-u", "--no-dbus"}},
        {"konsole", "--separate", {"--separate", "--nofork"}},
    };
    for (const OwnWindowSwitch& row : table)
        if (row.program == program) return &row;
    return nullptr;
}

// Other names programs of the table above are installed under (a link to the program): a script
// naming one means the program, whose desktop entry and windows carry its main name.
std::optional<std::string_view> mainNameOf(std::string_view name) {
    static const std::vector<std::pair<std::string_view, std::string_view>> otherNames = {
        {"fpad", "featherpad"},
    };
    for (const auto& [other, main] : otherNames)
        if (other == name) return main;
    return std::nullopt;
}

// Adds the program's own-window argument unless the command line already chose how it opens.
void askForAWindow(std::vector<std::string>& argv) {
    if (argv.empty()) return;
    const OwnWindowSwitch* row = ownWindowSwitch(std::filesystem::path(argv.front()).filename().string());
    if (!row) return;
    const auto settles = [&](const std::string& arg) {
        return std::any_of(row->settled.begin(), row->settled.end(), [&](std::string_view chosen) {
            return arg == chosen || arg.starts_with(std::string(chosen) + "=");
        });
    };
    if (std::none_of(argv.begin() + 1, argv.end(), settles)) argv.insert(argv.begin() + 1, std::string(row->argument));
}

ApplicationCatalog::Target fromEntry(const DesktopEntry& entry) {
    ApplicationCatalog::Target target;
    target.argv = entry.commandLine();
    askForAWindow(target.argv);
    target.kind = target.argv.empty() ? ApplicationCatalog::Target::Kind::none
                                      : ApplicationCatalog::Target::Kind::program;
    if (std::string windowClass = entry.windowClass(); !windowClass.empty())
        target.windowClasses.push_back(windowClass);
    target.terminal = isTerminalEntry(entry);
    target.desktopApplication = true;
    return target;
}

// A program on PATH is a terminal when it is the desktop's terminal alternative or when an
// installed terminal entry starts it.
bool isTerminalProgram(const std::string& program, const std::vector<DesktopEntry>& entries) {
    if (program == "x-terminal-emulator") return true;
    for (const DesktopEntry& entry : entries) {
        if (!isTerminalEntry(entry)) continue;
        const std::vector<std::string> argv = entry.commandLine();
        if (!argv.empty() && std::filesystem::path(argv.front()).filename() == program) return true;
    }
    return false;
}

bool sameFileId(const std::string& fileId, const icu::UnicodeString& foldedName) {
    constexpr std::string_view suffix = ".desktop";
    std::string_view id = fileId;
    if (id.size() > suffix.size() && id.substr(id.size() - suffix.size()) == suffix)
        id.remove_suffix(suffix.size());
    return folded(fileId) == foldedName || folded(id) == foldedName;
}

// A bare program name: no path, nothing a lookup could misread.
bool isPlainProgramName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

bool ApplicationCatalog::caseFoldedContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    return folded(haystack).indexOf(folded(needle)) >= 0;
}

bool ApplicationCatalog::caseFoldedEquals(std::string_view a, std::string_view b) {
    return folded(a) == folded(b);
}

std::optional<std::string> ApplicationCatalog::nameRefusal(std::string_view name) {
    if (name.size() <= maximumNameBytes) return std::nullopt;
    return "Application name '" + echoed(name) + "' is longer than " + std::to_string(maximumNameBytes) +
           " bytes";
}

ApplicationCatalog::Target ApplicationCatalog::resolve(const std::string& name) {
    if (std::optional<std::string> refusal = nameRefusal(name)) throw ScriptError::runtimeError(0, *refusal);
    Target target;
    const std::string key = scripttext::lowercased(name);
    if (key == "terminal") {
        target.kind = Target::Kind::program;
        target.argv = {"xterm"};
        target.windowClasses = {"XTerm"};
        target.fromTable = true;
        target.terminal = true;
        return target;
    }
    if (key == "finder") {
        target.kind = Target::Kind::homeFolder;
        if (auto manager = DesktopEntry::defaultFor("inode/directory"))
            target.windowClasses = fromEntry(*manager).windowClasses;
        target.fromTable = true;
        return target;
    }
    if (key == "textedit" || key == "text edit") {
        if (auto editor = DesktopEntry::defaultFor("text/plain")) target = fromEntry(*editor);
        target.fromTable = true;
        return target;
    }
    if (key == "safari") {
        // The desktop's WebKit browser: the user's own, asked for a new window as the other rows'
        // programs are (a running instance opens it and the launch ends).
        const std::string browser = WebKitBrowserLauncher::browserProgram();
        if (browser.empty()) {
            target.kind = Target::Kind::unsupported;
            target.message = kSafariMessage;
        } else {
            target.kind = Target::Kind::program;
            target.argv = {browser, "--new-window"};
            target.windowClasses = {"Epiphany"};
        }
        target.fromTable = true;
        return target;
    }

    if (std::optional<std::string_view> main = mainNameOf(key)) {
        Target program = resolve(std::string(*main));
        if (program.kind != Target::Kind::none) {
            // Its windows carry the main name, which the name used does not contain.
            if (std::none_of(
                    program.windowClasses.begin(), program.windowClasses.end(),
                    [&](const std::string& windowClass) { return caseFoldedEquals(windowClass, *main); }))
                program.windowClasses.emplace_back(*main);
            return program;
        }
    }

    if (name.empty()) return target;
    std::vector<DesktopEntry> entries = DesktopEntry::installed();
    // Folded once, compared with every entry's name, file id and window class in turn.
    const icu::UnicodeString wanted = folded(name);
    const std::function<bool(const DesktopEntry&)> matchers[] = {
        [&](const DesktopEntry& e) { return folded(e.name) == wanted; },
        [&](const DesktopEntry& e) { return sameFileId(e.fileId, wanted); },
        [&](const DesktopEntry& e) { return !e.startupWMClass.empty() && folded(e.startupWMClass) == wanted; },
    };
    for (const auto& matchesEntry : matchers) {
        for (const DesktopEntry& entry : entries) {
            CurrentTask::checkCancelled();
            if (!matchesEntry(entry)) continue;
            Target found = fromEntry(entry);
            if (found.kind != Target::Kind::none) return found;
        }
    }

    if (isPlainProgramName(name)) {
        for (const std::string& program : {name, key}) {
            if (!DesktopEntry::findExecutable(program)) continue;
            target.kind = Target::Kind::program;
            target.argv = {program};
            askForAWindow(target.argv);
            target.windowClasses = {program};
            target.terminal = isTerminalProgram(program, entries);
            return target;
        }
    }
    return target;
}

bool ApplicationCatalog::matches(std::string_view owner, std::string_view name, const Target& target) {
    if (caseFoldedContains(owner, name)) return true;
    for (const std::string& windowClass : target.windowClasses)
        if (caseFoldedEquals(owner, windowClass)) return true;
    return false;
}

} // namespace movlark
