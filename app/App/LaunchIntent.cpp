#include "App/LaunchIntent.hpp"

#include <algorithm>

namespace movlark {

std::string_view rawValue(LaunchIntent intent) {
    return intent == LaunchIntent::login ? "login" : "normal";
}

LaunchIntent launchIntentFromArguments(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), kLoginLaunchURL) != args.end() ? LaunchIntent::login
                                                                             : LaunchIntent::normal;
}

std::vector<std::string> withoutLoginLaunch(const std::vector<std::string>& args) {
    std::vector<std::string> kept;
    std::copy_if(args.begin(), args.end(), std::back_inserter(kept),
                 [](const std::string& arg) { return arg != kLoginLaunchURL; });
    return kept;
}

} // namespace movlark
