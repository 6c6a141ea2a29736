/*
 * Finds NUL bytes in text and words the refusal callers give for them.
 */
#include "Foundation/SystemText.hpp"

namespace movlark {

bool holdsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

std::string nulRefusal(std::string_view name) {
    return std::string(name) + " must not contain a NUL character";
}

} // namespace movlark
