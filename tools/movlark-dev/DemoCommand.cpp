// `movlark-dev demo --out DIR`: what scripts/run.sh runs until screen capture and the encoders
// exist: a short synthetic animation (gradient frames at 10 fps), written as numbered PNG frames.
#include "Command.hpp"

#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Platform/ImageCodec.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace movlark::dev {
namespace {

int runDemo(const Args& args) {
    std::filesystem::path out = args.required("out");
    int frames = static_cast<int>(args.integerOr("frames", 30));
    std::filesystem::create_directories(out);
    auto generated = SyntheticFrameGenerator::generate(SyntheticFrameGenerator::Pattern::gradient, 640, 360, frames, 10);
    for (std::size_t i = 0; i < generated.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04zu.png", i);
        if (!ImageCodec::writePNG(generated[i].image, out / name)) {
            std::cerr << "movlark-dev demo: cannot write " << (out / name) << "\n";
            return 1;
        }
    }
    std::cout << std::filesystem::absolute(out).string() << "\n";
    return 0;
}

Registration registration({"demo", "demo --out DIR [--frames N]", {}, runDemo});

} // namespace
} // namespace movlark::dev
