#pragma once

#include <array>
#include <string_view>

namespace movlark {

// The player's five speeds, slowest first; the raw value is the factor applied to elapsed time.
enum class PlaybackSpeed { quarter, half, normal, double_, quadruple };

inline constexpr std::array<PlaybackSpeed, 5> kAllPlaybackSpeeds = {
    PlaybackSpeed::quarter, PlaybackSpeed::half, PlaybackSpeed::normal, PlaybackSpeed::double_,
    PlaybackSpeed::quadruple};

constexpr double speedFactor(PlaybackSpeed speed) {
    switch (speed) {
    case PlaybackSpeed::quarter: return 0.25;
    case PlaybackSpeed::half: return 0.5;
    case PlaybackSpeed::normal: return 1.0;
    case PlaybackSpeed::double_: return 2.0;
    case PlaybackSpeed::quadruple: return 4.0;
    }
    return 1.0;
}

// The text the viewer shows for the speed: "0.25x" … "4x".
constexpr std::string_view speedLabel(PlaybackSpeed speed) {
    switch (speed) {
    case PlaybackSpeed::quarter: return "0.25x";
    case PlaybackSpeed::half: return "0.5x";
    case PlaybackSpeed::normal: return "1x";
    case PlaybackSpeed::double_: return "2x";
    case PlaybackSpeed::quadruple: return "4x";
    }
    return "1x";
}

// The next speed in order, the fastest wrapping round to the slowest.
constexpr PlaybackSpeed nextSpeed(PlaybackSpeed speed) {
    return speed == PlaybackSpeed::quadruple ? PlaybackSpeed::quarter
                                             : static_cast<PlaybackSpeed>(static_cast<int>(speed) + 1);
}

// How the player scales the picture: the whole image fitted into the view, or pixel for pixel.
// The demo scripts' zoom has a type of the same name in the core library; this one lives in a
// namespace of its own so the two never share a symbol in a program that links both.
namespace Viewer {
enum class ZoomMode { fit, actual };
}
using Viewer::ZoomMode;

} // namespace movlark
