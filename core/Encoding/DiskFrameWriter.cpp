#include "Encoding/DiskFrameWriter.hpp"

#include "Encoding/CompressedFrameStoreError.hpp"
#include "Encoding/DiskFrameStore.hpp"
#include "Platform/TempFolder.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace movlark {

DiskFrameWriter::DiskFrameWriter() {
    try {
        fileURL_ = TempFolder::makePath(kFilePrefix);
        // Created and opened in one exclusive step: there is no window in which the empty file
        // exists without our descriptor on it.
        fileHandle_ = TempFolder::createExclusive(fileURL_);
    } catch (const std::system_error& error) {
        throw CompressedFrameStoreError::writerUnavailable(error.code().message());
    }
}

int64_t DiskFrameWriter::count() const {
    std::lock_guard guard(lock_);
    return static_cast<int64_t>(offsets_.size());
}

void DiskFrameWriter::append(std::span<const uint8_t> data) {
    std::lock_guard guard(lock_);
    // The descriptor was closed by finalize() or discard(); its number may already have been
    // handed to another file, so it must not be used again.
    if (isClosed_)
        throw std::system_error(EBADF, std::generic_category(), "append after the frame writer was closed");

    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::pwrite(fileHandle_.get(), data.data() + done, data.size() - done,
                                       static_cast<off_t>(currentOffset_ + done));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // A full disk (or file-size limit) takes what fits before it refuses: give the part of
            // this frame that landed back, so the file ends at the last whole frame again.
            if (done > 0 && ::ftruncate(fileHandle_.get(), static_cast<off_t>(currentOffset_)) != 0) {
                // Left as it is: the index never counts these bytes and the next append overwrites them.
            }
            throw std::system_error(error, std::generic_category(),
                                    "cannot write frame file " + fileURL_.string());
        }
        done += static_cast<std::size_t>(wrote);
    }
    offsets_.push_back({currentOffset_, static_cast<int64_t>(data.size())});
    currentOffset_ += data.size();
}

std::shared_ptr<CompressedFrameStore> DiskFrameWriter::finalize() {
    std::vector<FrameIndexEntry> index;
    bool wasClosed = false;
    {
        std::lock_guard guard(lock_);
        index = offsets_;
        wasClosed = isClosed_;
        isClosed_ = true;
    }
    if (!wasClosed && fileHandle_.reset() != 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot close frame file " + fileURL_.string());
    return std::make_shared<DiskFrameStore>(fileURL_, std::move(index));
}

void DiskFrameWriter::discard() noexcept {
    bool wasClosed = false;
    {
        std::lock_guard guard(lock_);
        wasClosed = isClosed_;
        isClosed_ = true;
    }
    if (!wasClosed) fileHandle_.reset();
    ::unlink(fileURL_.c_str());
}

} // namespace movlark
