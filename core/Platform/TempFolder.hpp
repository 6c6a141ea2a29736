#pragma once

#include "Platform/UniqueFd.hpp"

#include <filesystem>
#include <string_view>

namespace movlark::TempFolder {

// "The system temporary folder" of this program: a private per-user folder,
// $XDG_RUNTIME_DIR/movlark when XDG_RUNTIME_DIR is set, else ${TMPDIR:-/tmp}/movlark-<uid>.
// Created with mode 0700 on first use and checked on every call: it must be a real directory
// (not a symlink) owned by us; group/other permission bits are removed. Throws
// std::system_error when the folder cannot be made safe. Read from the environment on every
// call, so tests can point it elsewhere.
std::filesystem::path privateFolder();

// A fresh path in the private folder: prefix + upper-case UUID + extension
// (e.g. "movlark-frames-" + UUID, or "movlark-trim-" + UUID + ".gif"). Does not create it.
std::filesystem::path makePath(std::string_view prefix, std::string_view extension = {});

// Creates a new file with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600, opened read-write.
// Throws std::system_error (with errno) when the file exists, is a link, or cannot be created.
UniqueFd createExclusive(const std::filesystem::path& path);

} // namespace movlark::TempFolder
