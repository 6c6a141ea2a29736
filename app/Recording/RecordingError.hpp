#pragma once

#include <exception>
#include <string>

namespace movlark {

// The screen recorder's own start failures. what() is the localised description.
class RecordingError : public std::exception {
public:
    enum class Kind {
        // No display to record: neither the chosen screen's display nor the main one.
        noDisplay,
        // The temporary frame file could not be made.
        frameStoreUnavailable,
    };

    explicit RecordingError(Kind kind);
    // The description followed by the system's reason (`cause`, such as "Read-only file
    // system"); the plain description when `cause` is empty.
    RecordingError(Kind kind, const std::string& cause);
    Kind kind() const { return kind_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }
    friend bool operator==(const RecordingError& a, const RecordingError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
    std::string description_;
};

} // namespace movlark
