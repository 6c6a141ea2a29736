#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FitMode.hpp"
#include "Processing/SizeSpec.hpp"
#include "Types/Image.hpp"

#include <functional>
#include <optional>

namespace movlark {

// The optional per-frame step that shrinks a Simulator recording while it is decoded.
struct SimulatorDownscale {
    // Called on the decoding thread; captures only immutable values, so one function may serve
    // several decodes at once.
    using Function = std::function<Image(const Image&)>;

    // The width both callers (the MCP tool and the script engine) cap recordings at by default.
    static constexpr int defaultMaxWidth = 800;

    // First rule that applies:
    // - a size: every image fitted to exactly that size with `fit`, padded with `padColor` (opaque
    //   black when absent); `maxWidth` and `fullResolution` are then ignored;
    // - `maxWidth` below 1, or `fullResolution`: none (native resolution);
    // - otherwise every image at most `maxWidth` pixels wide, aspect ratio kept.
    static std::optional<Function> make(const std::optional<SizeSpec>& size, FitMode fit,
                                        const std::optional<Color>& padColor, int maxWidth,
                                        bool fullResolution);
};

} // namespace movlark
