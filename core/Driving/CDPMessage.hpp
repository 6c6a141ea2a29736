#pragma once

#include "Foundation/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// One incoming DevTools frame: a reply (id, result or error) or an event (method).
struct CDPMessage {
    std::optional<std::int64_t> id;
    std::optional<std::string> method;
    std::optional<JSONValue::Object> result;
    bool isError = false;
    std::optional<std::string> errorMessage; // set only when isError

    // Text that is not JSON: the reader's JSONReadError. JSON whose top level is not an
    // object: DemoDriverError::actionFailed "Malformed CDP message".
    static CDPMessage parse(std::string_view text);
};

} // namespace movlark
