#include "Command.hpp"

#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/ImageCodec.hpp"
#include "Recording/ScreenRecorder.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// The folder's PNG files in frame order. Numbered names sort by length first, so "frame-10.png"
// follows "frame-9.png" whether or not the numbers are padded.
std::vector<fs::path> framePaths(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw UsageError("--frames takes a folder, not '" + folder.string() + "'");
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".png" && entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.filename().string(), y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    if (paths.empty()) throw std::runtime_error("no PNG frames in " + folder.string());
    return paths;
}

// Checks one frame of the folder as read: every frame must have the first one's size.
void checkFrame(const Image& image, const fs::path& path, std::optional<std::pair<int, int>>& size) {
    if (!image) throw std::runtime_error("could not read " + path.string());
    if (!size) size = std::pair{image.width(), image.height()};
    if (image.width() != size->first || image.height() != size->second)
        throw std::runtime_error(path.filename().string() + " is " + std::to_string(image.width()) + "x" +
                                 std::to_string(image.height()) + ", not the first frame's " +
                                 std::to_string(size->first) + "x" + std::to_string(size->second));
}

// paths[begin, end), read on the shared pool and checked in order. Read one file at a time, the
// folder took more than half of an in-memory run: the time of the PNG reader, not of the encoder
// being measured.
std::vector<Image> readFrames(const std::vector<fs::path>& paths, std::size_t begin, std::size_t end,
                              std::optional<std::pair<int, int>>& size) {
    std::vector<Image> images(end - begin);
    FixedWorkerPool::shared().concurrentPerform(
        images.size(), [&](std::size_t i) { images[i] = ImageCodec::readImage(paths[begin + i]); });
    for (std::size_t i = 0; i < images.size(); ++i)
        checkFrame(images[i], paths[begin + i], size);
    return images;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A folder of numbered PNG frames through the system's own encoding paths, for side-by-side
// measurements (bench/compare.sh). --through-store takes the recording's path: each frame
// becomes the recorder's JPEG blob in a real frame file, and the store is encoded by the
// compressed path. Without it the frames are encoded from memory, with a palette strategy when
// one is given. Prints one line: frames, output bytes, and the seconds spent reading (and, on
// the recording path, storing) the frames and encoding them.
int runEncode(const Args& args) {
    const auto paths = framePaths(args.required("frames"));
    const long long fpsValue = args.integer("fps");
    if (fpsValue < 1 || fpsValue > 120)
        throw UsageError("--fps takes a whole number from 1 to 120, not '" + args.required("fps") + "'");
    const int fps = static_cast<int>(fpsValue);
    const std::string formatName = args.required("format");
    const auto format = outputFormatFromRawValue(formatName);
    if (!format) throw UsageError("--format takes gif, webp, apng or mp4, not '" + formatName + "'");
    std::optional<PaletteStrategy> palette;
    if (auto name = args.option("palette")) {
        palette = paletteStrategyFromRawValue(*name);
        if (!palette) throw UsageError("--palette takes auto, global or per-frame, not '" + *name + "'");
    }
    const bool throughStore = args.flag("through-store");
    const bool diff = args.flag("diff");
    if (palette && (throughStore || *format == OutputFormat::mp4))
        throw UsageError(
            "--palette applies to GIF, WebP and APNG frames from memory, not to --through-store or mp4");
    const fs::path out = args.required("out");

    std::optional<std::pair<int, int>> size;
    const auto started = std::chrono::steady_clock::now();
    double prepared = 0;
    bool written = false;
    if (throughStore) {
        DiskFrameWriter writer;
        try {
            // A few frames per thread at a time, read and compressed together: the store gets
            // the blobs in order, and memory stays that of one batch however many frames there are.
            const std::size_t batch = DecodeAheadWindow::defaultDepth();
            for (std::size_t begin = 0; begin < paths.size(); begin += batch) {
                const std::size_t end = std::min(paths.size(), begin + batch);
                const std::vector<Image> images = readFrames(paths, begin, end, size);
                std::vector<std::optional<std::vector<uint8_t>>> blobs(images.size());
                FixedWorkerPool::shared().concurrentPerform(images.size(), [&](std::size_t i) {
                    blobs[i] = ScreenRecorder::compress(images[i], ScreenRecorder::kJPEGQuality);
                });
                for (std::size_t i = 0; i < blobs.size(); ++i) {
                    if (!blobs[i])
                        throw std::runtime_error("could not compress " + paths[begin + i].string());
                    writer.append(*blobs[i]);
                }
            }
        } catch (...) {
            writer.discard();
            throw;
        }
        const auto store = writer.finalize();
        prepared = secondsSince(started);
        written = *format == OutputFormat::mp4
                      ? VideoEncoder::encodeCompressed(*store, fps, false, out)
                      : GIFEncoder::encodeCompressed(*store, fps, 0, diff, false, *format, out);
    } else {
        std::vector<ProcessedFrame> frames;
        frames.reserve(paths.size());
        for (Image& image : readFrames(paths, 0, paths.size(), size))
            frames.push_back({std::move(image), 1.0 / fps, std::nullopt});
        prepared = secondsSince(started);
        if (*format == OutputFormat::mp4)
            written = VideoEncoder::encode(frames, fps, {}, out);
        else if (palette)
            written = GIFEncoder::encodeToFile(frames, 0, *palette, diff, *format, out);
        else
            written = GIFEncoder::encodeToFile(frames, 0, diff, *format, out);
    }
    const double total = secondsSince(started);
    if (!written) {
        std::cerr << "movlark-dev encode: nothing was written\n";
        return 1;
    }
    std::printf("frames=%zu bytes=%llu prepare_seconds=%.3f encode_seconds=%.3f\n", paths.size(),
                static_cast<unsigned long long>(fs::file_size(out)), prepared, total - prepared);
    return 0;
}

const Registration registration({"encode",
                                 "encode --frames DIR --fps N --format gif|webp|apng|mp4 [--through-store] "
                                 "[--palette auto|global|per-frame] [--diff] --out FILE",
                                 {"through-store", "diff"},
                                 runEncode});

} // namespace
} // namespace movlark::dev
