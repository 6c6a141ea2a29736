// The interactive recording's hot path, side by side with ffmpeg: 300 frames of 640x360 (static
// stretches and motion) in a disk frame store, encoded to GIF with GIFEncoder::encodeCompressed,
// against ffmpeg making per-frame palettes for the same frames:
//   ffmpeg -framerate 30 -i frame%04d.png
//          -lavfi "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" out.gif
// Each encoder runs in a child process of its own, started through a small launcher, so its peak
// resident memory (ru_maxrss) is its own. Reported per row: frames per second (source frames /
// encode time), peak memory, output size, and PSNR of the decoded GIF (giflib, composited)
// against the source frames. Our memory is measured at 300 and at 3000 frames, which must stay
// within 10 % of each other.
//
// Run: cmake --preset release && cmake --build --preset release --target gif_encode &&
//      build/release/bench/gif_encode
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Platform/ImageCodec.hpp"
#include "ScratchFolder.hpp"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The scene is drawn at 640x360; GIF_BENCH_SIZE=WxH in the environment draws it at a whole multiple
// of that (1280x720: every pixel doubled, as a HiDPI screen shows the same window).
constexpr int kSceneWidth = 640;
constexpr int kSceneHeight = 360;
int gWidth = kSceneWidth;
int gHeight = kSceneHeight;
constexpr int kFrames = 300;
constexpr int kFps = 30;
constexpr double kJPEGQuality = 0.85;

// ---- Source frames ------------------------------------------------------------------------

uint8_t clampByte(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A screen-like picture: a window with a title bar, a sidebar of coloured icons, lines of "text"
// in a content pane that can scroll, a photo-like gradient panel whose hues can turn, and a
// cursor. `scroll`, `hueTurn` and the cursor position are what moves.
std::vector<uint8_t> drawScene(int scroll, double hueTurn, int cursorX, int cursorY) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(kSceneWidth) * kSceneHeight * 3);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * kSceneWidth + x) * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x) {
            if (y < 28) { // title bar with a soft vertical gradient
                const uint8_t v = static_cast<uint8_t>(70 - y);
                put(x, y, v, v, static_cast<uint8_t>(v + 8));
            } else if (x < 120) { // sidebar with icons
                const int iy = (y - 28) % 40, ix = x % 120;
                const int icon = (y - 28) / 40;
                if (ix >= 20 && ix < 44 && iy >= 8 && iy < 32)
                    put(x, y, static_cast<uint8_t>(60 + icon * 37 % 190),
                        static_cast<uint8_t>(200 - icon * 23 % 150),
                        static_cast<uint8_t>(90 + icon * 51 % 160));
                else if (ix >= 52 && ix < 110 && iy >= 16 && iy < 24)
                    put(x, y, 90, 90, 96);
                else
                    put(x, y, 236, 236, 240);
            } else if (x >= 420 && y >= 60 && y < 300) { // photo-like panel
                const double u = (x - 420) / 220.0, v = (y - 60) / 240.0;
                const double h = hueTurn + u * 2.4 + std::sin(v * 6.0) * 0.6;
                put(x, y, clampByte(128 + 100 * std::sin(h)),
                    clampByte(128 + 100 * std::sin(h + 2.1) * (1 - v * 0.5)),
                    clampByte(128 + 100 * std::sin(h + 4.2) * (0.6 + u * 0.4)));
            } else { // content pane: lines of "text" that scroll
                const int cy = y - 28 + scroll;
                const int line = cy / 18, inLine = cy % 18;
                const int lineLength = 120 + (line * 7919) % 160;
                const bool ink = inLine >= 5 && inLine < 13 && x >= 136 && x < 136 + lineLength &&
                                 ((x * 31 + line * 17) / 5) % 7 != 0;
                if (ink)
                    put(x, y, line % 5 == 0 ? 30 : 40, line % 5 == 0 ? 80 : 40, line % 5 == 0 ? 200 : 48);
                else
                    put(x, y, 252, 252, 252);
            }
        }
    // The cursor: a small arrow-ish triangle with an outline.
    for (int dy = 0; dy < 18; ++dy)
        for (int dx = 0; dx <= dy / 2 + 1; ++dx) {
            const int x = cursorX + dx, y = cursorY + dy;
            if (x < 0 || y < 0 || x >= kSceneWidth || y >= kSceneHeight) continue;
            const bool edge = dx == 0 || dx == dy / 2 + 1 || dy == 17;
            put(x, y, edge ? 0 : 255, edge ? 0 : 255, edge ? 0 : 255);
        }
    return rgb;
}

