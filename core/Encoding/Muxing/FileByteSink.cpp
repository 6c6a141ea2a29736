/*
 * Writes a file through positioned writes into a part file, which close() moves onto the
 * destination. write() and patch() share one loop, but only write() moves offset_. The handle
 * doubles as the state flag: while it is empty, write() and patch() throw, and close() and
 * discard() return at once.
 */
#include "Encoding/Muxing/FileByteSink.hpp"

#include "Encoding/Muxing/MuxError.hpp"
#include "Foundation/PartFile.hpp"

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <unistd.h>

namespace movlark {

namespace {

std::string patchBoundsMessage(std::size_t count, int64_t position, int64_t written) {
    return "patch of " + std::to_string(count) + " bytes at " + std::to_string(position) + " exceeds " +
           std::to_string(written) + " written";
}

} // namespace

FileByteSink::FileByteSink(std::filesystem::path url) : url_(std::move(url)) {
    try {
        PartFile::checkReplaceable(url_);
        part_ = PartFile::pathBeside(url_);
        handle_ = PartFile::create(part_);
    } catch (const std::exception&) {
        // The file system's own error stays reachable (std::rethrow_if_nested) for callers that
        // report it as such.
        std::throw_with_nested(MuxError::unexpectedLayout("could not create " + url_.filename().string()));
    }
}

FileByteSink::~FileByteSink() {
    discard();
}

void FileByteSink::writeAt(std::span<const uint8_t> data, int64_t position) {
    std::size_t done = 0;
    while (done < data.size()) {
        // pwrite may take only part of the data: if 6 of 10 bytes go in, done becomes 6 and the
        // next call sends the other 4 at position + 6. An interrupted call is repeated with done
        // unchanged.
        ssize_t n = ::pwrite(handle_.get(), data.data() + done, data.size() - done,
                             static_cast<off_t>(position + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write to " + url_.filename().string());
        }
        done += static_cast<std::size_t>(n);
    }
}

void FileByteSink::write(std::span<const uint8_t> data) {
    if (!handle_) throw MuxError::unexpectedLayout("write after the sink was closed or discarded");
    writeAt(data, offset_);
    // Reached only once all bytes are in, so after a throw the next write starts at the same
    // position again.
    offset_ += static_cast<int64_t>(data.size());
}

void FileByteSink::patch(std::span<const uint8_t> data, int64_t position) {
    if (!handle_) throw MuxError::unexpectedLayout("patch after the sink was closed or discarded");
    // The end is exclusive: with 100 bytes written, 4 bytes at 96 pass and 4 bytes at 97 throw.
    if (position < 0 || position + static_cast<int64_t>(data.size()) > offset_)
        throw MuxError::unexpectedLayout(patchBoundsMessage(data.size(), position, offset_));
    writeAt(data, position);
}

void FileByteSink::close() {
    if (!handle_) return;
    // Set up before the steps that can throw and released only after the rename has succeeded.
    PartFile::Guard guard(part_);
    PartFile::flushAndClose(handle_, part_);
    PartFile::moveIntoPlace(part_, url_);
    guard.release();
}

void FileByteSink::discard() noexcept {
    if (!handle_) return;
    handle_.reset();
    PartFile::discard(part_);
}

} // namespace movlark
