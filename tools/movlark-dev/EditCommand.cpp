/*
 * Makes one edit to an animated image and writes the result to a new file. runEdit decodes the
 * input, settles the output format, passes the frames to the GIFEditor function for the operation,
 * and decodes the written file again for its summary line. While the editor works, a log hook
 * collects error lines so that a failure can be printed with its cause. Wrong arguments throw
 * UsageError, whereas an edit that writes nothing returns 1.
 */
#include "Command.hpp"
#include "IndexList.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Editing/GIFEditor.hpp"
#include "Platform/Log.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// "A..B" (a closed range; either end may be negative).
GIFEditor::ClosedRange parseRange(const std::string& text, const std::string& option) {
    // Splits at the first "..", so "-3..-1" gives -3 and -1. The order of the ends is not checked
    // here: "5..2" is passed on as it stands.
    auto dots = text.find("..");
    if (dots == std::string::npos) throw UsageError(option + " takes ranges A..B, not '" + text + "'");
    return {parseIndex(text.substr(0, dots), option), parseIndex(text.substr(dots + 2), option)};
}

OutputFormat formatFor(const Args& args, const std::filesystem::path& out) {
    // An explicit --format wins over the file name, so "--out a.gif --format webp" writes WebP
    // data into a.gif.
    if (auto raw = args.option("format")) {
        if (auto format = outputFormatFromRawValue(*raw)) return *format;
        throw UsageError("--format takes gif, webp or apng, not '" + *raw + "'");
    }
    // The comparison is exact, lower case included: a name ending in ".GIF" needs --format.
    const std::string extension = out.extension().string();
    if (extension == ".gif") return OutputFormat::gif;
    if (extension == ".webp") return OutputFormat::webp;
    if (extension == ".png" || extension == ".apng") return OutputFormat::apng;
    if (extension == ".mp4") return OutputFormat::mp4;
    throw UsageError("give --format gif|webp|apng (the file name '" + out.string() + "' does not say)");
}

// Applies one editing operation to FILE and writes OUT; prints the written
// file's summary.
int runEdit(const Args& args) {
    const std::string operation = args.positionalAt(0, "OPERATION (trim, delete, crop or append)");
    const GIFFile file = GIFDecoder::decode(std::filesystem::path(args.positionalAt(1, "FILE")));
    const std::filesystem::path out = args.required("out");
    const OutputFormat format = formatFor(args, out);
    const int64_t loopCount = args.integerOr("loop", 0);
    // formatFor can return mp4, from the file name or from --format, so it is turned away here
    // before the editor is called.
    if (format == OutputFormat::mp4) {
        std::cerr << "movlark-dev edit: no file written: an edit is written as gif, webp or apng, not mp4\n";
        return 1;
    }

    // The editor reports why a write failed in the system log only: keep its lines so the cause
    // can be printed with the failure.
    std::vector<std::string> errors;
    // Each line is still echoed to standard error; only error lines are kept as well. The lambda
    // refers to the local vector errors, so it must not stay installed once this function has
    // ended.
    const log::CaptureHook previous = log::setCaptureHook([&](log::Level level, const std::string& line) {
        if (level == log::Level::error) errors.push_back(line);
        std::cerr << line << "\n";
    });
    // Puts the earlier hook back on every way out, including the UsageErrors thrown below. It is
    // declared after errors and so destroyed before it, which means the hook never sees a dead
    // vector.
    struct RestoreHook {
        log::CaptureHook hook;
        ~RestoreHook() { log::setCaptureHook(std::move(hook)); }
    } restore{previous};

    bool written = false;
    if (operation == "trim") {
        written =
            GIFEditor::writeTrimmed(file, {args.integer("from"), args.integer("to")}, format, loopCount, out);
    } else if (operation == "delete") {
        // With both options given, --frames is used and --ranges ignored. The set drops repeats,
        // so "3,1,3" removes frames 1 and 3.
        if (auto frames = args.option("frames")) {
            std::set<int64_t> indexes;
            for (const auto& part : splitCommas(*frames))
                indexes.insert(parseIndex(part, "--frames"));
            written = GIFEditor::writeRemoving(file, indexes, format, loopCount, out);
        } else {
            std::vector<GIFEditor::ClosedRange> ranges;
            for (const auto& part : splitCommas(args.required("ranges")))
                ranges.push_back(parseRange(part, "--ranges"));
            written = GIFEditor::writeRemovingRanges(file, ranges, format, loopCount, out);
        }
    } else if (operation == "crop") {
        const std::vector<std::string> parts = splitCommas(args.required("rect"));
        if (parts.size() != 4) throw UsageError("--rect takes X,Y,W,H as fractions of the frame");
        double v[4];
        for (int i = 0; i < 4; ++i) {
            try {
                std::size_t used = 0;
                // std::stod stops at the first character it cannot use: "0.5x" yields 0.5 with
                // used at 3 of 4 characters, which the length check refuses. That throw and
                // std::stod's own land in the same catch, so all bad numbers give one message.
                v[i] = std::stod(parts[static_cast<std::size_t>(i)], &used);
                if (used != parts[static_cast<std::size_t>(i)].size())
                    throw std::invalid_argument("trailing text");
            } catch (const std::exception&) {
                throw UsageError("--rect takes X,Y,W,H as numbers, not '" + args.required("rect") + "'");
            }
        }
        written = GIFEditor::writeCropped(file, Rect{v[0], v[1], v[2], v[3]}, format, loopCount, out);
    } else if (operation == "append") {
        const GIFFile added = GIFDecoder::decode(std::filesystem::path(args.required("add")));
        // The added file supplies only its frames; the first file is passed whole.
        written = GIFEditor::writeAppending(added.frames, file, format, loopCount, out);
    } else {
        throw UsageError("unknown operation '" + operation + "' (trim, delete, crop or append)");
    }
    if (!written) {
        // An empty list means the editor declined without logging an error. Otherwise the last
        // error logged is shown as the cause.
        if (errors.empty())
            std::cerr << "movlark-dev edit: no file written (the edit changes nothing or cannot be done)\n";
        else
            std::cerr << "movlark-dev edit: no file written: " << errors.back() << "\n";
        return 1;
    }
    // Read back from disk, so the printed counts and sizes describe the file as written rather
    // than the edit as requested.
    const GIFFile result = GIFDecoder::decode(out);
    char total[64];
    std::snprintf(total, sizeof total, "%.2f", result.totalDuration());
    std::cout << "frames=" << result.frameCount() << " " << result.pixelWidth << "x" << result.pixelHeight
              << " total=" << total << "\n";
    return 0;
}

// The empty list reflects that runEdit reads no option with args.flag.
const Registration registration({"edit",
                                 "edit trim FILE --from I --to J | delete FILE --frames I,J,… "
                                 "| delete FILE --ranges A..B,… | "
                                 "crop FILE --rect X,Y,W,H | append FILE --add OTHER; then "
                                 "--out OUT [--format gif|webp|apng] [--loop N]",
                                 {},
                                 runEdit});

} // namespace
} // namespace movlark::dev
