#pragma once

#include "Encoding/FrameIndexEntry.hpp"
#include "Encoding/FrameWriting.hpp"
#include "Foundation/UniqueFd.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

namespace movlark {

// Appends a recording's encoded frames to one temporary file, "movlark-frames-" + UUID in the
// private temporary folder, back to back with no header, and keeps the index in memory. At the
// end it is either finalised into a DiskFrameStore, which takes over the file, or discarded,
// which deletes it. A writer dropped without either leaves its file behind for the sweep.
//
// `append` and `count` may run on different threads (the capture queue appends while the UI
// reads the count): both take the writer's lock, and the whole of an append (write and index
// update) happens under it.
class DiskFrameWriter : public FrameWriting {
public:
    // Creates the file (exclusively, mode 0600, never through a link). Throws
    // CompressedFrameStoreError::writerUnavailable when the private folder or the file cannot be
    // made.
    DiskFrameWriter();
    DiskFrameWriter(const DiskFrameWriter&) = delete;
    DiskFrameWriter& operator=(const DiskFrameWriter&) = delete;

    int64_t count() const override;
    // One positioned write at the current end. A failure (a full disk included) throws
    // std::system_error and leaves the index as it was: the frames before it stay readable, the
    // part of this frame that was written is cut off again (and a later append overwrites
    // anything left). After
    // finalize() or discard() it throws std::system_error(EBADF) without touching the descriptor,
    // whose number may already belong to another file.
    void append(std::span<const uint8_t> data) override;
    // Closes the write descriptor (only the first time) and opens a store over the file with a
    // copy of the index. A close failure or the store's open failure is thrown; the file then
    // stays for the sweep. A second call returns another store over the same file.
    std::shared_ptr<CompressedFrameStore> finalize() override;
    // Closes the descriptor (only the first time) and deletes the file, ignoring errors.
    void discard() noexcept override;

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Frame files are named with this prefix.
    static constexpr const char* kFilePrefix = "movlark-frames-";

    // Deletes the frame files in `folder` ("movlark-frames-…") last modified strictly before
    // now − `olderThanSeconds`. Only regular files owned by this user are removed; links are
    // never followed and subfolders never entered. Returns the number removed and, when it is not
    // 0, logs "Movlark: swept N orphaned frame-store file(s) from a prior session". A folder that
    // cannot be listed gives 0 and no log line. Takes no lock: meant to run once at launch, off
    // the main thread, before any recording starts.
    static int sweepOrphans(const std::filesystem::path& folder, double olderThanSeconds);
    // The same with the current time given (tests pin the cutoff with it).
    static int sweepOrphans(const std::filesystem::path& folder, double olderThanSeconds,
                            std::chrono::system_clock::time_point now);

private:
    UniqueFd fileHandle_;
    std::filesystem::path fileURL_;
    std::vector<FrameIndexEntry> offsets_;
    uint64_t currentOffset_ = 0;
    mutable std::mutex lock_;
    bool isClosed_ = false;
};

} // namespace movlark