// Frame `index` of the recording: static stretches (0-49, 110-169, 230-299) between motion
// (50-109: the content scrolls and the cursor moves; 170-229: the photo's hues turn and the
// cursor moves). Longer recordings repeat the 300 frames.
std::vector<uint8_t> sourceFrame(int index) {
    const int i = index % kFrames;
    int scroll = 0, cursorX = 300, cursorY = 200;
    double hue = 0;
    if (i >= 50) scroll = std::min(i - 50, 59) * 3;
    if (i >= 170) hue = std::min(i - 170, 59) * 0.05;
    if (i >= 50 && i < 110) cursorX = 300 + (i - 50) * 2, cursorY = 200 - (i - 50);
    if (i >= 110) cursorX = 418, cursorY = 141;
    if (i >= 170 && i < 230) cursorX = 418 + (i - 170) * 3, cursorY = 141 + (i - 170) * 2;
    if (i >= 230) cursorX = 595, cursorY = 259;
    std::vector<uint8_t> scene = drawScene(scroll, hue, cursorX, cursorY);
    if (gWidth == kSceneWidth && gHeight == kSceneHeight) return scene;
    const int scale = gWidth / kSceneWidth;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(gWidth) * gHeight * 3);
    for (int y = 0; y < gHeight; ++y)
        for (int x = 0; x < gWidth; ++x)
            std::memcpy(rgb.data() + (static_cast<std::size_t>(y) * gWidth + x) * 3,
                        scene.data() + (static_cast<std::size_t>(y / scale) * kSceneWidth + x / scale) * 3, 3);
    return rgb;
}

movlark::Image toImage(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> bgra(static_cast<std::size_t>(gWidth) * gHeight * 4);
    for (std::size_t p = 0, q = 0; p < rgb.size(); p += 3, q += 4) {
        bgra[q] = rgb[p + 2];
        bgra[q + 1] = rgb[p + 1];
        bgra[q + 2] = rgb[p];
        bgra[q + 3] = 255;
    }
    return movlark::Image::adopt(gWidth, gHeight, std::move(bgra));
}

std::string frameName(int index, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.%s", index, extension);
    return name;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- Child processes -------------------------------------------------------------------------

std::string gSelf; // this program, for the child processes

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the command
    long peakKiB = 0;
    std::string out;
};

