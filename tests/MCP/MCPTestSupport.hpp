#pragma once

#include "Platform/UniqueFd.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace movlark::test {

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The built command-line host; the test fails clearly when it has not been built.
inline std::filesystem::path movlarkBinary() {
    std::filesystem::path binary = std::filesystem::path(MOVLARK_BINARY_DIR) / "host" / "movlark";
    if (!std::filesystem::exists(binary))
        throw std::runtime_error("the 'movlark' program is not built at " + binary.string() +
                                 ": run 'cmake --build --preset dev --target movlark' first");
    return binary;
}

} // namespace movlark::test
