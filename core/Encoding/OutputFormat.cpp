/*
 * Answers questions about an output format from one fixed row of facts per format. The public
 * accessors each return a field of that row, and the lookup by raw value compares against the same
 * rows, so both directions agree.
 */
#include "Encoding/OutputFormat.hpp"

namespace movlark {

namespace {

// The views point at string literals, so what the accessors return stays valid for the whole run.
struct FormatFacts {
    std::string_view rawValue, label, fileExtension, utType;
    bool isVideo, isImageSequence, hasNoLegacyDelayFloor, usesWebPEncoder;
};

const FormatFacts& facts(OutputFormat format) {
    // Values are matched by position, so swapping two strings or two flags would still compile.
    static const FormatFacts gif{"gif", "GIF", "gif", "image/gif", false, true, false, false};
    static const FormatFacts webp{"webp", "WebP", "webp", "image/webp", false, true, true, true};
    static const FormatFacts apng{"apng", "APNG", "png", "image/png", false, true, false, false};
    static const FormatFacts mp4{"mp4", "MP4", "mp4", "video/mp4", true, false, true, false};
    switch (format) {
    case OutputFormat::gif:
        return gif;
    case OutputFormat::webp:
        return webp;
    case OutputFormat::apng:
        return apng;
    case OutputFormat::mp4:
        return mp4;
    }
    // Reached only by a value that is none of the enumerators above, which is then treated as GIF.
    return gif;
}

} // namespace

std::string_view rawValue(OutputFormat format) {
    return facts(format).rawValue;
}

// The match is exact and case-sensitive: "apng" is found, "APNG" is not.
std::optional<OutputFormat> outputFormatFromRawValue(std::string_view raw) {
    for (OutputFormat format : allOutputFormats)
        if (rawValue(format) == raw) return format;
    return std::nullopt;
}

std::string_view label(OutputFormat format) {
    return facts(format).label;
}
std::string_view fileExtension(OutputFormat format) {
    return facts(format).fileExtension;
}
std::string_view utType(OutputFormat format) {
    return facts(format).utType;
}
bool isVideoFormat(OutputFormat format) {
    return facts(format).isVideo;
}
bool isImageSequenceFormat(OutputFormat format) {
    return facts(format).isImageSequence;
}
bool hasNoLegacyDelayFloor(OutputFormat format) {
    return facts(format).hasNoLegacyDelayFloor;
}
bool usesWebPEncoder(OutputFormat format) {
    return facts(format).usesWebPEncoder;
}

} // namespace movlark
