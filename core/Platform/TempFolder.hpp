#pragma once

#include "Foundation/UniqueFd.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace movlark::TempFolder {

// "The system temporary folder" of this program: a private per-user folder on disk,
// $XDG_CACHE_HOME/movlark/tmp (an unset or relative XDG_CACHE_HOME means $HOME/.cache). Not the
// runtime folder: that is a tmpfs capped at a fraction of memory, which a long recording's frame
// file would fill. Missing parents are created (0700); the folder itself is created with mode
// 0700 on first use and checked on every call: it must be a real directory (not a symlink) owned
// by us; group/other permission bits are removed. Throws std::system_error when the folder cannot
// be made safe. Read from the environment on every call, so tests can point it elsewhere.
std::filesystem::path privateFolder();

// privateFolder()/name, with the same creation and checks (0700, a real folder of ours).
std::filesystem::path privateSubfolder(std::string_view name);

// $XDG_CACHE_HOME (an unset or relative value means $HOME/.cache, else the account's home folder's
// .cache), the base of this program's caches. Throws std::system_error when there is no home.
std::filesystem::path cacheHome();

// This program's cache folder `name` ($XDG_CACHE_HOME/movlark/<name>), created and checked as
// privateFolder() is (0700, a real directory of ours). Throws std::system_error when there is no
// home or the folder cannot be made safe; callers then go without that cache.
std::filesystem::path cacheFolder(std::string_view name);

// The folder for this program's local sockets (single instance): $XDG_RUNTIME_DIR/movlark, or
// privateFolder() when XDG_RUNTIME_DIR is unset or relative. The same creation and checks.
std::filesystem::path socketFolder();

// A fresh path in the private folder: prefix + upper-case UUID + extension
// (e.g. "movlark-frames-" + UUID, or "movlark-trim-" + UUID + ".gif"). Does not create it.
std::filesystem::path makePath(std::string_view prefix, std::string_view extension = {});

// Creates a new file with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600, opened read-write.
// Throws std::system_error (with errno) when the file exists, is a link, or cannot be created.
UniqueFd createExclusive(const std::filesystem::path& path);

// Deletes the files in `folder` whose names begin with `prefix` and that were last modified
// strictly before `cutoff`. Only regular files owned by this user are removed; links are never
// followed and subfolders never entered (every lookup goes through one descriptor of the folder).
// Returns the number removed; a folder that cannot be listed gives 0.
int removeStaleFiles(const std::filesystem::path& folder, const std::string& prefix,
                     std::chrono::system_clock::time_point cutoff);

} // namespace movlark::TempFolder
