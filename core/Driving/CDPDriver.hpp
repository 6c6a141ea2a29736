#pragma once

#include "Driving/CDPCalibration.hpp"
#include "Driving/CDPConnection.hpp"
#include "Driving/CDPGeometry.hpp"
#include "Driving/ChromeLauncher.hpp"
#include "Driving/DemoDriver.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace movlark {

// The demo driver for one browser page over the DevTools protocol: elements are found by small
// scripts in the page, clicked with DevTools mouse events at their centre, filled by script and
// waited for by polling. Rectangles are in screen points once calibrate() has related the page
// to its window, in page CSS pixels before.
class CDPDriver : public DemoDriver {
public:
    static constexpr double pollInterval = 0.1;

    // Opens the session's page socket and enables the Page and Runtime domains; takes over the
    // session, so its browser ends with the driver (or at once, when connecting fails).
    static std::unique_ptr<CDPDriver> connect(ChromeLauncher::Session session);

    // Over a connection that is already started; `session` (possibly empty) is ended at close.
    CDPDriver(std::unique_ptr<CDPConnection> connection, ChromeLauncher::Session session = {});
    ~CDPDriver() override;

    ElementRect resolveTarget(const ElementQuery& query) override;
    ElementRect click(const ElementQuery& query) override;
    ElementRect fill(const ElementQuery& query, const std::string& text) override;
    ElementRect waitFor(const ElementQuery& query, double timeoutSeconds) override;
    Rect contentRegion() override;
    void navigate(const std::string& url) override;
    void setViewport(int width, int height) override;
    // May run on another thread beside the driver's other calls (a script's zoom reset goes on
    // in the background): the connection is thread-safe and nothing else is touched.
    void setRealZoom(const ElementQuery& query, double scale) override;
    std::vector<DiscoveredElement> listElements(int limit) override;
    void calibrate(const Rect& windowFrame) override;

    virtual std::optional<CDPCalibration> calibration() const;
    // Stops the reader, closes the socket (going away), ends the browser's process group
    // (SIGTERM, 2 s, SIGKILL), reaps it and removes its profile. Idempotent; never throws.
    virtual void close();

    pid_t chromePID() const { return chromePID_; }

    // Waits until the page the browser was started on (`url`) has loaded (its document complete,
    // no longer the empty document a new tab holds first) and has drawn a frame, so that the
    // first element statement finds what the page holds. At most `timeoutSeconds` for the load;
    // false when it did not finish by then. A cancellation gets through; a driver without a
    // connection (a stand-in) has nothing to wait for.
    bool awaitPageLoaded(const std::string& url, double timeoutSeconds);

    // The page scripts, exposed for tests. Every text put into a script is a JavaScript string
    // literal written as JSON (line separators escaped too).
    static std::string scriptString(std::string_view text);
    static std::string selectorText(const ElementQuery& query); // throws unsupported for role
    static std::string resolveScript(const std::string& selector);
    static std::string fillScript(const std::string& selector, const std::string& text);
    static std::string zoomScript(const ElementQuery& query, double scale);
    static std::string listScript(int limit);

private:
    // Runs a script whose value must be an object; anything else is notFound "element not found".
    JSONValue::Object evaluate(const std::string& script,
                               double timeoutSeconds = CDPConnection::defaultTimeoutSeconds);
    CDPGeometry::Resolved resolveGeometry(const ElementQuery& query,
                                          double timeoutSeconds = CDPConnection::defaultTimeoutSeconds);

    std::unique_ptr<CDPConnection> connection_;
    ChromeLauncher::Session session_;
    pid_t chromePID_ = -1;
    mutable std::mutex calibrationMutex_;
    std::optional<CDPCalibration> calibration_;
    std::mutex closeMutex_;
};

} // namespace movlark
