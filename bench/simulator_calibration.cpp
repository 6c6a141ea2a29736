// Simulator calibration of a 1290x2796 device screenshot shown at zoom 0.3333 inside a
// 500x1000-point window: the whole coarse-and-fine search that runs before the first tap of a
// Simulator recording (target: well under a second), at one and two window pixels per point.
#include "Capture/SimulatorCalibrator.hpp"
#include "TestDoubles/FakeSimulatorScreen.hpp"

#include <benchmark/benchmark.h>

namespace {

void calibrate(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const movlark::Image shot = movlark::FakeSimulatorScreen::devicePicture(1290, 2796, 0);
    const movlark::Image window = movlark::FakeSimulatorScreen::windowPicture(
        shot, static_cast<int>(500 * scale), static_cast<int>(1000 * scale),
        {35 * scale, 50 * scale, 1290 * 0.3333 * scale, 2796 * 0.3333 * scale});
    for (auto _ : state) {
        auto found = movlark::SimulatorCalibrator::calibrate(window, scale, shot, 0.75);
        if (!found) state.SkipWithError("no calibration");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(calibrate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
