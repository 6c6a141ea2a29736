/*
 * Parses one frame into optional fields, each read independently, so an absent member leaves its
 * field empty instead of failing the whole message.
 */
#include "Driving/CDPMessage.hpp"

#include "Foundation/JSONReader.hpp"
#include "Driving/DemoDriverError.hpp"

#include <cmath>

namespace movlark {

CDPMessage CDPMessage::parse(std::string_view text) {
    JSONReader::ExactIntegers integers;
    JSONValue json = JSONReader::parse(text, &integers);
    const JSONValue::Object* object = json.objectPointer();
    if (!object) throw DemoDriverError::actionFailed("Malformed CDP message");

    CDPMessage message;
    // Exact integers come first: a double cannot tell 2^53 from 2^53 + 1, so a large id could name
    // the wrong request.
    if (auto exact = integers.find("id"); exact != integers.end()) {
        message.id = exact->second;
    } else if (const JSONValue* id = json.find("id")) {
        // A whole number spelled as a fraction ("7.0") still names request 7.
        if (auto number = id->numberValue(); number && std::isfinite(*number) && std::floor(*number) == *number &&
                                             std::fabs(*number) < 9.2e18)
            message.id = static_cast<std::int64_t>(*number);
    }
    if (const JSONValue* method = json.find("method")) message.method = method->stringValue();
    if (const JSONValue* result = json.find("result")) message.result = result->objectValue();
    // An error that is null or a string leaves isError false.
    if (const JSONValue* error = json.find("error"); error && error->objectPointer()) {
        message.isError = true;
        const JSONValue* text = error->find("message");
        message.errorMessage = text && text->stringValue() ? *text->stringValue() : std::string("CDP error");
    }
    return message;
}

} // namespace movlark
