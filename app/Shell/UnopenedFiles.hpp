#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace movlark {

// Files handed to the program (its own arguments or a later start's) that it did not open, by
// reason, each as the name shown for it: the file's name, or the text given when it names no file
// on this computer.
struct UnopenedFiles {
    std::vector<std::string> otherKinds; // neither a GIF image nor a movie (a PNG, a text)
    std::vector<std::string> notLocal;   // a file: link to another computer, or one naming no path
    std::vector<std::string> overLimit;  // GIFs and movies past the most one start opens
    std::size_t limit = 0;               // that most

    bool empty() const { return otherKinds.empty() && notLocal.empty() && overLimit.empty(); }
    std::size_t count() const { return otherKinds.size() + notLocal.size() + overLimit.size(); }
    // Adds `more` after these (several starts while launching).
    void append(const UnopenedFiles& more) {
        otherKinds.insert(otherKinds.end(), more.otherKinds.begin(), more.otherKinds.end());
        notLocal.insert(notLocal.end(), more.notLocal.begin(), more.notLocal.end());
        overLimit.insert(overLimit.end(), more.overLimit.begin(), more.overLimit.end());
        if (more.limit != 0) limit = more.limit;
    }
};

} // namespace movlark
