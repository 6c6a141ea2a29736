/*
 * Serves blobs from one file through an index held in memory. The constructor opens the file,
 * data() turns an index entry into positioned reads, and the destructor deletes the file, so the
 * store must outlive its readers.
 */
#include "Encoding/DiskFrameStore.hpp"

#include "Encoding/CompressedFrameStoreError.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace movlark {

DiskFrameStore::DiskFrameStore(std::filesystem::path fileURL, std::vector<FrameIndexEntry> offsets)
    : fileURL_(std::move(fileURL)), offsets_(std::move(offsets)) {
    // A throw below skips the destructor, so a failed open never unlinks the file.
    fileHandle_.reset(::open(fileURL_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fileHandle_)
        throw std::system_error(errno, std::generic_category(),
                                "cannot open frame file " + fileURL_.string());
}

DiskFrameStore::~DiskFrameStore() {
    fileHandle_.reset();
    ::unlink(fileURL_.c_str());
}

std::vector<uint8_t> DiskFrameStore::data(int64_t index) const {
    if (index < 0 || index >= count()) throw CompressedFrameStoreError::indexOutOfRange();
    const FrameIndexEntry entry = offsets_[static_cast<std::size_t>(index)];
    // The negative test comes first because INT64_MAX - length would overflow for it; with length
    // 10, offsets up to INT64_MAX - 10 pass.
    if (entry.length < 0 || entry.offset > static_cast<uint64_t>(INT64_MAX - entry.length))
        throw CompressedFrameStoreError::indexOutOfRange();

    std::vector<uint8_t> bytes(static_cast<std::size_t>(entry.length));
    std::size_t done = 0;
    // pread may return fewer bytes than asked: after 60 of 100, the next pass asks for 40 at
    // offset + 60. An empty blob reads nothing.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fileHandle_.get(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(entry.offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(),
                                    "cannot read frame file " + fileURL_.string());
        }
        // End of file before the blob's end: the file was cut short behind the store's back.
        if (got == 0) throw CompressedFrameStoreError::indexOutOfRange();
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace movlark
