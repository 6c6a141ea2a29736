#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Why the application was started: by the command-line tool, a script or an interface test
// (automation), to open files (openDocument), by the login helper at login (login), or by the
// user (normal). Only a normal launch opens the home window.
enum class LaunchIntent { automation, openDocument, login, normal };

inline constexpr std::string_view kLoginLaunchURL = "movlark://login-launch";

std::string_view rawValue(LaunchIntent intent); // "automation", "openDocument", "login", "normal"

// What the intent is decided from: the program's arguments and the value of MOVLARK_CLI (none
// when unset). Flags are tested as exact elements, MOVLARK_CLI as exactly "1".
struct LaunchContext {
    std::vector<std::string> args;
    std::optional<std::string> cliEnvironment;

    // The context of this process: its arguments and its environment.
    static LaunchContext current(const std::vector<std::string>& args);

    bool has(std::string_view flag) const;
    // MOVLARK_CLI is "1", or "--no-splash" is given; "--uitesting" does not count.
    bool isCLILaunch() const;
    // MOVLARK_CLI is "1", or "--no-splash" or "--uitesting" is given.
    bool isAutomation() const;
};

// The intent fixed when the delegate is made: automation, else login with "--background", else
// normal.
LaunchIntent firstLaunchIntent(const LaunchContext& context);

// The intent a login link sets while launching: automation when that applies, else login.
LaunchIntent intentAfterLoginLaunchURL(const LaunchContext& context);

// The intent settled at the end of launch: automation, else openDocument when files were opened
// during launch, else login with "--background" or a login link received, else normal.
LaunchIntent settledLaunchIntent(const LaunchContext& context, bool openedDocuments,
                                 bool receivedLoginLaunchURL);

// Whether the first-run splash opens. Never for a command-line launch, an openDocument or a login
// launch; otherwise for an interface-test launch (automation), or while onboarding is incomplete
// or screen recording is not granted.
bool shouldShowSplash(LaunchIntent settled, bool isCLILaunch, bool hasCompletedOnboarding,
                      bool screenRecordingGranted);

} // namespace movlark
