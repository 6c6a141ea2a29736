/*
 * Renders a single synthetic frame from a pattern, a size and an index, and saves it as a PNG. Bad
 * arguments end as usage errors before anything is drawn, while a failed render or write ends as a
 * runtime error, which main turns into exit status 1.
 */
#include "Command.hpp"

#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Platform/ImageCodec.hpp"

#include <iostream>
#include <limits>
#include <stdexcept>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Writes one synthetic frame as a PNG and prints its path.
int runSynth(const Args& args) {
    const std::string patternName = args.required("pattern");
    const auto pattern = syntheticPatternFromRawValue(patternName);
    if (!pattern) throw UsageError("--pattern takes solid, gradient or noise, not '" + patternName + "'");
    const auto [width, height] = args.size("size");
    const long long index = args.integer("index");
    // Checked while still a long long, since makeFrame gets it as an int; 2147483647 is the
    // largest index that passes.
    if (index < 0 || index > std::numeric_limits<int>::max())
        throw UsageError("--index takes a whole number from 0, not '" + std::to_string(index) + "'");
    const std::string out = args.required("out");

    Image frame = SyntheticFrameGenerator::makeFrame(*pattern, width, height, static_cast<int>(index));
    if (!frame)
        throw std::runtime_error("could not make a " + std::to_string(width) + "x" + std::to_string(height) +
                                 " frame");
    if (!ImageCodec::writePNG(frame, out)) throw std::runtime_error("could not write '" + out + "'");
    // Reached only after the write succeeded, so a printed path means that writePNG reported
    // success.
    std::cout << out << "\n";
    return 0;
}

const Registration registration(
    {"synth", "synth --pattern solid|gradient|noise --size WxH --index N --out FILE.png", {}, runSynth});

} // namespace
} // namespace movlark::dev