// Runs `argv` through this program's --measure mode, a fresh small process that starts the
// command and reports the command's own peak resident memory. Measuring through it matters: a
// process started straight from this one inherits this process's peak as its own at exec time.
ChildRun runChild(const std::vector<std::string>& command) {
    std::vector<std::string> argv = {gSelf, "--measure"};
    argv.insert(argv.end(), command.begin(), command.end());
    int pipeFd[2];
    if (pipe(pipeFd) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot run " + command[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
    const auto mark = run.out.rfind("PEAK_KIB ");
    if (mark == std::string::npos) throw std::runtime_error("no peak reported");
    if (std::sscanf(run.out.c_str() + mark, "PEAK_KIB %ld CPU_S %lf", &run.peakKiB, &run.cpuSeconds) != 2)
        throw std::runtime_error("no peak reported");
    run.out.erase(mark);
    return run;
}

// --measure CMD ARGS...: runs the command, then prints "PEAK_KIB n" with its peak resident memory.
int measureMain(int argc, char** argv) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 127;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    (void)argc;
    std::fflush(stdout);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("PEAK_KIB %ld CPU_S %.3f\n", usage.ru_maxrss, cpu);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The encoder side of one of our runs, in its own process: fills a disk frame store from the
// frame files (the recorder's job, not timed), then times encodeCompressed alone.
// argv: --child DIR EXT COUNT DEDUPE DIFF OUT
int childMain(char** argv) {
    const fs::path dir = argv[2];
    const std::string extension = argv[3];
    const int count = std::stoi(argv[4]);
    const bool dedupe = std::string(argv[5]) == "1", diff = std::string(argv[6]) == "1";
    const fs::path out = argv[7];

    movlark::DiskFrameWriter writer;
    for (int i = 0; i < count; ++i)
        writer.append(readFile(dir / frameName(i % kFrames, extension.c_str())));
    const auto store = writer.finalize();
    int64_t kept = 0;
    const auto start = Clock::now();
    const bool ok =
        movlark::GIFEncoder::encodeCompressed(*store, kFps, 0, diff, dedupe, movlark::OutputFormat::gif, out,
                                              [&](int64_t, int64_t total) { kept = total; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) return 1;
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(kept));
    return 0;
}

// ---- Checking the output ---------------------------------------------------------------------

struct GifReader {
    static int read(GifFileType* gif, GifByteType* out, int length) {
        auto* in = static_cast<std::ifstream*>(gif->UserData);
        in->read(reinterpret_cast<char*>(out), length);
        return static_cast<int>(in->gcount());
    }
};

// PSNR (RGB, in dB) of the GIF as a viewer shows it against the source frames. Output frames are
// paired with source frames by index when the counts match; otherwise each output frame stands
// for as many source frames as its delay holds frame slots (deduplicated output).
double psnrAgainstSource(const fs::path& gifPath, int sourceCount) {
    std::ifstream in(gifPath, std::ios::binary);
    int error = 0;
    GifFileType* gif = DGifOpen(&in, GifReader::read, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) throw std::runtime_error("output does not decode");
    const int w = gif->SWidth, h = gif->SHeight;
    if (w != gWidth || h != gHeight) throw std::runtime_error("output has the wrong size");
    std::vector<uint8_t> canvas(static_cast<std::size_t>(w) * h * 3, 0);
    const bool byIndex = gif->ImageCount == sourceCount;
    double squaredError = 0;
    long long samples = 0;
    int source = 0;
    for (int i = 0; i < gif->ImageCount && source < sourceCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        const std::vector<uint8_t> before =
            control.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<uint8_t>{};
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor || d.Left + x >= w || d.Top + y >= h) continue;
                const GifColorType c = map->Colors[index % map->ColorCount];
                uint8_t* p = canvas.data() + (static_cast<std::size_t>(d.Top + y) * w + d.Left + x) * 3;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        const int covers =
            byIndex ? 1 : std::max(1, static_cast<int>(std::lround(control.DelayTime * kFps / 100.0)));
        for (int k = 0; k < covers && source < sourceCount; ++k, ++source) {
            const std::vector<uint8_t> reference = sourceFrame(source);
            for (std::size_t p = 0; p < reference.size(); ++p) {
                const double diff = static_cast<double>(canvas[p]) - reference[p];
                squaredError += diff * diff;
            }
            samples += static_cast<long long>(reference.size());
        }
        if (control.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
        else if (control.DisposalMode == DISPOSE_BACKGROUND)
            for (int y = d.Top; y < d.Top + d.Height && y < h; ++y)
                std::fill_n(canvas.data() + (static_cast<std::size_t>(y) * w + d.Left) * 3,
                            std::min(d.Width, w - d.Left) * 3, 0);
    }
    DGifCloseFile(gif, &error);
    if (source < sourceCount) throw std::runtime_error("output is shorter than the source");
    const double mse = squaredError / static_cast<double>(samples);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ---- The runs --------------------------------------------------------------------------------

struct Row {
    std::string name;
    int frames = 0;
    double fps = 0;
    double peakMiB = 0;
    double outputKiB = 0;
    double psnr = 0;
    long long keptFrames = 0;
    double wallSeconds = 0; // the whole process
    double cpuSeconds = 0;  // the whole process, every thread
};
std::vector<Row> gRows;
std::optional<movlark::bench::ScratchFolder> gScratch;
fs::path gWork;

void prepareFrames() {
    if (!gWork.empty()) return;
    gScratch.emplace("movlark-gif-bench");
    gWork = gScratch->path();
    for (int i = 0; i < kFrames; ++i) {
        const movlark::Image image = toImage(sourceFrame(i));
        writeFile(gWork / frameName(i, "png"), movlark::ImageCodec::encodePNG(image).value());
        writeFile(gWork / frameName(i, "jpg"), movlark::ImageCodec::encodeJPEG(image, kJPEGQuality, movlark::ImageCodec::JPEGChroma::full444).value());
    }
}

void report(benchmark::State& state, Row row, double seconds, const ChildRun& run, const fs::path& out) {
    const long peakKiB = run.peakKiB;
    row.wallSeconds = run.seconds;
    row.cpuSeconds = run.cpuSeconds;
    state.SetIterationTime(seconds);
    row.fps = row.frames / seconds;
    row.peakMiB = peakKiB / 1024.0;
    row.outputKiB = static_cast<double>(fs::file_size(out)) / 1024.0;
    row.psnr = row.frames == kFrames ? psnrAgainstSource(out, row.frames) : 0;
    state.counters["frames_per_s"] = row.fps;
    state.counters["peak_MiB"] = row.peakMiB;
    state.counters["output_KiB"] = row.outputKiB;
    if (row.psnr > 0) state.counters["psnr_dB"] = row.psnr;
    gRows.push_back(row);
}

void ffmpegRun(benchmark::State& state, const char* extension) {
    prepareFrames();
    for (auto _ : state) {
        const fs::path out = gWork / ("ffmpeg-" + std::string(extension) + ".gif");
        const ChildRun run =
            runChild({"ffmpeg", "-v", "error", "-y", "-framerate", std::to_string(kFps), "-i",
                      (gWork / ("frame%04d." + std::string(extension))).string(), "-lavfi",
                      "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1", out.string()});
        report(state, {"ffmpeg per-frame palettes, " + std::string(extension) + " input", kFrames},
               run.seconds, run, out);
    }
}

void ourRun(benchmark::State& state, const char* extension, int frames, bool dedupe, bool diff) {
    prepareFrames();
    for (auto _ : state) {
        const std::string tag = std::string(extension) + "-" + std::to_string(frames) +
                                (dedupe ? "-dedupe" : "") + (diff ? "-diff" : "");
        const fs::path out = gWork / ("movlark-" + tag + ".gif");
        const ChildRun run = runChild({gSelf, "--child", gWork.string(), extension, std::to_string(frames),
                                       dedupe ? "1" : "0", diff ? "1" : "0", out.string()});
        double seconds = 0;
        long long kept = 0;
        if (std::sscanf(run.out.c_str(), "%lf %lld", &seconds, &kept) != 2)
            throw std::runtime_error("child output");
        std::string name = "encodeCompressed, " + std::string(extension) + " blobs";
        if (dedupe) name += ", dedupe";
        if (diff) name += ", frame diffing";
        Row row{name, frames};
        row.keptFrames = kept;
        report(state, row, seconds, run, out);
    }
}

void printTable() {
    std::printf("\n%dx%d\n\n| run | frames | frames/s | process wall (s) | process CPU (s) | peak memory (MiB) | "
                "output (KiB) | PSNR (dB) |\n",
                gWidth, gHeight);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : gRows) {
        std::string frames = std::to_string(row.frames);
        if (row.keptFrames && row.keptFrames != row.frames)
            frames += " (" + std::to_string(row.keptFrames) + " kept)";
        char psnr[32] = "—";
        if (row.psnr > 0) std::snprintf(psnr, sizeof psnr, "%.2f", row.psnr);
        std::printf("| %s | %s | %.1f | %.2f | %.2f | %.1f | %.0f | %s |\n", row.name.c_str(), frames.c_str(),
                    row.fps, row.wallSeconds, row.cpuSeconds, row.peakMiB, row.outputKiB, psnr);
    }
}

void registerRuns() {
    auto add = [](const std::string& name, auto&& body) {
        benchmark::RegisterBenchmark(name.c_str(), body)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("ffmpeg/png", [](benchmark::State& s) { ffmpegRun(s, "png"); });
    add("movlark/png", [](benchmark::State& s) { ourRun(s, "png", kFrames, false, false); });
    add("ffmpeg/jpg", [](benchmark::State& s) { ffmpegRun(s, "jpg"); });
    add("movlark/jpg", [](benchmark::State& s) { ourRun(s, "jpg", kFrames, false, false); });
    add("movlark/jpg/diff", [](benchmark::State& s) { ourRun(s, "jpg", kFrames, false, true); });
    add("movlark/jpg/dedupe", [](benchmark::State& s) { ourRun(s, "jpg", kFrames, true, false); });
    add("movlark/jpg/3000", [](benchmark::State& s) { ourRun(s, "jpg", kFrames * 10, false, false); });
}

} // namespace

int main(int argc, char** argv) {
    gSelf = fs::canonical("/proc/self/exe").string();
    if (const char* size = std::getenv("GIF_BENCH_SIZE")) {
        // A size the scene cannot be scaled to would measure something else under the name asked for.
        int width = 0, height = 0;
        char tail = 0;
        if (std::sscanf(size, "%dx%d%c", &width, &height, &tail) != 2 || width < kSceneWidth ||
            width % kSceneWidth != 0 || height * kSceneWidth != width * kSceneHeight) {
            std::fprintf(stderr, "GIF_BENCH_SIZE=%s: expected WxH, a whole multiple of %dx%d (such as 1280x720)\n",
                         size, kSceneWidth, kSceneHeight);
            return 2;
        }
        gWidth = width;
        gHeight = height;
    }
    if (argc == 8 && std::strcmp(argv[1], "--child") == 0) return childMain(argv);
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) return measureMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerRuns();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
