#pragma once

#include "Processing/FrameTransform.hpp"

#include <memory>
#include <string>

namespace movlark::dev {

// The `fx` pipeline steps of the demo effects (title bars, background, spotlight, element
// highlight and zoom, browser bar). Screen points are frame pixels here (the captured window is
// the whole frame at scale 1), times are seconds from the first frame.
//
// The transform for `step` ("NAME" or "NAME:ARG:…"); none when NAME is not one of these steps.
// Throws UsageError for a known name with bad arguments.
std::shared_ptr<const FrameTransform> makeDemoEffectStep(const std::string& step, int width, int height);

// The steps' forms, for the usage line.
extern const char* const kDemoEffectStepsUsage;

} // namespace movlark::dev
