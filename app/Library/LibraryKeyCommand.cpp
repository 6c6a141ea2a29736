/*
 * Translates a single character into a library command through one switch, keeping no state.
 */
#include "Library/LibraryKeyCommand.hpp"

namespace movlark {

std::optional<LibraryKeyCommand> libraryKeyCommandFrom(char32_t key) {
    switch (key) {
    case U'\r':
    case U'\n':
    case U'\x03':
        return LibraryKeyCommand::open;
    case U'\x7f':
    case U'\b':
    case U'\uF728':
        return LibraryKeyCommand::deleteEntry;
    case U'\uF703':
    case U'\uF701':
        return LibraryKeyCommand::next;
    case U'\uF702':
    case U'\uF700':
        return LibraryKeyCommand::previous;
    // An empty result lets the caller tell an unmapped key from a command.
    default:
        return std::nullopt;
    }
}

} // namespace movlark
