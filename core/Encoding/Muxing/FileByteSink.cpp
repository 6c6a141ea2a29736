#include "Encoding/Muxing/FileByteSink.hpp"

#include "Encoding/Muxing/MuxError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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
    const std::string name = url_.filename().string();
    // Replace, never follow: remove whatever entry is there (a link is removed, not its target),
    // then create exclusively so a link planted in between makes creation fail.
    if (::unlink(url_.c_str()) != 0 && errno != ENOENT)
        throw MuxError::unexpectedLayout("could not create " + name);
    int fd = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw MuxError::unexpectedLayout("could not create " + name);
    handle_.reset(fd);
}

FileByteSink::~FileByteSink() {
    close();
}

void FileByteSink::writeAt(std::span<const uint8_t> data, int64_t position) {
    std::size_t done = 0;
    while (done < data.size()) {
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
    offset_ += static_cast<int64_t>(data.size());
}

void FileByteSink::patch(std::span<const uint8_t> data, int64_t position) {
    if (!handle_) throw MuxError::unexpectedLayout("patch after the sink was closed or discarded");
    if (position < 0 || position + static_cast<int64_t>(data.size()) > offset_)
        throw MuxError::unexpectedLayout(patchBoundsMessage(data.size(), position, offset_));
    writeAt(data, position);
}

void FileByteSink::close() {
    handle_.reset();
}

void FileByteSink::discard() {
    close();
    ::unlink(url_.c_str());
}

} // namespace movlark
