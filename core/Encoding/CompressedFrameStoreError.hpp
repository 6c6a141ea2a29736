#pragma once

#include <exception>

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
    static CompressedFrameStoreError writerUnavailable() {
        return CompressedFrameStoreError(Case::writerUnavailable);
    }

    Case kind() const { return kind_; }
    // "indexOutOfRange" or "writerUnavailable".
    const char* what() const noexcept override;

    bool operator==(const CompressedFrameStoreError& other) const { return kind_ == other.kind_; }

private:
    Case kind_;
};

} // namespace movlark
