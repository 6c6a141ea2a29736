#pragma once

#include <string>

namespace movlark {

// Why the last PreferencesStore::update() on this thread could not write the file, as the system
// said it ("No space left on device", "Read-only file system"); empty when it wrote (or had
// nothing to write) or failed for no reason the system gave. Lets a caller tell the person what
// stopped a change (the library's, whose recordings must not be lost).
std::string lastPreferencesWriteFailure();

} // namespace movlark
