/*
 * Builds the text of a recording start failure once, in the constructor, so that what() only
 * returns a stored string. The plain constructor takes the fixed sentence for the kind; the one
 * with a cause delegates to it, may replace that sentence with a disk problem, and then adds the
 * cause.
 */
#include "Recording/RecordingError.hpp"

#include "Recording/FailureCause.hpp"
#include "Shell/Localizer.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

namespace movlark {

namespace {

std::string describe(RecordingError::Kind kind) {
    switch (kind) {
    case RecordingError::Kind::noDisplay:
        return Localizer::text("recording.error.noDisplay", "Couldn't find a display to record.");
    case RecordingError::Kind::frameStoreUnavailable:
        return Localizer::text("recording.error.frameStoreUnavailable",
                               "Couldn't create the temporary file for this recording. Check that your "
                               "disk has free space and try again.");
    }
    return {};
}

} // namespace

RecordingError::RecordingError(Kind kind) : kind_(kind), description_(describe(kind)) {}

RecordingError::RecordingError(Kind kind, const std::string& cause) : RecordingError(kind) {
    // A disk that refused the frame file is named first; the advice to free space only where
    // space is what is missing.
    if (kind == Kind::frameStoreUnavailable) {
        if (const std::optional<std::string> disk = diskProblem(cause)) {
            // Replaces the general sentence, whose advice about free space would not suit every
            // disk problem.
            description_ = *disk + " " +
                           Localizer::text("recording.error.frameStoreRefused",
                                           "Couldn't create the temporary file for this recording.");
            // A read-only file system gets no advice to free space. The test compares text, so it
            // matches only when cause is exactly the system's message for EROFS.
            if (cause != std::generic_category().message(EROFS))
                description_ +=
                    " " + Localizer::text("recording.error.freeSpace", "Free some space and try again.");
        }
    }
    description_ = withCause(description_, cause);
}

} // namespace movlark
