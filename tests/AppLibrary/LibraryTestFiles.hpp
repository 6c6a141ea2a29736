#pragma once

#include "support/GIFFixtureWriter.hpp"
#include "support/TestFiles.hpp"

#include <filesystem>
#include <string>

namespace movlark::test {

// A GIF of `frames` solid frames of width × height, each shown for `delayCentiseconds`.
inline std::filesystem::path writeLibraryGIF(const std::filesystem::path& file, int frames = 10, int width = 64,
                                             int height = 48, int delayCentiseconds = 10) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{0, 0, 0}, {255, 0, 0}};
    for (int i = 0; i < frames; ++i) {
        GIFFixtureImage image = solidGIFImage(0, 0, width, height, static_cast<uint8_t>(i % 2));
        image.delayCentiseconds = delayCentiseconds;
        gif.images.push_back(image);
    }
    writeFileBytes(file, gif.bytes());
    return file;
}

inline std::filesystem::path writeTextFile(const std::filesystem::path& file, const std::string& text) {
    writeFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    return file;
}

} // namespace movlark::test
