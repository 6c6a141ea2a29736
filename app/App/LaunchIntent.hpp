#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Why the application was started: by the login helper at login (it passes the login link), or
// by the user. The application shell adds opening documents.
enum class LaunchIntent { normal, login };

inline constexpr std::string_view kLoginLaunchURL = "movlark://login-launch";

std::string_view rawValue(LaunchIntent intent); // "normal", "login"

// login when the arguments the program started with include the login link.
LaunchIntent launchIntentFromArguments(const std::vector<std::string>& args);

// The arguments of a later start without the login link: the login helper starts the program
// only when it is not running, so the link arriving at a running instance asks for nothing.
std::vector<std::string> withoutLoginLaunch(const std::vector<std::string>& args);

} // namespace movlark
