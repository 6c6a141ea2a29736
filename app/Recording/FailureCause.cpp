/*
 * Turns the failure behind a recording into sentences for the person. systemReason() takes the
 * reason out of an exception as text, diskProblem() recognises that text, and
 * libraryRefusedMessage() builds the notice from both, ending through withCause(). The reason
 * travels between them as a plain string, so one that is reworded or prefixed on the way no longer
 * counts as a disk problem.
 */
#include "Recording/FailureCause.hpp"

#include "Encoding/CompressedFrameStoreError.hpp"
#include "Encoding/VideoEncoderError.hpp"

#include "Shell/Localizer.hpp"

#include <cerrno>
#include <system_error>

namespace movlark {

std::string systemReason(const std::exception& error) {
    // The code's message rather than what(), which can put more text around it and would then fail
    // the comparison in diskProblem().
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    if (const auto* store = dynamic_cast<const CompressedFrameStoreError*>(&error)) return store->cause();
    // The muxer's own text ("No space left on device") of a writer that failed.
    if (const auto* video = dynamic_cast<const VideoEncoderError*>(&error))
        if (video->kind() == VideoEncoderError::Kind::writerFailed) return video->message();
    return {};
}

std::string systemReason(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null ends here as "no reason".
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, the exception keeps its dynamic type, which the casts in the other
        // overload depend on.
        return systemReason(e);
    } catch (...) {
        return {};
    }
}

std::optional<std::string> diskProblem(const std::string& cause) {
    // Reasons arrive as the system's own text (an errno's, or the muxer's, which is the same).
    auto is = [&cause](int error) { return cause == std::generic_category().message(error); };
    if (is(ENOSPC)) return Localizer::text("recording.error.diskFull", "The disk is full.");
    if (is(EDQUOT)) return Localizer::text("recording.error.diskQuota", "Your disk quota is used up.");
    if (is(EROFS)) return Localizer::text("recording.error.diskReadOnly", "The disk is read-only.");
    return std::nullopt;
}

std::string withCause(const std::string& message, const std::string& cause) {
    if (cause.empty()) return message;
    return message + " Reason: " + cause + ".";
}

std::string libraryRefusedMessage(const std::string& cause, OutputFormat format, bool copied,
                                  const std::filesystem::path& stranded) {
    std::string message;
    // With the cause "No space left on device" the notice opens with "The disk is full. " and
    // still closes with " Reason: No space left on device."; any other cause gets only the closing
    // part.
    if (const std::optional<std::string> disk = diskProblem(cause)) message = *disk + " ";
    if (stranded.empty())
        message += Localizer::text("recording.error.libraryRefused",
                                   "The recording could not be added to the library. It is kept, and Movlark "
                                   "adds it to the library when it next starts and can write there.");
    else
        message += Localizer::text("recording.error.libraryRefusedStranded",
                                   "The recording could not be added to the library. It stays at") +
                   " " + stranded.string() + ".";
    if (copied)
        message += " " + Localizer::formatText("recording.error.copiedAnyway", format,
                                               std::string(label(format)) + " copied to clipboard.");
    return withCause(message, cause);
}

} // namespace movlark
