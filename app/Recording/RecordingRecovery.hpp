#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Recording/CaptureRecorder.hpp"
#include "Recording/RecordingEncoders.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace movlark {

// The captured frames of a recording being encoded, kept where the next start finds them, so a
// program ended before its encoding finished (a second quit signal, the quit's time limit, a
// crash) loses nothing: the frame file under a second name of its own (a hard link, which the
// frame store's deletion of its name leaves standing) and a record of how to encode it beside it,
// both in the private temporary folder ("movlark-recovery-<UUID>.frames" and ".json", mode 0600).
// Once the encoding has ended in the program (a file, a failure or the person's discard), drop()
// removes both.
//
// keep() runs on the encoding worker, drop() on the main thread; one lock orders them, and a
// keep() after drop() keeps nothing.
class RecordingRecovery {
public:
    struct Settings {
        OutputFormat format = OutputFormat::gif;
        int fps = 30;
        int64_t loopCount = 0;
        bool frameDiffing = false;
    };

    explicit RecordingRecovery(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Keeps nothing: the kept files stay unless drop() ran.
    ~RecordingRecovery() = default;
    RecordingRecovery(const RecordingRecovery&) = delete;
    RecordingRecovery& operator=(const RecordingRecovery&) = delete;

    // Keeps the frames when they live in a frame file (a store held in memory cannot outlive the
    // program and is not kept). False, with a log line, when nothing could be kept.
    bool keep(const CollectedFrames& frames, const Settings& settings);
    // Removes what keep() kept, and makes any later keep() do nothing. Never throws.
    void drop() noexcept;

    static constexpr const char* kFilePrefix = "movlark-recovery-";
    // Tries a kept recording at most this many starts: one whose encoding takes the program down
    // with it is not tried for ever.
    static constexpr int kMaximumAttempts = 2;

    // What the next start does: encodes every recording kept in `folder` (oldest first) with
    // `encoders` into `folder` and hands each finished file to `finished` (which owns it from then
    // on); a kept recording that cannot be read or encoded is removed with a log line, and one
    // already tried kMaximumAttempts times is removed unread. Stops between and within recordings
    // when `stop` is requested (what was not finished stays for the next start). Blocking: call on
    // a worker. Returns the number handed to `finished`.
    static int
    finishPending(const std::filesystem::path& folder, RecordingEncoders& encoders,
                  const std::function<void(const std::filesystem::path& file, OutputFormat format)>& finished,
                  std::stop_token stop = {});

private:
    std::filesystem::path folder_;
    std::mutex lock_;
    bool dropped_ = false;
    std::optional<std::filesystem::path> record_;
    std::optional<std::filesystem::path> frames_;
};

} // namespace movlark
