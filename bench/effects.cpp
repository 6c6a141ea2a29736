// Per-frame cost of the cursor + clicks + keystroke pipeline on 1280 × 720 frames, with every
// frame carrying all three marks (the worst case). Target: at least 120 frames per second on one
// core, so a 60 fps recording renders at twice real time. Read "items_per_second" as frames/s.
//
// Every mark drawn makes a new full-frame image, so each frame here needs three fresh 3.5 MiB
// buffers. With the allocator's defaults those come from the kernel as untouched pages every
// time (large blocks are mapped and unmapped one by one), and on a virtual machine with costly
// page faults the faults, not the drawing, set the rate. The second benchmark runs the same
// pipeline with the allocator told to keep freed memory for reuse (what a host process can do
// with mallopt), which shows the cost of the effects themselves.
#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/KeystrokeBadge.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <malloc.h>

namespace {

using namespace movlark;

constexpr int kWidth = 1280, kHeight = 720, kFps = 60, kFrames = 120;

Image stripes(int shift) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            p[0] = uint8_t((x + shift) * 3), p[1] = uint8_t(y * 2), p[2] = uint8_t(x ^ y), p[3] = 255;
        }
    return Image::adopt(kWidth, kHeight, std::move(pixels));
}

struct Recording {
    std::vector<TimestampedFrame> frames;
    std::vector<InputEvent> events;
};

Recording makeRecording() {
    Recording recording;
    const Image images[] = {stripes(0), stripes(7), stripes(13)};
    for (int i = 0; i < kFrames; ++i)
        recording.frames.emplace_back(images[i % 3], double(i) / kFps);
    const double seconds = double(kFrames) / kFps;
    // The pointer circles over the frame, clicking every 0.25 s (a ring is always on screen) with
    // a shortcut every 0.5 s (a badge is always on screen).
    for (int i = 0; i <= int(seconds * 100); ++i) {
        const double t = i / 100.0;
        recording.events.push_back(
            {InputEvent::MouseMove{640 + 400 * std::cos(t * 3), 360 + 250 * std::sin(t * 3)}, t});
    }
    for (double t = 0; t < seconds; t += 0.25)
        recording.events.push_back({InputEvent::MouseDown{640 + 400 * std::cos(t * 3),
                                                          360 + 250 * std::sin(t * 3), MouseButton::left},
                                    t});
    for (double t = 0; t < seconds; t += 0.5)
        recording.events.push_back(
            {InputEvent::KeyDown{1, KeystrokeBadge::commandMask | KeystrokeBadge::shiftMask}, t});
    return recording;
}

void BM_CursorClicksKeystrokes(benchmark::State& state) {
    const Recording recording = makeRecording();
    const Rect window{0, 0, kWidth, kHeight};
    FrameProcessor processor;
    processor.transforms = {std::make_shared<CursorSmoother>(window, 1.0),
                            std::make_shared<ClickIndicator>(window, 1.0),
                            std::make_shared<KeystrokeBadge>()};
    // One untimed pass first: font caches, and with recycling the memory the timed passes reuse.
    processor.process(recording.frames, recording.events, kFps);
    for (auto _ : state) {
        auto out = processor.process(recording.frames, recording.events, kFps);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CursorClicksKeystrokes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CursorClicksKeystrokes_RecycledFrameMemory(benchmark::State& state) {
    // Frame buffers from the heap instead of one mapping each, and freed memory kept, not
    // trimmed. Registered after the default run, which it would otherwise change.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    BM_CursorClicksKeystrokes(state);
}
BENCHMARK(BM_CursorClicksKeystrokes_RecycledFrameMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
