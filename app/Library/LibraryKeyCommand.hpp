#pragma once

#include <optional>

namespace movlark {

// The four library commands the home view carries out on the selected entry.
enum class LibraryKeyCommand { open, deleteEntry, next, previous };

// Maps a key's character to a command: Return, line feed and keypad Enter open; Delete,
// backspace and forward delete (U+F728) delete; right and down arrows (U+F703, U+F701) go to the
// next entry; left and up (U+F702, U+F700) to the previous one. Anything else gives none. The
// arrow and forward-delete characters are the private-use codes function keys carry; the
// widget layer maps Qt's keys onto them.
std::optional<LibraryKeyCommand> libraryKeyCommandFrom(char32_t key);

} // namespace movlark
