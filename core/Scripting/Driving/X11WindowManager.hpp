#pragma once

#include "Scripting/Driving/WindowManager.hpp"

#include <functional>
#include <memory>

namespace movlark {

// Window control on $DISPLAY through EWMH, application launching through desktop entries and
// PATH, dialogs through the window manager and AT-SPI.
class X11WindowManager : public WindowManager {
public:
    // `print` takes the lines the dialog operations print (a line without its end); empty:
    // standard output.
    explicit X11WindowManager(std::function<void(const std::string&)> print = {});
    ~X11WindowManager() override;

    void openApp(const std::string& name) override;
    void focusApp(const std::string& name) override;
    std::set<uint32_t> windowIDs(const std::string& appName) override;
    WindowMatch findWindow(const std::string& appName) override;
    WindowMatch findWindowByID(uint32_t windowID) override;
    WindowMatch findWindowByPID(int32_t processID) override;
    CaptureWindow resolveWindow(uint32_t windowID) override;
    void resizeWindow(const std::string& appName, int64_t width, int64_t height) override;
    void navigateSafari(const std::string& url) override;
    void dismissDialog(const std::optional<std::string>& appName, const std::optional<std::string>& button,
                       bool quiet) override;
    void clickButtonInDialog(const std::optional<std::string>& appName, const std::string& button,
                             bool quiet) override;
    void cleanupScriptWindows() override;
    std::vector<RunningApplication> runningApplications() override;
    bool activate(int32_t processID) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace movlark
