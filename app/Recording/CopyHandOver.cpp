#include "Recording/CopyHandOver.hpp"

#include "Accessibility/Announcer.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Platform/Log.hpp"
#include "Recording/FailureCause.hpp"
#include "Shell/Trace.hpp"

#include <string>

namespace movlark::CopyHandOver {

std::string spokenFrames(int64_t frameCount) {
    return std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames");
}

bool run(RecordingServices& services, const std::vector<uint8_t>& bytes, const std::filesystem::path& file,
         int64_t frameCount, OutputFormat format, std::optional<Analytics> analytics, bool keptForNextStart) {
    const std::string count = std::to_string(frameCount);
    services.copyToClipboard(bytes, format, file);
    log::info("Movlark: GIF copied to clipboard (" + std::to_string(bytes.size()) + " bytes, " + count +
              " frames)");
    if (analytics)
        services.writeAnalytics("encoding_completed",
                                {{"format", std::string(rawValue(format))},
                                 {"fileSize", std::to_string(bytes.size())},
                                 {"frameCount", std::to_string(analytics->capturedFrames)},
                                 {"frameDiffing", analytics->frameDiffing ? "true" : "false"}});
    services.recordCompletion();
    // The library first: a notice of success alone would hide a recording the library did not
    // take, whose only other copy is the clipboard's, which the next copy replaces.
    std::optional<std::filesystem::path> committed = services.commitEphemeralCapture(file);
    if (!committed) {
        // The file stays in the private folder, for the next start to put in the library: no
        // floating thumbnail, whose going would delete it as a temporary file.
        const std::string message = libraryRefusedMessage(services.lastCommitFailure(), format, true,
                                                          keptForNextStart ? std::filesystem::path() : file);
        Trace::record("output", {{"path", file.string()},
                                 {"format", std::string(rawValue(format))},
                                 {"frames", frameCount},
                                 {"inLibrary", false}});
        services.notifyError(message);
        Announcer::shared().announce(message, AnnouncementPriority::high);
        return false;
    }
    services.notifyCopiedToClipboard(frameCount, format);
    Trace::record(
        "output",
        {{"path", committed->string()}, {"format", std::string(rawValue(format))}, {"frames", frameCount}});
    services.showFloatingThumbnail(*committed, format, false);
    Announcer::shared().announce(std::string(label(format)) + " copied to clipboard. " +
                                     spokenFrames(frameCount) + ".",
                                 AnnouncementPriority::high);
    return true;
}

} // namespace movlark::CopyHandOver
