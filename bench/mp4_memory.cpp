// MP4 from frames already in memory, side by side with ffmpeg encoding the same pixels with the
// same settings. Ours: VideoEncoder::encode over the frames held as BGRA images (what the script
// engine and the render tools hand it). The peer: `ffmpeg -f rawvideo -pix_fmt bgra … -c:v libx264
// -b:v W×H×4×fps -profile:v high -pix_fmt yuv420p` with BT.601 limited-range tags, reading the
// same pixels from a raw file that is in the page cache: both start from decoded pixels, so the
// rows time the conversion, the feeding of x264 and the muxing around the same x264 work.
//
//   mp4_memory FRAMES_DIR [ROUNDS]     (numbered PNG frames, e.g. from bench/make_frames.sh)
//
// Each of our encodes runs in a fresh process that first loads the pixels (untimed) and then times
// the encode alone; the peer is timed as a whole process. Rounds alternate ours and the peer; the
// medians of wall and CPU time and the wall-time ratio are printed, with the bytes of
// both files (the peer writes 300 frames, ours 301: the closing frame that gives the last one its
// length). Run through bench/mp4_memory.sh, which builds the release preset, makes the frames and
// pins both sides to the same cores.
#include "QuietProcess.hpp"
#include "ScratchFolder.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/ImageCodec.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFPS = 30;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds (user and system) of this process, or of its finished children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `mp4_memory --encode-once RAW WIDTH HEIGHT OUT.mp4 RESULT`: the frames of a raw BGRA file into
// memory (untimed), then one encode, timed; "seconds cpu-seconds" written to RESULT. Each of our
// rounds runs this in a fresh process, so that, like the peer's, the encoder starts with no
// memory of its own to reuse.
int encodeOnce(char** argv) {
    const fs::path raw = argv[2], out = argv[5], result = argv[6];
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<movlark::ProcessedFrame> frames;
    std::ifstream in(raw, std::ios::binary);
    for (;;) {
        std::vector<uint8_t> pixels(frameBytes);
        if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(frameBytes))) break;
        frames.push_back({movlark::Image::adopt(width, height, std::move(pixels)), 1.0 / kFPS, std::nullopt});
    }
    const double cpu = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    if (frames.empty() || !movlark::VideoEncoder::encode(frames, kFPS, {}, out)) return 1;
    std::ofstream(result) << seconds(start) << " " << cpuSeconds(RUSAGE_SELF) - cpu << "\n";
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--encode-once") return encodeOnce(argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mp4_memory FRAMES_DIR [ROUNDS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
        std::fprintf(stderr, "mp4_memory: no PNG frames in %s\n", folder.c_str());
        return 1;
    }

    movlark::bench::ScratchFolder scratch("movlark-bench-mp4-memory");
    const fs::path raw = scratch.path() / "frames.bgra";
    std::vector<movlark::ProcessedFrame> frames;
    {
        std::ofstream out(raw, std::ios::binary);
        for (const fs::path& path : paths) {
            movlark::Image image = movlark::ImageCodec::readImage(path);
            if (!image || (!frames.empty() && (image.width() != frames[0].image.width() ||
                                               image.height() != frames[0].image.height()))) {
                std::fprintf(stderr, "mp4_memory: cannot read %s, or its size is not the first frame's\n",
                             path.c_str());
                return 1;
            }
            for (int y = 0; y < image.height(); ++y)
                out.write(reinterpret_cast<const char*>(image.bytes() + static_cast<std::size_t>(y) * image.bytesPerRow()),
                          image.width() * 4);
            frames.push_back({std::move(image), 1.0 / kFPS, std::nullopt});
        }
    }
    const int width = frames[0].image.width(), height = frames[0].image.height();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const fs::path ours = scratch.path() / "ours.mp4", peer = scratch.path() / "peer.mp4";
    const std::vector<std::string> peerCommand = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size,
        "-framerate", std::to_string(kFPS), "-i", raw.string(), "-c:v", "libx264", "-b:v",
        std::to_string(int64_t{width} * height * 4 * kFPS), "-profile:v", "high", "-pix_fmt", "yuv420p",
        "-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-color_range",
        "tv", peer.string()};

    // One untimed run of the peer: the raw file into the page cache.
    if (movlark::bench::runQuietly(peerCommand) != 0) {
        std::fprintf(stderr, "mp4_memory: ffmpeg failed (is the ffmpeg package installed?)\n");
        return 1;
    }

    std::vector<double> oursTimes, peerTimes, oursCPU, peerCPU;
    const fs::path result = scratch.path() / "result.txt";
    const std::vector<std::string> oursCommand = {
        fs::canonical("/proc/self/exe").string(), "--encode-once", raw.string(), std::to_string(width),
        std::to_string(height), ours.string(), result.string()};
    for (int round = 0; round < rounds; ++round) {
        if (movlark::bench::runQuietly(oursCommand) != 0) {
            std::fprintf(stderr, "mp4_memory: our encode failed\n");
            return 1;
        }
        double wall = 0, cpuUsed = 0;
        std::ifstream(result) >> wall >> cpuUsed;
        oursTimes.push_back(wall);
        oursCPU.push_back(cpuUsed);
        double cpu = cpuSeconds(RUSAGE_CHILDREN);
        auto start = std::chrono::steady_clock::now();
        movlark::bench::runQuietly(peerCommand);
        peerTimes.push_back(seconds(start));
        peerCPU.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
        std::printf("round %d: ours %.3f s (CPU %.2f s), ffmpeg %.3f s (CPU %.2f s)\n", round + 1,
                    oursTimes.back(), oursCPU.back(), peerTimes.back(), peerCPU.back());
    }
    const double a = median(oursTimes), b = median(peerTimes);
    std::printf("%s, %zu frames: ours %.3f s, ffmpeg %.3f s, ratio %.2f (CPU %.2f s / %.2f s); bytes ours %ju, "
                "ffmpeg %ju\n",
                size.c_str(), frames.size(), a, b, a / b, median(oursCPU), median(peerCPU),
                static_cast<uintmax_t>(fs::file_size(ours)), static_cast<uintmax_t>(fs::file_size(peer)));
    return 0;
}
