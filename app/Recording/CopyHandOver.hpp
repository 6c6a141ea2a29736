#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingServices.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark::CopyHandOver {

// What the "encoding_completed" analytics event reports; given only while analytics are on.
struct Analytics {
    int64_t capturedFrames = 0;
    bool frameDiffing = false; // of the first pass
};

// The count of frames as the hand-overs' announcements say it: "1 frame", "10 frames".
std::string spokenFrames(int64_t frameCount);

// Hands a finished recording over as a copy, once its bytes have been read: the clipboard (bytes
// and file), the log line, the analytics event, the review count, the "GIF Copied" notice, the
// library commit, the trace's "output", the floating thumbnail (of the committed file, or of
// `file` as temporary when the commit failed) and the announcement. `frameCount` is the count
// the user is told. Main thread.
void run(RecordingServices& services, const std::vector<uint8_t>& bytes, const std::filesystem::path& file,
         int64_t frameCount, OutputFormat format, std::optional<Analytics> analytics);

} // namespace movlark::CopyHandOver
