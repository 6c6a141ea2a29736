#pragma once

#include "Platform/DisplayProvider.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace movlark {

// A fixed list of displays (the first is the main one): the fake that tests and tools install.
class FixedDisplayProvider : public DisplayProvider {
public:
    explicit FixedDisplayProvider(std::vector<DisplayInfo> displays) : displays_(std::move(displays)) {}
    std::vector<DisplayInfo> activeDisplays() override { return displays_; }
    std::optional<uint32_t> mainDisplayID() override {
        if (displays_.empty()) return std::nullopt;
        return displays_.front().id;
    }

private:
    std::vector<DisplayInfo> displays_;
};

} // namespace movlark
