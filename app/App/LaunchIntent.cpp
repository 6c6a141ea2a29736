/*
 * Works out why the program was started and whether the first-run splash follows. The intent
 * functions test automation first, so neither opened files nor a login link can turn a scripted
 * launch into another kind. They keep no state: a caller asks again when it has learned more.
 */
#include "App/LaunchIntent.hpp"

#include <algorithm>
#include <cstdlib>

namespace movlark {

std::string_view rawValue(LaunchIntent intent) {
    switch (intent) {
    case LaunchIntent::automation:
        return "automation";
    case LaunchIntent::openDocument:
        return "openDocument";
    case LaunchIntent::login:
        return "login";
    case LaunchIntent::normal:
        return "normal";
    }
    // Reached only for a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new intent is not handled.
    return "normal";
}

LaunchContext LaunchContext::current(const std::vector<std::string>& args) {
    LaunchContext context{args, std::nullopt};
    if (const char* value = std::getenv("MOVLARK_CLI")) context.cliEnvironment = std::string(value);
    return context;
}

bool LaunchContext::has(std::string_view flag) const {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

bool LaunchContext::isCLILaunch() const {
    // An unset variable is an empty optional, which compares unequal to "1".
    return cliEnvironment == "1" || has("--no-splash");
}

bool LaunchContext::isAutomation() const {
    return isCLILaunch() || has("--uitesting");
}

LaunchIntent firstLaunchIntent(const LaunchContext& context) {
    if (context.isAutomation()) return LaunchIntent::automation;
    if (context.has("--background")) return LaunchIntent::login;
    return LaunchIntent::normal;
}

LaunchIntent intentAfterLoginLaunchURL(const LaunchContext& context) {
    return context.isAutomation() ? LaunchIntent::automation : LaunchIntent::login;
}

LaunchIntent settledLaunchIntent(const LaunchContext& context, bool openedDocuments,
                                 bool receivedLoginLaunchURL) {
    if (context.isAutomation()) return LaunchIntent::automation;
    // Files win over "--background", so a background start that opened a document does not settle
    // as a login.
    if (openedDocuments) return LaunchIntent::openDocument;
    if (context.has("--background") || receivedLoginLaunchURL) return LaunchIntent::login;
    return LaunchIntent::normal;
}

bool shouldShowSplash(LaunchIntent settled, bool isCLILaunch, bool hasCompletedOnboarding,
                      bool screenRecordingGranted) {
    // isCLILaunch is needed beside the intent because automation also covers "--uitesting", which
    // does show the splash, while "--no-splash" must prevent it.
    if (isCLILaunch || settled == LaunchIntent::openDocument || settled == LaunchIntent::login) return false;
    return settled == LaunchIntent::automation || !hasCompletedOnboarding || !screenRecordingGranted;
}

} // namespace movlark
