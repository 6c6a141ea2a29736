#pragma once

#include "Library/HoverFrames.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace movlark::HoverFrameDecoder {

// What one hovered animation may hold: past this, only every n-th frame is kept (the smallest n
// that fits), each kept frame staying on screen for its own delay and the dropped ones' after it.
inline constexpr std::uint64_t kAnimationBudgetBytes = std::uint64_t{8} << 20;

// Only these play on hover ("gif", "webp", "png", by the lower-cased extension); movies and
// anything else keep their still.
bool isAnimatable(const std::filesystem::path& file);

// Decodes `file` frame by frame, scaling each frame at once to fit a square of `maxSide` pixels
// (never enlarged), so no more than one full-size frame is held at a time. Null when the file
// cannot be read or decoded, gives fewer than two frames, or `stop` is requested (checked before
// every frame). Delays follow the decoder's rule (every delay positive). Any thread.
std::shared_ptr<const HoverFrames> decode(const std::filesystem::path& file, int maxSide,
                                          std::stop_token stop,
                                          std::uint64_t budgetBytes = kAnimationBudgetBytes);

} // namespace movlark::HoverFrameDecoder
