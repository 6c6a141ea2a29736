// ScriptEngine demo sessions: `target` attaches the accessibility driver to an application,
// `browser chrome` launches a browser under DevTools control, `browser safari` opens the desktop's
// WebKit browser under the accessibility driver, `navigate` loads a page in the session.
#include "Scripting/ScriptEngine.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/InspectableURL.hpp"
#include "Platform/PermissionTexts.hpp"
#include "Platform/ScriptText.hpp"
#include "Scripting/ScriptDriverCalls.hpp"
#include "Driving/ScriptError.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace movlark {

namespace {

constexpr int windowSearchAttempts = 25;
constexpr double windowSearchPause = 0.2;
// How long `target` waits for a freshly started application to reach the accessibility bus, and
// how often it looks.
constexpr double accessibilityBusWait = 10;
constexpr double accessibilityBusPoll = 0.1;
// What `browser safari` drives on this desktop.
constexpr const char* webKitBrowserName = "GNOME Web";
constexpr double typingSecondsPerCharacter = 0.045;
constexpr double shortestTyping = 0.4;
// How long `browser chrome` waits for its page to load before the script goes on regardless.
constexpr double pageLoadWait = 15;

// A session draws its own cursor: the recording hides the system one and the render draws the
// synthetic track with smoothing and click indicators, unless the script chose otherwise.
void writeSessionDefaults(ScriptContext& context) {
    context.settings.try_emplace("cursor-smoothing", "true");
    context.settings.try_emplace("click-indicators", "true");
    context.settings.try_emplace("show-cursor", "false");
}

// The same rule the MCP tools apply before a page address reaches a browser: an absolute URL
// with no blank or control character, so never a command-line switch.
void checkURL(const std::string& url, std::int64_t line) {
    if (!isInspectableURL(url)) throw ScriptError::runtimeError(line, "Invalid URL: " + url);
}

int clampedToInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> ScriptEngine::parseViewport(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == 'x' || c == 'X') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (pieces.size() != 2) return std::nullopt;
    const std::optional<std::int64_t> width = scripttext::readInteger(pieces[0]);
    const std::optional<std::int64_t> height = scripttext::readInteger(pieces[1]);
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

bool ScriptEngine::waitForAccessibilityBus(int32_t processID) {
    ScriptPlatform::Clock& clock = *platform_.clock;
    const double deadline = clock.now() + accessibilityBusWait;
    while (!platform_.onAccessibilityBus(processID)) {
        // Within a microsecond of the deadline counts as there: tenths do not add up exactly.
        const double left = deadline - clock.now();
        if (stopRequested() || !(left > 1e-6)) return false;
        clock.sleep(std::min(accessibilityBusPoll, left));
    }
    return true;
}

void ScriptEngine::executeTarget(const ScriptValue& app, const std::optional<ScriptValue>& windowMatch,
                                 const std::optional<std::string>& bindTo, std::int64_t line) {
    const std::string name = context_.resolve(app, line);
    windowManager->openApp(name);
    const WindowMatch match = windowManager->findWindow(name);
    if (!match.processID)
        throw ScriptError::runtimeError(line, "Could not determine process for app " + name);
    const int32_t processID = *match.processID;
    if (!platform_.permissions->accessibilityTrusted())
        throw ScriptError::runtimeError(
            line, PermissionTexts::accessibilityRequired("drive " + name) + " Then re-run.");
    // The driver walks the tree it finds when it is made: wait for the application to be there.
    if (!waitForAccessibilityBus(processID))
        print("Warning: line " + std::to_string(line) + ": " + name +
              " did not appear on the accessibility bus within " + std::to_string(int(accessibilityBusWait)) +
              "s; element targets will not find its controls");
    std::shared_ptr<DemoDriver> driver = callDriver(line, [&] { return platform_.makeAXDriver(processID); });

    activeDriver = std::move(driver);
    activeDriverPID = processID;
    nameWindow(match.windowID, name);
    writeSessionDefaults(context_);
    if (bindTo) context_.variables.insert_or_assign(*bindTo, ScriptVariableValue::windowID(match.windowID));
    if (windowMatch)
        print("Warning: line " + std::to_string(line) +
              ": `target ... window` selection is not yet implemented; using the app's focused window.");
    print("Attached demo session to " + name + " (window " + std::to_string(match.windowID) + ")");
}

void ScriptEngine::executeBrowser(const std::string& engine, const ScriptValue& url,
                                  const std::optional<std::string>& bindTo, std::int64_t line) {
    const std::string address = context_.resolve(url, line);
    checkURL(address, line);
    if (engine != "chrome") {
        attachWebKitBrowser(engine, address, bindTo, line);
        return;
    }

    // One browser session at a time: the previous one ends before the next starts, so a new
    // session never finds (or talks to) the old one. While a recording runs it stays the session
    // until the new one is attached, then it is kept until the recording ends: ending it now would
    // close the window being recorded, and the recording would stop there without a word.
    if (!activeRecorder) closeCDPDriver();
    ChromeLauncher::Session session =
        callDriver(line, [&] { return platform_.chromeLauncher->launch(cdpPort, address); });
    const pid_t browserPID = session.pid();
    // Until the driver has taken the session over, the session itself owns the browser: a failed
    // connection ends the process group, reaps it and removes the profile as the session goes.
    std::shared_ptr<CDPDriver> driver =
        callDriver(line, [&] { return platform_.connectCDP(std::move(session)); });
    // The next statement may look for an element at once: the page must be there and drawn, as
    // the GNOME Web path waits for it too.
    if (!callDriver(line, [&] { return driver->awaitPageLoaded(address, pageLoadWait); }))
        print("Warning: line " + std::to_string(line) + ": the page " + address +
              " did not finish loading within " + std::to_string(int(pageLoadWait)) + "s; going on");

    auto viewport = context_.settings.find("viewport");
    if (viewport != context_.settings.end()) {
        if (auto size = parseViewport(viewport->second)) {
            try {
                driver->setViewport(clampedToInt(size->first), clampedToInt(size->second));
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                // The page keeps its own layout; the warning below applies either way.
            }
            print("Warning: line " + std::to_string(line) + ": `viewport " + std::to_string(size->first) +
                  "x" + std::to_string(size->second) +
                  "` overrides page layout only, not the captured window size; element highlights/zoom may "
                  "misalign. Omit `viewport` for browser capture.");
        }
    }

    if (cdpDriver) browsersKeptForRecording.push_back(std::move(cdpDriver));
    cdpDriver = driver;
    activeDriver = driver;
    activeDriverPID.reset();

    if (bindTo) {
        WindowMatch match;
        for (int attempts = 0;;) {
            try {
                match = windowManager->findWindowByPID(browserPID);
                break;
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                platform_.clock->sleep(windowSearchPause);
                if (++attempts == windowSearchAttempts)
                    throw ScriptError::runtimeError(
                        line, "Launched Chrome but could not find its window to record");
            }
        }
        context_.variables.insert_or_assign(*bindTo, ScriptVariableValue::windowID(match.windowID));
        nameWindow(match.windowID, engine);
        driver->calibrate(clientRect(match.frame, match.titleBarHeight));
    }

    writeSessionDefaults(context_);
    context_.chromeURL = address;
    print("Attached " + engine + " browser session to " + address);
}

void ScriptEngine::attachWebKitBrowser(const std::string& engine, const std::string& address,
                                       const std::optional<std::string>& bindTo, std::int64_t line) {
    // Without the accessibility bus the browser could neither be watched loading nor driven:
    // refuse before anything starts.
    if (!platform_.permissions->accessibilityTrusted())
        throw ScriptError::runtimeError(
            line, PermissionTexts::accessibilityRequired("drive " + std::string(webKitBrowserName)) + " Then re-run.");
    // Opens the browser on the page, or loads the page in the window the run opened before.
    const int32_t browserPID = windowManager->navigateSafari(address);
    // Only the browser the run started: never a window of the user's own browser.
    const WindowMatch match = windowManager->findWindowByPID(browserPID);
    if (!match.processID)
        throw ScriptError::runtimeError(line, "Could not determine " + std::string(webKitBrowserName) + " process");
    const int32_t processID = *match.processID;
    std::shared_ptr<DemoDriver> driver = callDriver(line, [&] { return platform_.makeWebPageDriver(processID); });

    activeDriver = std::move(driver);
    activeDriverPID = processID;
    if (bindTo) context_.variables.insert_or_assign(*bindTo, ScriptVariableValue::windowID(match.windowID));
    writeSessionDefaults(context_);
    context_.chromeURL = address;
    print("Attached " + engine + " browser session to " + address);
}

void ScriptEngine::executeNavigate(const ScriptValue& url, bool showTyping, std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const std::string address = context_.resolve(url, line);
    checkURL(address, line);
    if (showTyping && activeRecorder) {
        const double duration =
            std::max(typingSecondsPerCharacter * static_cast<double>(scripttext::graphemeCount(address)),
                     shortestTyping);
        const double start = platform_.clock->now() - recordingStartTime;
        context_.chromeTyping = ChromeTypingAnimation{address, start, duration};
        context_.settings.try_emplace("chrome", "faux");
        platform_.clock->sleep(duration);
    }
    callDriver(line, [&] { driver->navigate(address); });
    context_.chromeURL = address;
}

void ScriptEngine::closeCDPDriver() {
    if (!cdpDriver) return;
    joinZoomResets();
    std::shared_ptr<CDPDriver> driver = std::move(cdpDriver);
    cdpDriver.reset();
    if (activeDriver == driver) activeDriver.reset();
    driver->close();
}

void ScriptEngine::endBrowsersKeptForRecording() {
    if (browsersKeptForRecording.empty()) return;
    joinZoomResets();
    for (const std::shared_ptr<CDPDriver>& driver : std::exchange(browsersKeptForRecording, {}))
        driver->close();
}

} // namespace movlark
