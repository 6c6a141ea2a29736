#pragma once

#include <stdexcept>
#include <string>

namespace movlark {

// The error of every install operation; what() is the user-facing description.
class CLIInstallError : public std::runtime_error {
public:
    enum class Kind { installFailed, copyFailed, bundledBinaryMissing, userLocalBinAccessDenied, appleEventsDenied };

    static CLIInstallError installFailed(const std::string& message);
    static CLIInstallError copyFailed(const std::string& message);
    static CLIInstallError bundledBinaryMissing();
    static CLIInstallError userLocalBinAccessDenied();
    // Kept for the callers' error handling; nothing on this platform raises it (no Automation
    // permission stands between us and the terminal).
    static CLIInstallError appleEventsDenied();

    Kind kind() const { return kind_; }
    // The message carried by installFailed and copyFailed; empty for the others.
    const std::string& message() const { return message_; }
    // The same text as what().
    std::string errorDescription() const { return what(); }

private:
    CLIInstallError(Kind kind, std::string message, const std::string& description)
        : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace movlark
