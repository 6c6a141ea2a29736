#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace movlark::test {

// Reads a whole file / writes bytes to a file (replacing it); both throw when the file cannot be
// read or written, so a missing file fails the test instead of comparing as empty.
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A whole file as text; empty when the file cannot be read (tests use that for "not written").
std::string readFileText(const std::filesystem::path& path);

// The names of the entries of a folder, sorted (to check what a write left behind).
std::vector<std::string> fileNames(const std::filesystem::path& folder);

} // namespace movlark::test
