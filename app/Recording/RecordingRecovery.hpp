#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Recording/CaptureRecorder.hpp"
#include "Recording/RecordingEncoders.hpp"

#include <chrono>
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
// The record also names the file the encoding writes beside it: a program ended after that file
// was finished (an encoder writes it through a part file, so it is there only when whole) but
// before the library took it leaves a recording that is not encoded again, only handed over.
// Once the recording has been handed over in the program (the library holds it, it was saved or
// given to the editor), or its encoding ended in a failure that keeps nothing or the person's
// discard, drop() removes both.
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
        // The name, in the folder, of the file the encoding writes.
        std::string output;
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
    // Whether the frames are kept now (keep() succeeded and drop() has not run).
    bool isKept();

    static constexpr const char* kFilePrefix = "movlark-recovery-";
    // The preview editor's copy of its recording for the save dialog, in the private folder.
    static constexpr const char* kSaveCopyPrefix = "movlark-save-";
    // Tries a kept recording at most this many starts: one whose encoding takes the program down
    // with it is not tried for ever.
    static constexpr int kMaximumAttempts = 2;

    // A kept recording whose file is finished, on its way to the library.
    struct Finished {
        std::filesystem::path file; // in the folder; gone when an earlier run moved it on already
        OutputFormat format = OutputFormat::gif;
        std::filesystem::path record; // what release() removes once the library holds the file
        bool encodedNow = false;      // encoded by this start (else finished by an earlier run)
    };

    // What the next start does, for every recording kept in `folder` (oldest first): when its file
    // is finished already (in `folder`, or `movedOn(name)` says an earlier run moved it on), hands
    // it to `finished` as it is; otherwise encodes the frames with `encoders` into that file and
    // hands it over. `finished` owns the file from then on and calls release() once the library
    // holds it: until then the record stays, and a program ended meanwhile leaves it for the next
    // start, which hands the same file over again (not encoded twice). A kept recording that
    // cannot be read or encoded is removed with a log line, and one already tried
    // kMaximumAttempts times is removed unread; one whose encoding the disk refused (full,
    // over quota, read-only) stays, its try not counted. Stops between and within recordings when
    // `stop` is requested (what was not finished stays for the next start). Blocking: call on a
    // worker. Returns the number handed to `finished`.
    static int finishPending(const std::filesystem::path& folder, RecordingEncoders& encoders,
                             const std::function<bool(const std::string& name)>& movedOn,
                             const std::function<void(const Finished&)>& finished, std::stop_token stop = {});
    // Removes a kept recording (its record and frames). Never throws.
    static void release(const std::filesystem::path& record) noexcept;

    // Removes what our own writers left in `folder` (one of our private folders) when a program
    // ended mid-write: hidden part files (".<name>.<UUID>.part"), kept frames whose record is
    // gone and the preview editor's copies for a save (kSaveCopyPrefix). Only regular files of this user,
    // last changed at least `olderThan` ago (a writer of another process of ours, a script's or the MCP
    // server's, may be at work there now), never through a link, never a record, the frames a record names
    // nor a finished file. Returns the number removed. Never throws.
    static int sweepLeftovers(const std::filesystem::path& folder, std::chrono::seconds olderThan) noexcept;

private:
    std::filesystem::path folder_;
    std::mutex lock_;
    bool dropped_ = false;
    std::optional<std::filesystem::path> record_;
    std::optional<std::filesystem::path> frames_;
};

} // namespace movlark
