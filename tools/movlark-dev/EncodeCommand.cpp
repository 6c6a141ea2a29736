#include "Command.hpp"

#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/ImageCodec.hpp"
#include "Recording/ScreenRecorder.hpp"
#include "Types/FrameList.hpp"
#include "Types/Image.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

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

// A PNG's width and height from its IHDR, which the format puts first, without decoding it.
std::optional<std::pair<int, int>> pngSize(const fs::path& path) {
    std::array<unsigned char, 24> head{};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
    static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!std::equal(kSignature.begin(), kSignature.end(), head.begin()) || head[12] != 'I' || head[13] != 'H' ||
        head[14] != 'D' || head[15] != 'R')
        return std::nullopt;
    auto big = [&](std::size_t at) {
        return (static_cast<uint32_t>(head[at]) << 24) | (static_cast<uint32_t>(head[at + 1]) << 16) |
               (static_cast<uint32_t>(head[at + 2]) << 8) | head[at + 3];
    };
    if (big(16) == 0 || big(20) == 0 || big(16) > 1u << 30 || big(20) > 1u << 30) return std::nullopt;
    return std::pair{static_cast<int>(big(16)), static_cast<int>(big(20))};
}

// The folder as a list whose frames are read when the encoder asks for them, as a render reads
// a recording: the encoders read a few frames ahead on the pool and hold no more, so memory does
// not grow with the number of frames. Sizes are checked from the files' headers first, so a
// frame of another size fails before any work, as it did when every frame was read up front. A
// file that turns out not to decode fails the encode; `failure` then says which.
FrameList streamedFrames(const std::vector<fs::path>& paths, int fps, std::optional<std::pair<int, int>>& size,
                         const std::shared_ptr<std::optional<std::string>>& failure) {
    for (const fs::path& path : paths) {
        const auto header = pngSize(path);
        if (!header) throw std::runtime_error("could not read " + path.string());
        if (!size) size = header;
        if (*header != *size)
            throw std::runtime_error(path.filename().string() + " is " + std::to_string(header->first) + "x" +
                                     std::to_string(header->second) + ", not the first frame's " +
                                     std::to_string(size->first) + "x" + std::to_string(size->second));
    }
    auto lock = std::make_shared<std::mutex>();
    auto read = [paths, expected = *size, failure, lock](std::size_t index) {
        Image image = ImageCodec::readImage(paths[index]);
        if (image && image.width() == expected.first && image.height() == expected.second) return image;
        std::string message = "could not read " + paths[index].string();
        const std::lock_guard guard(*lock);
        if (!*failure) *failure = message;
        throw std::runtime_error(message);
    };
    return FrameList::readOnDemand(read, std::vector<double>(paths.size(), 1.0 / fps),
                                   std::vector<std::optional<double>>(paths.size()));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the process (every thread) has used so far: CPU seconds, minor page faults and context
// switches. The difference across the encode tells two runs apart by the encode alone, without
// the preparation's work, which on a busy machine varies as much as what is being compared.
struct Usage {
    double cpuSeconds = 0;
    long faults = 0, switches = 0;
};

Usage usageSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt, usage.ru_nvcsw + usage.ru_nivcsw};
}

// A folder of numbered PNG frames through the system's own encoding paths, for side-by-side
// measurements (bench/compare.sh). --through-store takes the recording's path: each frame
// becomes the recorder's JPEG blob in a real frame file, and the store is encoded by the
// compressed path. Without it the frames go the way a render goes (SequenceEncoder), read from
// the folder as the encoder asks for them, with a palette strategy when one is given. Prints one line: frames, output bytes, and the seconds spent reading (and, on
// the recording path, storing) the frames and encoding them; and one line on standard error with
// the encode's CPU seconds, page faults and context switches.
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
    Usage before;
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
        before = usageSoFar();
        written = *format == OutputFormat::mp4
                      ? VideoEncoder::encodeCompressed(*store, fps, false, out)
                      : GIFEncoder::encodeCompressed(*store, fps, 0, diff, false, *format, out);
    } else {
        auto failure = std::make_shared<std::optional<std::string>>();
        const FrameList frames = streamedFrames(paths, fps, size, failure);
        prepared = secondsSince(started);
        before = usageSoFar();
        try {
            // The render's path: palettes chosen from frames read one at a time, each frame
            // quantized as it is read, every format streamed into its writer.
            SequenceEncoder::encode(frames, *format, out, 0, palette.value_or(PaletteStrategy::perFrame), diff, fps);
            written = true;
        } catch (const SequenceEncoder::EncodingFailure&) {
            if (*failure) throw std::runtime_error(**failure);
            written = false; // the encoder's error is in the log, as before
        } catch (const std::exception&) {
            if (*failure) throw std::runtime_error(**failure);
            throw;
        }
    }

    const double total = secondsSince(started);
    const Usage after = usageSoFar();
    if (!written) {
        std::cerr << "movlark-dev encode: nothing was written\n";
        return 1;
    }
    std::printf("frames=%zu bytes=%llu prepare_seconds=%.3f encode_seconds=%.3f\n", paths.size(),
                static_cast<unsigned long long>(fs::file_size(out)), prepared, total - prepared);
    // On standard error, so the result line keeps the form the scripts that read it rely on.
    std::fprintf(stderr, "encode_cpu_seconds=%.3f encode_faults=%ld encode_switches=%ld\n",
                 after.cpuSeconds - before.cpuSeconds, after.faults - before.faults, after.switches - before.switches);
    return 0;
}

const Registration registration({"encode",
                                 "encode --frames DIR --fps N --format gif|webp|apng|mp4 [--through-store] "
                                 "[--palette auto|global|per-frame] [--diff] --out FILE",
                                 {"through-store", "diff"},
                                 runEncode});

} // namespace
} // namespace movlark::dev
