#include "App/ui/AppDelegate.hpp"

#include "Recording/ControlPanel.hpp"
#include "Recording/SelectionOverlay.hpp"

namespace movlark {

// Stand-in until the status item lands.
class StatusBarController {};
class ApplicationMenu {};

AppDelegate::AppDelegate(std::vector<std::string> args)
    : context_(LaunchContext::current(args)), launchIntent_(firstLaunchIntent(context_)), launchedAtUptime_(0) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {}
void AppDelegate::handleOpenDocuments(const std::vector<std::string>&, const std::string&) {}
void AppDelegate::handleGetURL(std::string_view) {}
bool AppDelegate::handleReopen() { return false; }
void AppDelegate::handleInstanceMessage(const InstanceMessage&) {}
RecordingState* AppDelegate::recordingState() const { return nullptr; }
void AppDelegate::setUITestControlPanel(std::unique_ptr<ControlPanel> panel) { uitestControlPanel_ = std::move(panel); }
void AppDelegate::setUITestSelectionOverlay(std::unique_ptr<SelectionOverlay> overlay) {
    uitestSelectionOverlay_ = std::move(overlay);
}
AppDelegate* AppDelegate::shared() { return nullptr; }
void AppDelegate::showSplashIfNeeded(LaunchIntent) {}
void AppDelegate::runLaunchMaintenance(std::jthread&) {}
void AppDelegate::runLaunchCLIUpdateCheck() {}

} // namespace movlark
