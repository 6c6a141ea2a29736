#pragma once

#include "Driving/DiscoveredElement.hpp"
#include "Driving/ElementQuery.hpp"
#include "Driving/ElementRect.hpp"
#include "Types/Geometry.hpp"

#include <string>
#include <vector>

namespace movlark {

// Acts on the elements of another application or of a browser page. Every operation blocks the
// calling thread and gives up with CancellationError when the current task (CurrentTask) is
// cancelled; failures are DemoDriverError. One caller at a time.
//
// The browser-only operations have defaults that report them as unsupported, so a driver for
// desktop applications inherits a clear refusal.
class DemoDriver {
public:
    virtual ~DemoDriver() = default;

    // The first matching element.
    virtual ElementRect resolveTarget(const ElementQuery& query) = 0;
    virtual ElementRect click(const ElementQuery& query) = 0;
    virtual ElementRect fill(const ElementQuery& query, const std::string& text) = 0;
    // Polls until the element is present or `timeoutSeconds` have passed (notFound).
    virtual ElementRect waitFor(const ElementQuery& query, double timeoutSeconds) = 0;
    // The content area in screen coordinates; never fails (the zero rectangle when unknown).
    virtual Rect contentRegion() = 0;

    // Only a Chrome session navigates; the others throw DemoDriverError::unsupported with
    // navigateNeedsChrome, which script validation also gives for a navigate it can tell is
    // bound to fail.
    static constexpr const char* navigateNeedsChrome = "navigate requires a Chrome (browser) session";
    virtual void navigate(const std::string& url);
    virtual void setViewport(int width, int height);
    virtual void setRealZoom(const ElementQuery& query, double scale);
    // Empty by default.
    virtual std::vector<DiscoveredElement> listElements(int limit);
    // Relates page coordinates to the recorded window; does nothing by default and never fails.
    virtual void calibrate(const Rect& windowFrame);
};

} // namespace movlark
