#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace movlark::test {

// The lines of a text without their newlines; a final newline does not start another line.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace movlark::test
