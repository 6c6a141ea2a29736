/*
 * Keeps the process-wide display provider behind one mutex, creating the X11 one when a request
 * finds none held.
 */
#include "Platform/DisplayProvider.hpp"

#include "Platform/X11DisplayProvider.hpp"

#include <mutex>

namespace movlark {

namespace {
std::mutex gMutex;
std::shared_ptr<DisplayProvider> gProvider;
} // namespace

std::shared_ptr<DisplayProvider> DisplayProvider::current() {
    std::lock_guard lock(gMutex);
    if (!gProvider) gProvider = std::make_shared<X11DisplayProvider>();
    return gProvider;
}

std::shared_ptr<DisplayProvider> DisplayProvider::setCurrent(std::shared_ptr<DisplayProvider> provider) {
    std::lock_guard lock(gMutex);
    // The swap leaves the replaced provider in the parameter, null when none was held.
    std::swap(gProvider, provider);
    return provider;
}

} // namespace movlark
