#pragma once

#include <stdexcept>
#include <string>

namespace movlark {

// Why a size text could not be read. Each case carries the caller's text exactly as given
// (before any lower-casing), and what() is the message shown to the user as it stands.
class SizeSpecError : public std::runtime_error {
public:
    enum class Case {
        malformed,   // not two decimal integers around one "x"
        nonPositive, // well-formed, but the width or the height is below 1
    };

    static SizeSpecError malformed(std::string text);
    static SizeSpecError nonPositive(std::string text);

    Case errorCase() const { return case_; }
    const std::string& text() const { return text_; }
    std::string description() const { return what(); }

    friend bool operator==(const SizeSpecError& a, const SizeSpecError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    SizeSpecError(Case errorCase, std::string text);
    static std::string describe(Case errorCase, const std::string& text);

    Case case_;
    std::string text_;
};

} // namespace movlark
