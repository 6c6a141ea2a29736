/*
 * Resizes or copies a video, or reads its nominal frame rate, through VideoRemuxer. The first
 * positional word picks the operation and the others are read by position, so their order matters.
 * Resize and copy print the output path only after the remuxer returns, so a printed path means
 * the call finished. Decoder and encoder errors become a message on standard error and status 1,
 * while usage errors are left to the caller.
 */
#include "Command.hpp"

#include "Decoding/VideoDecoderError.hpp"
#include "Decoding/VideoRemuxer.hpp"
#include "Encoding/VideoEncoderError.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// "#RRGGBB" or "RRGGBB" to an opaque colour.
Color parsePad(const std::string& text) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The length test turns away short forms such as "fff", which parse well as hex. The end test
    // turns away "12345g", which has six characters but stops parsing at the "g".
    if (digits.size() != 6 || error != std::errc() || end != digits.data() + digits.size())
        throw UsageError("--pad takes #RRGGBB, not '" + text + "'");
    // "#ff8000" gives red 255/255 = 1.0, green 128/255 = about 0.502 and blue 0.
    return Color{((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0, 1.0};
}

// remux resize IN OUT WxH MODE [--pad #RRGGBB] | remux copy IN OUT | remux fps IN
int runRemux(const Args& args) {
    const std::string operation = args.positionalAt(0, "operation (resize, copy or fps)");
    try {
        if (operation == "resize") {
            const std::string in = args.positionalAt(1, "IN"), out = args.positionalAt(2, "OUT");
            const std::string sizeText = args.positionalAt(3, "WxH");
            const std::string modeText = args.positionalAt(4, "contain|cover|stretch");
            int width = 0, height = 0;
            // Both numbers must convert, so "640x" yields one and is refused, as is a zero or
            // negative side.
            if (std::sscanf(sizeText.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
                throw UsageError("size takes WxH, not '" + sizeText + "'");
            const auto mode = fitModeFromRawValue(modeText);
            if (!mode) throw UsageError("mode takes contain, cover or stretch, not '" + modeText + "'");
            // Read for every mode, so a malformed --pad is refused before resizing starts even if
            // the mode is stretch.
            const Color pad = parsePad(args.optionOr("pad", "#000000"));
            VideoRemuxer::resize(in, out, SizeSpec{width, height}, *mode, pad);
            std::cout << out << "\n";
        } else if (operation == "copy") {
            const std::string in = args.positionalAt(1, "IN"), out = args.positionalAt(2, "OUT");
            VideoRemuxer::copy(in, out);
            std::cout << out << "\n";
        } else if (operation == "fps") {
            std::cout << VideoRemuxer::nominalFrameRate(args.positionalAt(1, "IN")) << "\n";
        } else {
            throw UsageError("remux takes resize, copy or fps, not '" + operation + "'");
        }
        return 0;
    } catch (const VideoDecoderError& error) {
        std::cerr << error.description() << "\n";
        return 1;
    } catch (const VideoEncoderError& error) {
        std::cerr << error.description() << "\n";
        return 1;
    }
}

const Registration
    registration({"remux",
                  "remux resize IN OUT WxH contain|cover|stretch [--pad #RRGGBB] | remux copy IN OUT "
                  "| remux fps IN",
                  {},
                  runRemux});

} // namespace
} // namespace movlark::dev
