#include "Platform/TempFolder.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

mode_t permissions(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The frame files of long recordings go to the disk (the cache folder), never to the runtime
// folder, which is a small tmpfs; sockets go to the runtime folder.
TEST(TempFolder, LiesInTheCacheFolderAndSocketsInTheRuntimeFolder) {
    const fs::path home = test::testHome();
    struct Row {
        const char* name;
        std::optional<std::string> cache, runtime;
        fs::path privateFolder, socketFolder;
    };
    const Row rows[] = {
        {"both set", (home / "c1").string(), (home / "r1").string(), home / "c1/movlark/tmp",
         home / "r1/movlark"},
        {"no cache folder: under HOME", std::nullopt, (home / "r2").string(), home / ".cache/movlark/tmp",
         home / "r2/movlark"},
        {"a relative cache folder is ignored", "relative/cache", (home / "r3").string(),
         home / ".cache/movlark/tmp", home / "r3/movlark"},
        {"no runtime folder: sockets in the private folder", (home / "c4").string(), std::nullopt,
         home / "c4/movlark/tmp", home / "c4/movlark/tmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedEnvironment environment;
        environment.set("XDG_CACHE_HOME", row.cache).set("XDG_RUNTIME_DIR", row.runtime);
        EXPECT_EQ(TempFolder::privateFolder(), row.privateFolder);
        EXPECT_EQ(TempFolder::socketFolder(), row.socketFolder);
        for (const fs::path& folder : {row.privateFolder, row.socketFolder}) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
            EXPECT_EQ(permissions(folder), 0700u);
        }
        EXPECT_EQ(TempFolder::makePath("movlark-x-").parent_path(), row.privateFolder);
        const fs::path thumbnails = TempFolder::cacheFolder("thumbnails");
        EXPECT_EQ(thumbnails, row.privateFolder.parent_path() / "thumbnails");
        EXPECT_EQ(permissions(thumbnails), 0700u);
    }
}

TEST(TempFolder, IsMadePrivateAndNeverALink) {
    const fs::path cache = test::makeTempDir("cache");
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", cache.string());

    // A folder left open to others is closed.
    fs::create_directories(cache / "movlark/tmp");
    ::chmod((cache / "movlark/tmp").c_str(), 0755);
    EXPECT_EQ(TempFolder::privateFolder(), cache / "movlark/tmp");
    EXPECT_EQ(permissions(cache / "movlark/tmp"), 0700u);

    // A link in its place is refused, whatever it points at.
    const fs::path elsewhere = test::makeTempDir("elsewhere");
    ::chmod(elsewhere.c_str(), 0700);
    fs::remove(cache / "movlark/tmp");
    fs::create_directory_symlink(elsewhere, cache / "movlark/tmp");
    EXPECT_THROW(TempFolder::privateFolder(), std::system_error);
    EXPECT_THROW(TempFolder::makePath("movlark-x-"), std::system_error);

    // So is a file.
    const fs::path runtime = test::makeTempDir("runtime");
    test::writeFileBytes(runtime / "movlark", {'x'});
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_THROW(TempFolder::socketFolder(), std::system_error);
}

} // namespace
} // namespace movlark
