/*
 * Keeps the knob as a fraction from 0 to 1 and converts it to and from frame indexes through
 * lastIndex(). Pointer moves, player updates and accessibility steps all write the same position_,
 * but a drag shuts out the player's updates. The text helpers at the end share no state with the
 * model.
 */
#include "Viewer/ScrubBarModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace movlark {

ScrubBarModel::ScrubBarModel(int64_t totalFrames) : totalFrames_(std::max<int64_t>(1, totalFrames)) {}

int64_t ScrubBarModel::pointerAt(double x, double width) {
    double p = width > 0 ? x / width : 0;
    // A bar without width gives 0. A NaN has to be caught before the clamp, which would pass it
    // through.
    position_ = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    return static_cast<int64_t>(static_cast<double>(lastIndex()) * position_);
}

bool ScrubBarModel::showFrame(int64_t index) {
    if (dragging_) return false;
    position_ = static_cast<double>(index) / static_cast<double>(lastIndex());
    return true;
}

int64_t ScrubBarModel::roundedIndex() const {
    return static_cast<int64_t>(std::round(position_ * static_cast<double>(lastIndex())));
}

int64_t ScrubBarModel::increment() {
    // With one frame the cap is 0, so the step stays on frame 0 although lastIndex() is 1.
    int64_t m = std::min(totalFrames_ - 1, roundedIndex() + 1);
    position_ = static_cast<double>(m) / static_cast<double>(lastIndex());
    return m;
}

int64_t ScrubBarModel::decrement() {
    int64_t m = std::max<int64_t>(0, roundedIndex() - 1);
    position_ = static_cast<double>(m) / static_cast<double>(lastIndex());
    return m;
}

int64_t ScrubBarModel::frameNumber() const { return roundedIndex() + 1; }

namespace ViewerText {

std::string formatFileSize(int64_t bytes) {
    char buffer[64];
    if (bytes <= 1023) return std::to_string(bytes) + " B";
    if (bytes < 1048576) {
        // 1536 bytes give 1536 / 1024 = "1.5 KB".
        std::snprintf(buffer, sizeof buffer, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return buffer;
}

std::string metadataLine(int64_t w, int64_t h, int64_t frameCount, int64_t fileSize) {
    std::string frames = std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames");
    return std::to_string(w) + " \u00d7 " + std::to_string(h) + " \u2022 " + frames + " \u2022 " +
           formatFileSize(fileSize);
}

} // namespace ViewerText

} // namespace movlark
