#pragma once

#include "Encoding/Muxing/ByteSink.hpp"
#include "Platform/UniqueFd.hpp"

#include <filesystem>

namespace movlark {

// A byte sink straight onto a file: every write goes to its absolute position, so the sink
// holds no bytes of its own and a file of any length is written with the memory of one frame.
//
// Creating it replaces whatever is at the path: an existing file (or a symbolic link, which is
// removed rather than followed) is unlinked and a fresh file created exclusively, so the sink
// never writes through a link planted at the destination.
class FileByteSink : public ByteSink {
public:
    // Throws MuxError::unexpectedLayout("could not create <file name>") when the file cannot be
    // created (missing folder, no permission, a folder in the way).
    explicit FileByteSink(std::filesystem::path url);
    ~FileByteSink() override;
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    void write(std::span<const uint8_t> data) override;
    void patch(std::span<const uint8_t> data, int64_t position) override;
    int64_t offset() const override { return offset_; }

    // Closes the file; it stays on disk. Close errors are ignored; a second call does nothing.
    void close();
    // Closes the file and deletes it; deletion errors are ignored.
    void discard();

    const std::filesystem::path& url() const { return url_; }
    bool isOpen() const { return static_cast<bool>(handle_); }

private:
    void writeAt(std::span<const uint8_t> data, int64_t position);

    std::filesystem::path url_;
    UniqueFd handle_;
    int64_t offset_ = 0;
};

} // namespace movlark
