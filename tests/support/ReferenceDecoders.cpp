/*
 * Reads animations and movies with outside programs, so that tests can hold the project's own
 * output against an independent result. Each reader runs its tool through runChecked(), which
 * turns a failing exit status into an exception, and then parses the text or raw bytes that come
 * back. pillowFrames() and ffmpegFrames() yield straight RGBA frames, which
 * meanAbsoluteDifference() premultiplies and compares with a BGRA picture.
 */
#include "support/ReferenceDecoders.hpp"

#include "support/TestEnvironment.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace movlark::test {

namespace fs = std::filesystem;

namespace {

// Takes the input file and an output folder. The manifest's first line is the frame count, then
// comes one "width height duration" line for each frame, with pixels in 0.rgba, 1.rgba and so on.
// pillowFrames() reads exactly this layout, so the two must change together. A missing or None
// duration is written as 0.
constexpr const char* kPillowDump = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = sys.argv[2]
n = getattr(im, 'n_frames', 1)
with open(out + '/manifest.txt', 'w') as manifest:
    manifest.write('%d\n' % n)
    for i in range(n):
        im.seek(i)
        frame = im.convert('RGBA')
        with open('%s/%d.rgba' % (out, i), 'wb') as f:
            f.write(frame.tobytes())
        manifest.write('%d %d %d\n' % (frame.size[0], frame.size[1], im.info.get('duration', 0) or 0))
)";

} // namespace

std::string runChecked(const std::vector<std::string>& argv) {
    RunResult result = runProgram(argv);
    if (result.exitCode != 0) {
        std::string command;
        for (const auto& word : argv)
            command += word + " ";
        throw std::runtime_error(command + "failed (" + std::to_string(result.exitCode) + "): " + result.err);
    }
    return result.out;
}

