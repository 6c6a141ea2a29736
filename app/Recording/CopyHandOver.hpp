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
// and file), the log line, the analytics event, the review count, then the library commit. Once
// the library holds the file: the "GIF Copied" notice, the trace's "output", the floating
// thumbnail and the announcement. When the library did not take it: the file stays at `file`,
// and a notice and announcement name the cause and say it is kept for the next start (and was
// copied; `keptForNextStart`: a record leads the next start to the file, else the notice says
// where it is). `frameCount` is the count the user is told. Whether the library holds the
// recording. Main thread.
bool run(RecordingServices& services, const std::vector<uint8_t>& bytes, const std::filesystem::path& file,
         int64_t frameCount, OutputFormat format, std::optional<Analytics> analytics, bool keptForNextStart);

} // namespace movlark::CopyHandOver
