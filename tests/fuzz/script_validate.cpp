// Demo-script text through the lexer, the parser and validation (which runs the parser again
// and checks settings). ScriptError and the other refusals are answers.
#include "Scripting/ScriptEngine.hpp"
#include "Scripting/ScriptParser.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        movlark::ScriptParser parser;
        (void)parser.parse(text);
    } catch (const std::exception&) {
    }
    try {
        movlark::ScriptEngine engine(/*quiet=*/true, /*profile=*/false);
        (void)engine.validate(text);
    } catch (const std::exception&) {
    }
    return 0;
}
