#pragma once

#include <exception>
#include <string>
#include <utility>

namespace movlark {

// The error of frame stores and frame writers. It carries no sentence of its own: what() is the
// case name.
class CompressedFrameStoreError : public std::exception {
public:
    enum class Case {
        // An index outside 0 ..< count was asked for, or a blob could not be read back whole
        // (the file was cut short behind the store's back).
        indexOutOfRange,
        // The temporary frame file could not be created.
        writerUnavailable,
    };

    explicit CompressedFrameStoreError(Case kind) : kind_(kind) {}
    static CompressedFrameStoreError indexOutOfRange() {
        return CompressedFrameStoreError(Case::indexOutOfRange);
    }
    // `cause`: the system's reason ("Read-only file system"), when known.
    static CompressedFrameStoreError writerUnavailable(std::string cause = {}) {
        CompressedFrameStoreError error(Case::writerUnavailable);
        error.cause_ = std::move(cause);
        return error;
    }

    Case kind() const { return kind_; }
    // Why the frame file could not be made, as the system says it; empty when not known.
    const std::string& cause() const { return cause_; }
    // "indexOutOfRange" or "writerUnavailable".
    const char* what() const noexcept override;

    bool operator==(const CompressedFrameStoreError& other) const { return kind_ == other.kind_; }

private:
    Case kind_;
    std::string cause_;
};

} // namespace movlark
