#pragma once

#include <chrono>
#include <filesystem>

namespace movlark {

// The hidden part file every file written at a caller's path goes through:
// ".<destination name>.<UUID>.part" in the destination's folder. A writer creates it exclusively,
// fills and flushes it, and renames it onto the destination.
//
// A writer killed between the two leaves its part file behind, and nothing else would ever
// remove it. So before naming a new one, the folder is swept of part files left there long ago
// (removeStalePartFiles, at most once per folder every ten minutes in a process).
std::filesystem::path partFilePathBeside(const std::filesystem::path& destination);

// True for a name of the form partFilePathBeside gives (a leading ".", a name, ".", a UUID in
// its text form, ".part").
bool isPartFileName(const std::string& name);

// The part files in `folder` last written more than `age` ago: only regular files (never a link
// or a folder) owned by this user whose names pass isPartFileName; a writer still at work
// touches its file as it goes. Failures are ignored: a stale file is untidy, not harmful.
void removeStalePartFiles(const std::filesystem::path& folder,
                          std::chrono::seconds age = std::chrono::hours(1));

} // namespace movlark
