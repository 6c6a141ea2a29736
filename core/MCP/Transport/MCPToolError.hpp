#pragma once

#include <exception>
#include <string>

namespace movlark {

// What a tool (or a resource) throws to hand a sentence to the assistant: the message becomes
// the tool's answer with "isError" true, or the text of a resource read error.
class MCPToolError : public std::exception {
public:
    explicit MCPToolError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

} // namespace movlark
