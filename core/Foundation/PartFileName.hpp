#pragma once

#include <chrono>
#include <filesystem>

namespace movlark {

// The hidden part file every file written at a caller's path goes through:
// ".<destination name>.<UUID>.part" in the destination's folder. A writer creates it exclusively,
// fills and flushes it, and renames it onto the destination.
//
// A writer killed between the two leaves its part file behind. Nothing here removes it: a
// folder that is not ours may hold a file of this shape that is not ours either (a copy of a
// folder, another program's), so only a record of our own writer may lead to it (PartFile's
// Recorder); our own folders are swept by name (removeStalePartFiles).
std::filesystem::path partFilePathBeside(const std::filesystem::path& destination);

// True for a name of the form partFilePathBeside gives (a leading ".", a name, ".", a UUID in
// its text form, ".part").
bool isPartFileName(const std::string& name);

// Removes the part files in `folder` (one of our own folders) last written more than `age` ago: only regular
// files (never a link or a folder) owned by this user whose names pass isPartFileName; a writer still at work
// touches its file as it goes. Failures are ignored: a stale file is untidy, not harmful.
void removeStalePartFiles(const std::filesystem::path& folder,
                          std::chrono::seconds age = std::chrono::hours(1));

} // namespace movlark
