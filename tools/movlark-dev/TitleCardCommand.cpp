// `movlark-dev titlecard`: renders a demo title card, writes its picture as a PNG and prints how
// many frames it lasts.
#include "Command.hpp"

#include "Platform/ImageCodec.hpp"
#include "Processing/TitleCardRenderer.hpp"

#include <cstdio>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Every option except --title and --out has a default. The PNG holds just the first frame; the
// length of the card shows in the printed frame count.
int runTitleCard(const Args& args) {
    const std::string title = args.required("title");
    const std::optional<std::string> subtitle = args.option("subtitle");
    const double duration = args.numberOr("duration", 2.5);
    const long long fps = args.integerOr("fps", 30);
    // Bounding the value here also keeps the later cast to int lossless.
    if (fps < 1 || fps > 1000) throw UsageError("--fps takes a whole number from 1 to 1000");
    // The default applies only when --size is absent; a malformed one still throws from args.size.
    const auto [width, height] = args.option("size") ? args.size("size") : std::pair{1280, 720};
    const Color bg = TitleCardRenderer::parseHexColor(args.optionOr("bg", "#1a1a2e"));
    const Color fg = TitleCardRenderer::parseHexColor(args.optionOr("fg", "#ffffff"));
    const Color subtitleColor = TitleCardRenderer::parseHexColor(args.optionOr("subtitle-color", "#aaaaaa"));
    const double fontSize = args.numberOr("font-size", 48);
    const std::string out = args.required("out");

    const std::vector<ProcessedFrame> frames = TitleCardRenderer::renderFrames(
        title, subtitle, duration, static_cast<int>(fps), width, height, bg, fg, subtitleColor, fontSize);
    // Must stay ahead of the calls to frames.front() below, which are undefined on an empty
    // vector.
    if (frames.empty()) throw std::runtime_error("the card could not be drawn (no frames)");
    if (!ImageCodec::writePNG(frames.front().image, out))
        throw std::runtime_error("could not write '" + out + "'");
    char line[128];
    // The size is read back from the drawn image, not from the arguments, so the line describes
    // what was written.
    std::snprintf(line, sizeof line, "frames=%zu delay=%.6f size=%dx%d", frames.size(), frames.front().delay,
                  frames.front().image.width(), frames.front().image.height());
    std::cout << line << "\n";
    return 0;
}

// The empty list means that no option is a bare flag, so each --name without an equals sign takes
// the next word as its value.
const Registration registration(
    {"titlecard",
     "titlecard --title TEXT [--subtitle TEXT] [--duration SECONDS] [--fps N] [--size WxH] [--bg RRGGBB] "
     "[--fg RRGGBB] [--subtitle-color RRGGBB] [--font-size PX] --out FILE.png",
     {},
     runTitleCard});

} // namespace
} // namespace movlark::dev
