#pragma once

#include "Foundation/UniqueFd.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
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

// The official MCP TypeScript SDK client, pinned by tests/node/package-lock.json, installed by
// `npm ci` into the build tree folder tests/<name> (one folder per test area, so areas running
// at once do not install into each other) together with the scripts of tests/node. Returns the
// folder; on failure the calling test fails and an empty path comes back.
inline std::filesystem::path installNodeClient(const std::string& name) {
    const std::filesystem::path npm = requireProgram("npm", "nodejs npm");
    const std::filesystem::path source = sourceDir() / "tests" / "node";
    const std::filesystem::path work = std::filesystem::path(MOVLARK_BINARY_DIR) / "tests" / name;
    std::filesystem::create_directories(work);
    // Tests of one area run at the same time: one installs while the others wait, and scripts are
    // rewritten only when they changed, never under a client that is reading them.
    const UniqueFd installLock(::open((work / "install.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    if (installLock.get() < 0 || ::flock(installLock.get(), LOCK_EX) != 0) {
        ADD_FAILURE() << "cannot lock " << (work / "install.lock") << ": " << std::strerror(errno);
        return {};
    }

    const std::string lock = readFileText(source / "package-lock.json");
    const bool installed =
        std::filesystem::exists(work / "node_modules/@modelcontextprotocol/sdk/package.json") &&
        readFileText(work / "installed-lock.json") == lock;
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.is_regular_file()) {
            const std::filesystem::path target = work / entry.path().filename();
            if (!std::filesystem::exists(target) || readFileText(target) != readFileText(entry.path()))
                std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
        }
    if (!installed) {
        ScopedEnvironment npmEnv;
        npmEnv.set("npm_config_cache", (work / "npm-cache").string())
            .set("npm_config_update_notifier", "false");
        RunResult ci = runProgram({npm.string(), "ci", "--prefix", work.string(), "--no-audit", "--no-fund"});
        if (ci.exitCode != 0) {
            ADD_FAILURE() << "npm ci failed (is the npm registry reachable?)\n" << ci.out << ci.err;
            return {};
        }
        writeFile(work / "installed-lock.json", lock);
    }
    return work;
}

} // namespace movlark::test
