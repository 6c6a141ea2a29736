#include "Recording/RecordingError.hpp"

#include "Recording/FailureCause.hpp"
#include "Shell/Localizer.hpp"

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
    description_ = withCause(description_, cause);
}

} // namespace movlark