std::pair<int, int> videoSize(const fs::path& file) {
    const std::string probe = runChecked({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=width,height", "-of", "csv=p=0", file.string()});
    int width = 0, height = 0;
    // sscanf returns how many numbers it converted, so empty or partial output is caught here.
    // Text after the second number is ignored.
    if (std::sscanf(probe.c_str(), "%d,%d", &width, &height) != 2)
        throw std::runtime_error("ffprobe reported no size for " + file.string() + ": " + probe);
    return {width, height};
}

// Adds up the delays of single frames for GIF and WebP, and takes the container's own figure for
// MP4. The extension is matched exactly, so ".GIF" is refused.
double playbackSeconds(const fs::path& file) {
    const std::string extension = file.extension().string();
    double total = 0;
    int entries = 0;
    if (extension == ".gif") {
        requireProgram("gifsicle", "gifsicle");
        // "  + image #0 8x8" starts each image; "delay 0.12s" (among other fields) gives its delay.
        const std::string info = runChecked({"gifsicle", "--info", file.string()});
        const std::regex image(R"(\+ image #\d+)"), delay(R"(delay ([0-9.]+)s)");
        // Images are counted apart from delays, so a GIF whose images carry no delay gives 0
        // seconds instead of counting as having no frames.
        entries = static_cast<int>(std::distance(std::sregex_iterator(info.begin(), info.end(), image),
                                                 std::sregex_iterator()));
        for (auto it = std::sregex_iterator(info.begin(), info.end(), delay); it != std::sregex_iterator(); ++it)
            total += std::stod((*it)[1]);
    } else if (extension == ".webp") {
        requireProgram("webpmux", "webp");
        // "  1:     8     8    no        0        0      120  ..." — the duration (ms) is column 7.
        std::istringstream info(runChecked({"webpmux", "-info", file.string()}));
        for (std::string line; std::getline(info, line);) {
            std::istringstream words(line);
            std::string number;
            // Only rows that begin with a frame number and a colon, such as "1:", describe frames;
            // headings and canvas lines are skipped.
            if (!(words >> number) || number.empty() || number.back() != ':' ||
                number.find_first_not_of("0123456789:") != std::string::npos)
                continue;
            std::string column;
            // Steps over width, height, alpha and the two offsets. In the row above that is 8, 8,
            // no, 0, 0, which leaves 120 to be read as the duration, or 0.12 s.
            for (int i = 0; i < 5 && words >> column; ++i) {
            }
            double ms = 0;
            if (words >> ms) {
                total += ms / 1000.0;
                ++entries;
            }
        }
    } else if (extension == ".mp4") {
        requireProgram("ffprobe", "ffmpeg");
        const std::string out = runChecked({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                            "default=noprint_wrappers=1:nokey=1", file.string()});
        // std::stod throws when the output does not begin with a number.
        total = std::stod(out);
        entries = 1;
    } else {
        throw std::runtime_error("no reader for the length of " + file.string());
    }
    if (entries == 0) throw std::runtime_error("the reader reported no frames in " + file.string());
    return total;
}

std::vector<ReferenceFrame> pillowFrames(const fs::path& file) {
    if (!fs::exists("/usr/bin/python3"))
        throw std::runtime_error("install the Debian packages 'python3' and 'python3-pil'");
    fs::path out = makeTempDir("pillow");
    // With -c, Python puts the file in sys.argv[1] and the folder in sys.argv[2].
    runChecked({"/usr/bin/python3", "-c", kPillowDump, file.string(), out.string()});
    std::ifstream manifest(out / "manifest.txt");
    std::size_t count = 0;
    manifest >> count;
    std::vector<ReferenceFrame> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        manifest >> frames[i].width >> frames[i].height >> frames[i].durationMs;
        frames[i].rgba = readFileBytes(out / (std::to_string(i) + ".rgba"));
    }
    return frames;
}

// Raw video carries no frame boundaries or sizes, so the caller must give the true picture size
// for the stream to be cut up correctly. Passthrough keeps ffmpeg from repeating or dropping
// frames to even out the rate. durationMs stays 0.
std::vector<ReferenceFrame> ffmpegFrames(const fs::path& file, int width, int height) {
    requireProgram("ffmpeg", "ffmpeg");
    std::string raw = runChecked({"ffmpeg", "-v", "error", "-i", file.string(), "-fps_mode", "passthrough",
                                  "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    // At 8x8 a frame is 256 bytes, so 768 bytes make 3 frames and 700 bytes throw. The cast comes
    // first so that the product is computed in size_t, not int.
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    if (frameBytes == 0 || raw.size() % frameBytes != 0)
        throw std::runtime_error("ffmpeg gave " + std::to_string(raw.size()) + " bytes, not whole " +
                                 std::to_string(width) + "x" + std::to_string(height) + " frames");
    std::vector<ReferenceFrame> frames(raw.size() / frameBytes);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].width = width;
        frames[i].height = height;
        frames[i].rgba.assign(raw.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                              raw.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
    }
    return frames;
}

// Infinity for a mismatch exceeds every finite tolerance, and the check on the buffer's length
// keeps the loop below inside the reference data.
double meanAbsoluteDifference(const Image& ours, const ReferenceFrame& reference) {
    if (!ours || ours.width() != reference.width || ours.height() != reference.height ||
        reference.rgba.size() != static_cast<std::size_t>(reference.width) * reference.height * 4)
        return std::numeric_limits<double>::infinity();
    double sums[4] = {0, 0, 0, 0}; // R, G, B, A
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            auto bgra = ours.pixelBGRA(x, y);
            const uint8_t* ref =
                reference.rgba.data() + (static_cast<std::size_t>(y) * reference.width + x) * 4;
            const int alpha = ref[3];
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100. At alpha 0 all three colours become 0.
            const int premultiplied[3] = {(ref[0] * alpha + 127) / 255, (ref[1] * alpha + 127) / 255,
                                          (ref[2] * alpha + 127) / 255};
            // The reference is in RGBA order and our pixel in BGRA, so red is compared with index
            // 2 and blue with index 0.
            sums[0] += std::abs(premultiplied[0] - bgra[2]);
            sums[1] += std::abs(premultiplied[1] - bgra[1]);
            sums[2] += std::abs(premultiplied[2] - bgra[0]);
            sums[3] += std::abs(alpha - bgra[3]);
        }
    }
    const double pixels = static_cast<double>(ours.width()) * ours.height();
    double worst = 0;
    // Taking the worst channel keeps an error from being diluted: red off by 30 everywhere with
    // the rest exact gives 30, not 7.5.
    for (double sum : sums)
        worst = std::max(worst, sum / pixels);
    return worst;
}

} // namespace movlark::test
