#include "Capture/SimulatorDownscale.hpp"

#include "Processing/ResolutionScaler.hpp"
#include "Processing/SizeFitter.hpp"

#include <algorithm>
#include <limits>

namespace movlark {

namespace {

// A size side as SizeFitter takes it; sides beyond int are clamped (the fitter then cannot make
// a canvas that big and passes the image on unchanged).
int side(int64_t value) {
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::optional<SimulatorDownscale::Function> SimulatorDownscale::make(const std::optional<SizeSpec>& size,
                                                                     FitMode fit,
                                                                     const std::optional<Color>& padColor,
                                                                     int maxWidth, bool fullResolution) {
    if (size) {
        const SizeFitter fitter(side(size->width), side(size->height), fit,
                                padColor.value_or(Color{0, 0, 0, 1}));
        return Function([fitter](const Image& image) { return fitter.fit(image); });
    }
    if (maxWidth < 1 || fullResolution) return std::nullopt;
    const ResolutionScaler scaler(maxWidth);
    return Function([scaler](const Image& image) { return scaler.scale(image); });
}

} // namespace movlark
