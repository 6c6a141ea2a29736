#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameIndexEntry.hpp"
#include "Foundation/UniqueFd.hpp"

#include <filesystem>
#include <vector>

namespace movlark {

// The read-only store over a frame file that a DiskFrameWriter filled: the blobs lie back to back
// in the file and the index exists only here, in memory. The store owns the file: destroying it
// closes the file and deletes it.
//
// Reads use positioned reads (pread), which leave no shared file position behind, so any number
// of threads may read one store at once without a lock.
class DiskFrameStore : public CompressedFrameStore {
public:
    // Opens `fileURL` for reading (without following a symbolic link). Throws std::system_error
    // when it cannot be opened; the file is then left where it is.
    DiskFrameStore(std::filesystem::path fileURL, std::vector<FrameIndexEntry> offsets);
    ~DiskFrameStore() override;
    DiskFrameStore(const DiskFrameStore&) = delete;
    DiskFrameStore& operator=(const DiskFrameStore&) = delete;

    int64_t count() const override { return static_cast<int64_t>(offsets_.size()); }
    // Exactly the blob's bytes, in one read. indexOutOfRange outside 0 ..< count() and when the
    // file holds fewer bytes than the index entry says; read errors as std::system_error.
    std::vector<uint8_t> data(int64_t index) const override;

    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::vector<FrameIndexEntry>& offsets() const { return offsets_; }

private:
    UniqueFd fileHandle_;
    std::filesystem::path fileURL_;
    std::vector<FrameIndexEntry> offsets_;
};

} // namespace movlark
