#include "Recording/CopyHandOver.hpp"

#include "Accessibility/Announcer.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Shell/Trace.hpp"
#include "Platform/Log.hpp"

#include <string>

namespace movlark::CopyHandOver {

std::string spokenFrames(int64_t frameCount) {
    return std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames");
}

void run(RecordingServices& services, const std::vector<uint8_t>& bytes, const std::filesystem::path& file,
         int64_t frameCount, OutputFormat format, std::optional<Analytics> analytics) {
    const std::string count = std::to_string(frameCount);
    services.copyToClipboard(bytes, format, file);
    log::info("Movlark: GIF copied to clipboard (" + std::to_string(bytes.size()) + " bytes, " + count + " frames)");
    if (analytics)
        services.writeAnalytics("encoding_completed", {{"format", std::string(rawValue(format))},
                                                       {"fileSize", std::to_string(bytes.size())},
                                                       {"frameCount", std::to_string(analytics->capturedFrames)},
                                                       {"frameDiffing", analytics->frameDiffing ? "true" : "false"}});
    services.recordCompletion();
    services.notifyCopiedToClipboard(frameCount, format);
    std::optional<std::filesystem::path> committed = services.commitEphemeralCapture(file);
    const std::filesystem::path shown = committed ? *committed : file;
    Trace::record("output",
                  {{"path", shown.string()}, {"format", std::string(rawValue(format))}, {"frames", frameCount}});
    services.showFloatingThumbnail(shown, format, !committed);
    Announcer::shared().announce(std::string(label(format)) + " copied to clipboard. " + spokenFrames(frameCount) + ".",
                                 AnnouncementPriority::high);
}

} // namespace movlark::CopyHandOver
