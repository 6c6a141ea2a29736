#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace movlark::PartFileNotes {

// A write at a person's own path (a save into their folder) goes through a hidden part file
// beside the destination (PartFile). A program killed mid-write leaves that part file there, in
// a folder that is theirs, where no sweep by name may go. So the writer first leaves a note in
// the private folder (TempFolder::privateFolder(), "movlark-part-<UUID>.note", mode 0600)
// naming the part file it is about to make, and removes the note once the part file is renamed
// into place or removed. A later start removes the part files its notes name (sweep()), and only
// those: the note is our own record that our writer made that very file.
class Scope {
public:
    // Leaves the note for `part` (a path from PartFile::pathBeside()). No note when it cannot be
    // written (logged): the write goes ahead all the same.
    explicit Scope(const std::filesystem::path& part) noexcept;
    // Removes the note (the caller's part file is settled by now, in place or removed).
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::optional<std::filesystem::path> note_;
};

// For every note in `folder` last changed at least `olderThan` ago (a writer of another process
// of ours may be at work), removes the part file it names when that is still there as a regular
// file of this user named as a part file (".<name>.<UUID>.part"; a link is never followed), then
// the note. A note that does not read is removed alone. Returns the number of part files removed.
// Never throws.
int sweep(const std::filesystem::path& folder, std::chrono::seconds olderThan) noexcept;

inline constexpr const char* kFilePrefix = "movlark-part-";

} // namespace movlark::PartFileNotes
