#pragma once

#include "Encoding/Muxing/ByteSink.hpp"
#include "Foundation/UniqueFd.hpp"

#include <filesystem>

namespace movlark {

// A byte sink onto a file: every write goes to its absolute position, so the sink holds no bytes
// of its own and a file of any length is written with the memory of one frame.
//
// The bytes go into a hidden part file beside the destination (see PartFile), created
// exclusively and never through a link. Whatever is at the destination stays untouched until
// close(), which flushes the part file and renames it onto the destination (a link there is
// replaced, not followed). A sink discarded, or dropped without close() (an exception on its way
// out, a cancelled task), removes only its part file. So the destination may also be the file
// the frames were read from.
class FileByteSink : public ByteSink {
public:
    // Throws MuxError::unexpectedLayout("could not create <file name>") when the part file cannot
    // be created (missing folder, no permission) or a folder stands at the destination; the
    // file system's error is nested in it (std::rethrow_if_nested).
    explicit FileByteSink(std::filesystem::path url);
    // Removes the part file unless close() moved it into place.
    ~FileByteSink() override;
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    void write(std::span<const uint8_t> data) override;
    void patch(std::span<const uint8_t> data, int64_t position) override;
    int64_t offset() const override { return offset_; }

    // Finishes the file: flushes and closes the part file and renames it onto the destination.
    // A failed flush, close or rename is thrown (std::system_error, a filesystem_error naming the
    // file); the part file is then removed and the destination left as it was. A second call,
    // or one after discard(), does nothing.
    void close();
    // Closes and removes the part file; the destination is left as it was. Never throws.
    void discard() noexcept;

    // The destination.
    const std::filesystem::path& url() const { return url_; }
    // Where the bytes go until close().
    const std::filesystem::path& partURL() const { return part_; }
    bool isOpen() const { return static_cast<bool>(handle_); }

private:
    void writeAt(std::span<const uint8_t> data, int64_t position);

    std::filesystem::path url_;
    std::filesystem::path part_;
    UniqueFd handle_;
    int64_t offset_ = 0;
};

} // namespace movlark
