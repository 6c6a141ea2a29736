/*
 * Defaults for drivers without a browser: requests to change the page throw unsupported, while
 * listing and calibrating quietly do nothing.
 */
#include "Driving/DemoDriver.hpp"

#include "Driving/DemoDriverError.hpp"

namespace movlark {

void DemoDriver::navigate(const std::string&) {
    throw DemoDriverError::unsupported(navigateNeedsChrome);
}

void DemoDriver::setViewport(int, int) {
    throw DemoDriverError::unsupported("viewport sizing requires a Chrome (browser) session");
}

void DemoDriver::setRealZoom(const ElementQuery&, double) {
    throw DemoDriverError::unsupported("page zoom requires a Chrome (browser) session");
}

// Ignores the limit; an empty list is a normal answer, not a failure.
std::vector<DiscoveredElement> DemoDriver::listElements(int) { return {}; }

void DemoDriver::calibrate(const Rect&) {}

} // namespace movlark
