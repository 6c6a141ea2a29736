#include "Command.hpp"

#include "Processing/KeystrokeBadge.hpp"

#include <charconv>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// A whole number in decimal or, after "0x", in hexadecimal.
uint64_t parseNumber(const std::string& text, const std::string& what, uint64_t maximum) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && (digits.substr(0, 2) == "0x" || digits.substr(0, 2) == "0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size() || value > maximum)
        throw UsageError(what + " takes a whole number up to " + std::to_string(maximum) + ", not '" + text +
                         "'");
    return value;
}

// Prints the keystroke badge text of a key code and modifier flag word. A key code without a name
// shows as "?" in the text; that it has none is also said on standard error.
int runKeyText(const Args& args) {
    const auto code = static_cast<uint16_t>(parseNumber(args.positionalAt(0, "CODE"), "CODE", 0xffff));
    const uint64_t modifiers = parseNumber(args.positionalAt(1, "MODS"), "MODS", UINT64_MAX);
    std::cout << KeystrokeBadge::displayText(code, modifiers) << "\n";
    if (!KeystrokeBadge::keyName(code)) std::cerr << "key code " << code << " has no name\n";
    return 0;
}

const Registration
    registration({"keytext",
                  "keytext CODE MODS   (virtual key code; modifier flags, e.g. 0x100000 for Super)",
                  {},
                  runKeyText});

} // namespace
} // namespace movlark::dev
