#pragma once

#include "Encoding/OutputFormat.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace movlark {

// The system's reason inside a failure, as the person is told it: the errno text of a
// std::system_error (a std::filesystem::filesystem_error included), the cause a frame writer
// recorded, or the muxer's text of a failed video writer ("No space left on device"); empty for anything
// else, whose what() is no sentence for the person.
std::string systemReason(const std::exception_ptr& error);
std::string systemReason(const std::exception& error);

// When `cause` (a reason as systemReason() gives it) says the disk refused a write (it is full,
// the user's quota is used up, or it is read-only), the sentence that tells the person so ("The
// disk is full."); none for any other cause.
std::optional<std::string> diskProblem(const std::string& cause);

// `message` (a sentence of its own, ending with its full stop) followed by " Reason: <cause>.";
// `message` alone when `cause` is empty.
std::string withCause(const std::string& message, const std::string& cause);

// The notice for a finished recording the library could not take (the preferences that hold
// it, or its folder, could not be written): the disk's sentence first when `cause` names a disk
// problem, then that the recording is kept and reaches the library at the next start that can
// write there (or, when nothing leads a later start to it, `stranded`: where the file stays),
// that it was copied to the clipboard when `copied`, and the reason.
std::string libraryRefusedMessage(const std::string& cause, OutputFormat format, bool copied,
                                  const std::filesystem::path& stranded = {});

} // namespace movlark
