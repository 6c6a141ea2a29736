#include "Driving/ScriptProgramEnding.hpp"

#include "Capture/CaptureWindow.hpp"
#include "Driving/EWMHWindows.hpp"
#include "Platform/Log.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace movlark {

namespace {

constexpr const char* kEndingLogPrefix = "MovlarkCore: WindowManager: ";
// How often the closing programs are looked at for a close dialog and for their end.
constexpr auto kLookInterval = std::chrono::milliseconds(100);

void logEnding(const std::string& text) {
    log::info(kEndingLogPrefix + text);
}

// The program of `programs` that owns `process`, if any.
const ScriptProgram* ownerOf(const std::vector<ScriptProgram>& programs, const X11WindowManager::Seams& seams,
                             std::optional<int32_t> process) {
    if (!process) return nullptr;
    for (const ScriptProgram& program : programs)
        if (seams.owns(program.pid, *process)) return &program;
    return nullptr;
}

// A dialog that has just mapped reaches the accessibility bus a moment later: its buttons are
// looked for this many times, one look interval apart, before it is asked to close instead.
constexpr int kAnswerAttempts = 10;

// Presses the discard button of a dialog `program` shows; the title pressed, or none.
std::optional<std::string> answerCloseDialog(const ScriptProgram& program, int32_t process,
                                             DialogButtonPresser& presser) {
    std::string pressed;
    try {
        if (presser.pressAny(program.appName, process, discardButtonTitles(), pressed) ==
            DialogButtonPresser::Result::clicked)
            return pressed;
    } catch (const std::exception& error) {
        logEnding("Could not look at the dialog of " + program.appName + ": " + error.what());
    }
    return std::nullopt;
}

// Whether `window` is still the lent window as it was recorded.
bool isLent(const CaptureWindow& window, const LentWindow& lent) {
    return window.windowID == lent.windowID && window.processID == lent.processID &&
           window.applicationName == lent.owner;
}

// Asks one lent window to close and answers the close dialog its application shows for it;
// returns once the window is gone or left open (saying why).
void closeLentWindow(const LentWindow& lent, const X11WindowManager::Seams& seams,
                     DialogButtonPresser& presser) {
    const std::string id = std::to_string(lent.windowID);
    const auto here = [&](const std::vector<CaptureWindow>& all) {
        return std::any_of(all.begin(), all.end(), [&](const CaptureWindow& w) { return isLent(w, lent); });
    };
    if (!here(seams.windows())) {
        logEnding("Window " + id + " of " + lent.appName + " is gone; not closing");
        return;
    }
    seams.closeWindow(lent.windowID);
    if (!lent.processID) return; // its dialogs cannot be told from other programs'
    const auto grace = std::chrono::milliseconds(std::lround(seams.closeGraceSeconds * 1000));
    auto deadline = std::chrono::steady_clock::now() + grace;
    int looked = 0;
    bool answered = false;
    for (;;) {
        const std::vector<CaptureWindow> all = seams.windows();
        if (!here(all)) return; // closed, asking nothing or after its dialog was answered
        int dialogs = 0;
        const CaptureWindow* forLent = nullptr;
        for (const CaptureWindow& window : all) {
            if (window.processID != lent.processID || !window.isDialog) continue;
            ++dialogs;
            if (window.transientFor == lent.windowID) forLent = &window;
        }
        if (forLent && !answered) {
            if (dialogs > 1) {
                logEnding(lent.appName +
                          " asks about more than the window the run used; its dialogs are left for "
                          "the user");
                return;
            }
            const ScriptProgram asked{lent.appName, 0};
            if (std::optional<std::string> title = answerCloseDialog(asked, *lent.processID, presser)) {
                logEnding("Answered the close dialog of " + lent.appName + " with '" + *title + "'");
                answered = true;
                deadline = std::chrono::steady_clock::now() + grace; // it closes the window now
            } else if (++looked == kAnswerAttempts) {
                logEnding(lent.appName + " shows a dialog ('" + forLent->title +
                          "') without a button that closes it without saving; it is left for the user");
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kLookInterval);
    }
    logEnding(lent.appName + " did not close its window (ID: " + id + ")" +
              (answered ? " after its close dialog was answered" : "") + "; it is left open");
}

} // namespace

const std::vector<std::string>& discardButtonTitles() {
    static const std::vector<std::string> titles = {
        "Don't Save",          "Don\u2019t Save", "Do not save",     "Close without Saving",
        "Close Without Save",  "Discard",         "Discard Changes", "Discard All",
        "Quit without Saving", "Don't Save All",  "Close Anyway",    "Quit Anyway",
    };
    return titles;
}

void endScriptPrograms(const std::vector<ScriptProgram>& programs, const X11WindowManager::Seams& seams,
                       DialogButtonPresser& presser, const std::set<uint32_t>& handed) {
    std::vector<ScriptProgram> live;
    for (const ScriptProgram& program : programs) {
        try {
            if (seams.running(program.pid)) live.push_back(program);
        } catch (const std::exception& error) {
            logEnding("Could not tell whether " + program.appName + " still runs: " + error.what());
        }
    }
    if (live.empty()) return;
    auto anyLive = [&] {
        return std::any_of(live.begin(), live.end(),
                           [&](const ScriptProgram& p) { return seams.running(p.pid); });
    };

    // Each main window is asked to close once; a dialog that shows up (the application asking
    // whether to keep its changes) is answered once, or asked to close when it has no discard
    // button (what an application without such a dialog shows is closed as before).
    std::set<uint32_t> asked;
    std::map<uint32_t, int> looks;
    const auto grace = std::chrono::milliseconds(std::lround(seams.closeGraceSeconds * 1000));
    auto deadline = std::chrono::steady_clock::now() + grace;
    try {
        while (anyLive() && std::chrono::steady_clock::now() < deadline) {
            for (const CaptureWindow& window : seams.windows()) {
                const ScriptProgram* program = ownerOf(live, seams, window.processID);
                if (!program) continue;
                if (window.isMainWindow || handed.count(window.windowID)) {
                    if (asked.insert(window.windowID).second) seams.closeWindow(window.windowID);
                    continue;
                }
                int& looked = looks[window.windowID];
                if (looked >= kAnswerAttempts) continue;
                if (std::optional<std::string> title =
                        answerCloseDialog(*program, *window.processID, presser)) {
                    looked = kAnswerAttempts;
                    logEnding("Answered the close dialog of " + program->appName + " with '" + *title + "'");
                    deadline = std::chrono::steady_clock::now() + grace; // it ends on its own now
                } else if (++looked == kAnswerAttempts) {
                    logEnding(program->appName + " shows a dialog ('" + window.title +
                              "') without a button that closes it without saving; asking it to close");
                    seams.closeWindow(window.windowID);
                }
            }
            ewmh::waitUntil([&] { return !anyLive(); }, kLookInterval);
        }
    } catch (const std::exception& error) {
        logEnding("Failed to close the windows of the programs the script started: " +
                  std::string(error.what()));
    }
    for (const ScriptProgram& program : live) {
        try {
            if (!seams.running(program.pid)) continue;
            logEnding(program.appName + " (process " + std::to_string(program.pid) +
                      ") did not end when its windows were closed; ending it");
            seams.endProcess(program.pid);
        } catch (const std::exception& error) {
            logEnding("Failed to end " + program.appName + ": " + error.what());
        }
    }
}

void closeLentWindows(const std::vector<LentWindow>& windows, const X11WindowManager::Seams& seams,
                      DialogButtonPresser& presser) {
    for (auto lent = windows.rbegin(); lent != windows.rend(); ++lent) {
        try {
            closeLentWindow(*lent, seams, presser);
        } catch (const std::exception& error) {
            logEnding("Failed to close window " + std::to_string(lent->windowID) + " of " + lent->appName +
                      ": " + error.what());
        }
    }
}

void closeWindowsOpenedMeanwhile(const std::string& name, const ApplicationCatalog::Target& target,
                                 const std::set<uint32_t>& before, const std::vector<pid_t>& launched,
                                 const X11WindowManager::Seams& seams, DialogButtonPresser& presser) {
    const std::string program =
        target.argv.empty() ? std::string() : std::filesystem::path(target.argv.front()).filename().string();
    const auto ours = [&](std::optional<int32_t> process) {
        return process && std::any_of(launched.begin(), launched.end(),
                                      [&](pid_t pid) { return seams.owns(pid, *process); });
    };
    std::vector<LentWindow> opened; // oldest first: the window list runs front to back
    try {
        for (const CaptureWindow& window : seams.windows()) {
            if (before.count(window.windowID) || !window.isMainWindow || !window.applicationName ||
                window.frame.width <= 0 || window.frame.height <= 0 || ours(window.processID))
                continue;
            const std::string& owner = *window.applicationName;
            if (!ApplicationCatalog::matches(owner, name, target) &&
                (program.empty() || !ApplicationCatalog::caseFoldedEquals(owner, program)))
                continue;
            logEnding(name + " opened window " + std::to_string(window.windowID) +
                      " for the launch that failed; closing it");
            opened.insert(opened.begin(), {name, window.windowID, window.processID, window.applicationName});
        }
    } catch (const std::exception& error) {
        logEnding("Could not look for windows " + name +
                  " opened for the launch that failed: " + error.what());
    }
    closeLentWindows(opened, seams, presser);
}

} // namespace movlark
