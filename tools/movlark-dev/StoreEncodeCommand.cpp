/*
 * Encodes synthetic frames into an animated file from the command line, with optional early
 * cancellation. Arguments are read and checked before the frame writer is created, so a usage
 * error leaves no frames to discard. Frames are then generated, compressed to JPEG and appended to
 * the writer, and the finalized store goes to the GIF encoder. Around the encode, a stop source
 * local to the command replaces the current task's token, so that both Ctrl-C and the progress
 * callback can end it.
 */
#include "Command.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/SyntheticFrameGenerator.hpp"
#include "Platform/ImageCodec.hpp"

#include <iostream>
#include <limits>
#include <stdexcept>
#include <stop_token>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// The range test runs on the long long, before the cast, so a value such as 2147483648 is refused
// instead of wrapping to a negative int.
int wholeNumber(const Args& args, const std::string& name, long long minimum) {
    const long long value = args.integer(name);
    if (value < minimum || value > std::numeric_limits<int>::max())
        throw UsageError("--" + name + " takes a whole number from " + std::to_string(minimum) + ", not '" +
                         std::to_string(value) + "'");
    return static_cast<int>(value);
}

// The interactive recording's path from a shell: synthetic frames written as JPEG blobs through a
// disk frame writer, the store encoded with the compressed path. Prints the number of frames
// kept.
int runStoreEncode(const Args& args) {
    const std::string patternName = args.required("pattern");
    const auto pattern = syntheticPatternFromRawValue(patternName);
    if (!pattern) throw UsageError("--pattern takes solid, gradient or noise, not '" + patternName + "'");
    const auto [width, height] = args.size("size");
    const int frames = wholeNumber(args, "frames", 0);
    const int repeat = args.option("repeat") ? wholeNumber(args, "repeat", 1) : 1;
    const int fps = wholeNumber(args, "fps", 1);
    const double jpeg = args.number("jpeg");
    // Written as a negated range so that NaN, which Args::number accepts, fails both comparisons
    // and is refused as well.
    if (!(jpeg > 0 && jpeg <= 1))
        throw UsageError("--jpeg takes a quality above 0 and up to 1, not '" + args.required("jpeg") + "'");
    const std::string formatName = args.required("format");
    const auto format = outputFormatFromRawValue(formatName);
    if (!format) throw UsageError("--format takes gif, apng or webp, not '" + formatName + "'");
    const std::string out = args.required("out");
    const std::optional<int> cancelAfter =
        args.option("cancel-after-frames") ? std::optional<int>(wholeNumber(args, "cancel-after-frames", 0))
                                           : std::nullopt;

    DiskFrameWriter writer;
    try {
        for (int i = 0; i < frames; ++i) {
            const Image frame = SyntheticFrameGenerator::makeFrame(*pattern, width, height, i);
            const auto blob = frame ? ImageCodec::encodeJPEG(frame, jpeg, ImageCodec::JPEGChroma::full444) : std::nullopt;
            if (!blob) throw std::runtime_error("could not make frame " + std::to_string(i));
            // The same blob is appended again without another JPEG encode: --frames 3 --repeat 2
            // appends six blobs, in the order 0, 0, 1, 1, 2, 2.
            for (int r = 0; r < repeat; ++r)
                writer.append(*blob);
        }
    } catch (...) {
        // Discards what was appended before the failure, then rethrows so that main still reports
        // the error.
        writer.discard();
        throw;
    }
    const auto store = writer.finalize();

    std::stop_source stop;
    // Zero has to be handled here, because the progress callback could request the stop only once
    // the encode had begun. An absent option compares unequal to 0.
    if (cancelAfter == 0) stop.request_stop();
    // Ctrl-C still reaches the encode through this command's own stop.
    const std::stop_callback onInterrupt(CurrentTask::token(), [&stop] { stop.request_stop(); });
    // Installed after the callback above has read CurrentTask::token(); in the other order, the
    // callback would listen to this command's own source and Ctrl-C would not reach it.
    const CurrentTask::Scope task(stop.get_token());
    int64_t kept = 0;
    auto progress = [&](int64_t completed, int64_t total) {
        kept = total;
        if (cancelAfter && completed >= *cancelAfter) stop.request_stop();
    };
    if (!GIFEncoder::encodeCompressed(*store, fps, 0, args.flag("diff"), args.flag("dedupe"), *format, out,
                                      progress)) {
        std::cerr << "movlark-dev store-encode: no frame could be decoded; nothing written\n";
        return 1;
    }
    std::cout << kept << "\n";
    return 0;
}

const Registration registration({"store-encode",
                                 "store-encode --pattern solid|gradient|noise --size WxH --frames N --repeat "
                                 "R --fps F --jpeg Q [--dedupe] "
                                 "[--diff] --format gif|apng|webp --out FILE [--cancel-after-frames K]",
                                 {"dedupe", "diff"},
                                 runStoreEncode});

} // namespace
} // namespace movlark::dev
