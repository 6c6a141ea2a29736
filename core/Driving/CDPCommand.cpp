/*
 * Builds the request text from copies of the fields, so encoding leaves the command unchanged and
 * can be repeated.
 */
#include "Driving/CDPCommand.hpp"

#include "Foundation/JSONWriter.hpp"

namespace movlark {

std::string CDPCommand::encoded() const {
    JSONValue::Object message{{"id", id}, {"method", method}};
    if (!params.empty()) message.emplace("params", params);
    return JSONWriter::write(JSONValue(std::move(message)), JSONLayout::compact);
}

} // namespace movlark
