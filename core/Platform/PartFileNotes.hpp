#pragma once

#include <chrono>
#include <filesystem>

namespace movlark::PartFileNotes {

// Every write at a caller's path goes through a hidden part file beside the destination
// (PartFile). A program killed mid-write leaves that part file there, and in a folder that is
// not ours (a person's own folder) no sweep by name may go. So a note is left in the private
// folder (TempFolder::privateFolder(), "movlark-part-<UUID>.note", mode 0600) naming each part
// file about to be made outside our own folders, and removed once the part file is renamed into
// place or removed. A later run removes the part files its notes name (sweep()), and only those:
// the note is our own record that our writer made that very file.
//
// Our own folders (this program's caches and private folder, its settings folder) get no notes:
// their part files are swept there by name, now and then as files are written into them.

// From now on every part file PartFile::pathBeside gives out is noted as above (a note that
// cannot be written is logged, and the write goes ahead). The first of them also sweeps the
// notes an hour old and more, so that a program that writes tidies up after one killed before
// it, app or not. Call once, early in a program's main.
void install();

// For every note in `folder` last changed at least `olderThan` ago, removes the part file it
// names when that is a regular file of this user (a link is never followed), named as a part
// file (".<name>.<UUID>.part"), not changed for `olderThan` either (a writer of another process
// may be at work on it: its note then stays), and then the note. A note that does not read, or
// names no such file, is removed alone. Returns the number of part files removed. Never throws.
int sweep(const std::filesystem::path& folder, std::chrono::seconds olderThan) noexcept;

inline constexpr const char* kFilePrefix = "movlark-part-";

} // namespace movlark::PartFileNotes
