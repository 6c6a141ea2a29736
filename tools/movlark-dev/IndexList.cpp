/*
 * Turns command-line text into numbers and index lists, with the list parser cutting at commas and
 * giving each piece to the same strict reader that single indexes use.
 */
#include "IndexList.hpp"

#include "Command.hpp"

#include <charconv>

namespace movlark::dev {

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::optional<int64_t> wholeNumber(const std::string& text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses text left over after the number: "12x" reads 12 but stops at the x.
    // Blanks in front, a plus sign and values beyond int64_t give none as well.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int64_t parseIndex(const std::string& text, const std::string& option) {
    if (auto value = wholeNumber(text)) return *value;
    throw UsageError(option + " takes whole numbers, not '" + text + "'");
}

std::vector<std::size_t> parseFrameList(const std::string& text, std::size_t frameCount,
                                        const std::string& option) {
    std::vector<std::size_t> indices;
    for (const std::string& item : splitCommas(text)) {
        const std::optional<int64_t> index = wholeNumber(item);
        // The test for a negative comes before the cast, which would turn -1 into a huge unsigned
        // value. An empty item is no number, so "3,,5" is refused; repeated indexes are kept.
        if (!index || *index < 0 || static_cast<uint64_t>(*index) >= frameCount)
            throw UsageError(option + " takes frame indexes from 0 to " + std::to_string(frameCount - 1) +
                             ", separated by commas");
        indices.push_back(static_cast<std::size_t>(*index));
    }
    return indices;
}

} // namespace movlark::dev
