// `movlark-dev still (--region X,Y,W,H | --window ID) --format png|jpeg [--quality Q] --out FILE`:
// one screenshot written as PNG or JPEG; prints {"path":…,"width":…,"height":…}.
#include "CaptureCommandSupport.hpp"

#include "Capture/StillCapture.hpp"

#include <filesystem>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Quotes text for the JSON line by putting a backslash before each quote and backslash, so a"b
// becomes "a\"b". Other bytes are copied unchanged, which keeps UTF-8 paths intact.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

int runStill(const Args& args) {
    auto format = stillFormatFromRawValue(args.required("format"));
    if (!format) throw UsageError("--format is png or jpeg, not '" + args.required("format") + "'");
    double quality = args.numberOr("quality", 0.9);
    std::filesystem::path out = args.required("out");
    auto region = args.option("region");
    auto windowText = args.option("window");
    // The two are equal when both or neither were given, so this one test refuses both cases.
    // After it, a missing region means windowText has a value.
    if (region.has_value() == windowText.has_value()) throw UsageError("give either --region or --window");
    Image image;
    if (region) {
        image = StillCapture::captureRegion(parseRect(*region, "--region"));
    } else {
        auto window = CaptureWindow::find(parseWindowID(*windowText));
        // An unknown window ends the command before the output file is written.
        if (!window) {
            std::cerr << "movlark-dev still: no window " << *windowText << " on the display\n";
            return 1;
        }
        image = StillCapture::captureWindow(*window);
    }
    StillCapture::write(image, out, *format, quality);
    // Printed only after the write has returned. The path is made absolute so a reader in another
    // directory can use it, and the sizes are those of the captured image, not the numbers asked
    // for.
    std::cout << "{\"path\":" << jsonString(std::filesystem::absolute(out).string())
              << ",\"width\":" << image.width() << ",\"height\":" << image.height() << "}" << std::endl;
    return 0;
}

Registration
    registration({"still",
                  "still (--region X,Y,W,H | --window ID) --format png|jpeg [--quality Q] --out FILE",
                  {},
                  runStill});

} // namespace
} // namespace movlark::dev
