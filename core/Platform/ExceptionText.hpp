#pragma once

#include <exception>
#include <string>

namespace movlark {

// The human-readable text of an exception for messages and log lines: its what(), or
// "unknown error" for anything that is not a std::exception.
std::string describeException(const std::exception_ptr& error);

// The same for the exception being handled; call only inside a catch block.
std::string describeCurrentException();

// what() followed by the causes nested in it (std::throw_with_nested), each after ": ", so that
// "could not create x.gif" also says why ("…: No space left on device").
std::string describeWithCauses(const std::exception& error);

} // namespace movlark
