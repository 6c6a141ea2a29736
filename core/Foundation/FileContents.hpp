#pragma once

#include "Foundation/FileBytes.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace movlark {

// The bytes of a file as a reader sees them: held in memory for a small file, mapped for a large
// one, so that a decoder that stops at the first bad block (or decodes only some frames) costs
// memory for what it touched, not for the file's size. Move-only; the bytes stay valid while the
// object lives.
//
// A mapped file that another program shortens meanwhile would fault on the pages past its new
// end; those pages read as zeros instead (the reader then meets a damaged file, which every
// decoder refuses or cuts short), so a file truncated under a viewer is no crash.
class FileContents {
public:
    FileContents() = default;
    explicit FileContents(std::vector<uint8_t> bytes);
    ~FileContents();
    FileContents(FileContents&& other) noexcept;
    FileContents& operator=(FileContents&& other) noexcept;
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;

    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    operator std::span<const uint8_t>() const { return bytes(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool mapped() const { return mapped_; }

    // Files from this size on are mapped rather than read.
    static constexpr std::uintmax_t kMapFromBytes = std::uintmax_t{16} << 20;

    // As readRegularFile (a regular file within `maxBytes`, the head checked before anything
    // else is read or mapped; FileReadError otherwise), but a file of kMapFromBytes or more is
    // mapped. `mapFromBytes` lowers that threshold (tests).
    static FileContents read(const std::filesystem::path& path, std::uintmax_t maxBytes, const FileHeadCheck& head,
                             std::uintmax_t mapFromBytes = kMapFromBytes);

private:
    void release() noexcept;

    std::vector<uint8_t> owned_;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    int slot_ = -1; // the mapping's place among those guarded against a shrinking file
};

} // namespace movlark
