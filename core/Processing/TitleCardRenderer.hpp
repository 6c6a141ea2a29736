#pragma once

#include "Platform/Canvas.hpp"
#include "Types/ProcessedFrame.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Intro and outro cards of a demo: one still picture (a bold title, optionally a smaller
// subtitle below it, centred on a plain background) held for the card's length.
struct TitleCardRenderer {
    // Points between the bottom of the title line and the top of the subtitle line's box.
    static constexpr double kSubtitleGap = 20;

    // duration × fps frames (truncated, at least 1), every one showing the same image with delay
    // 1/fps and no source time. `fontSize` is the title's size in pixels; the subtitle is half of it.
    // No frames when the picture cannot be drawn (a size that is not positive or too large), when
    // fps is below 1, or when duration × fps is not a finite number of frames.
    static std::vector<ProcessedFrame> renderFrames(const std::string& title,
                                                    const std::optional<std::string>& subtitle,
                                                    double duration, int fps, int width, int height,
                                                    const Color& bgColor, const Color& fgColor,
                                                    const Color& subtitleColor, double fontSize);

    // Six hexadecimal digits, after trimming white space and one leading "#", to an opaque colour:
    // the leading hexadecimal digits are read ("12zz34" reads 0x12); opaque black for a text of any
    // other length or with no leading digit.
    static Color parseHexColor(std::string_view text);
};

} // namespace movlark
