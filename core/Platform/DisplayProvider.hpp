#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

// One active display as capture sees it.
struct DisplayInfo {
    uint32_t id = 0;
    // Global display points: origin at the top-left of the main display, y downward.
    Rect bounds;
    // The current mode's width in points and in pixels; both 0 when the display has no current
    // mode. Their ratio is the display's backing scale.
    int modeWidth = 0;
    int modePixelWidth = 0;
};

// Where the list of displays comes from. The process has one current provider: the X11 one
// (RandR monitors) unless a test or tool installed another, such as a fixed list with 2.0-scale
// displays. Implementations are called from any thread.
class DisplayProvider {
public:
    virtual ~DisplayProvider() = default;

    // The active displays in the platform's order; empty when they cannot be listed.
    virtual std::vector<DisplayInfo> activeDisplays() = 0;
    // The display whose top-left corner is the origin of the global space; none when there
    // are no displays.
    virtual std::optional<uint32_t> mainDisplayID() = 0;

    static std::shared_ptr<DisplayProvider> current();
    // Installs `provider` for the whole process (null: back to the X11 provider) and returns
    // the one it replaced.
    static std::shared_ptr<DisplayProvider> setCurrent(std::shared_ptr<DisplayProvider> provider);
};

// Installs a provider for the lifetime of the scope and puts the previous one back.
class ScopedDisplayProvider {
public:
    explicit ScopedDisplayProvider(std::shared_ptr<DisplayProvider> provider)
        : previous_(DisplayProvider::setCurrent(std::move(provider))) {}
    ~ScopedDisplayProvider() { DisplayProvider::setCurrent(std::move(previous_)); }
    ScopedDisplayProvider(const ScopedDisplayProvider&) = delete;
    ScopedDisplayProvider& operator=(const ScopedDisplayProvider&) = delete;

private:
    std::shared_ptr<DisplayProvider> previous_;
};

} // namespace movlark
