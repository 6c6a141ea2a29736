/*
 * Exercises ScriptLibrary against real files in a temporary folder, covering how it lists scripts,
 * where it looks for them and how it reads one by name. The fixture points MOVLARK_SCRIPT_DIR at
 * that folder before each test body runs, so the library's static calls find the files a test has
 * just added. Failures are compared by their full message text, which makes the wording of each
 * error part of the tested behaviour.
 */
#include "MCP/Resources/ScriptLibrary.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "MCPTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A script folder named by MOVLARK_SCRIPT_DIR for the test's lifetime.
class ScriptFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::makeTempDir("scripts");
        env_.set("MOVLARK_SCRIPT_DIR", folder_.string());
    }

    void add(const std::string& fileName, const std::string& text = "wait 1") {
        test::writeFile(folder_ / fileName, text);
    }

    // The message of the MCPToolError that read(name) throws, or "" when it returns.
    std::string readError(const std::string& name) {
        // Only MCPToolError is turned into text; an exception of another type leaves the helper
        // and fails the test. An empty result means the read succeeded, so it can't match an
        // expected message.
        try {
            ScriptLibrary::read(name);
        } catch (const MCPToolError& e) {
            return e.message;
        }
        return "";
    }

    // Keeps the order list() returned, so comparing the result checks sorting as well as
    // membership.
    std::vector<std::string> listedNames() {
        std::vector<std::string> names;
        for (const auto& entry : ScriptLibrary::list())
            names.push_back(entry.name);
        return names;
    }

    std::filesystem::path folder_;
    test::ScopedEnvironment env_;
};

TEST_F(ScriptFolder, ListsVisibleMvlkItemsByNameIgnoringCase) {
    add("beta.mvlk", "12345");
    add("Alpha.MVLK");
    add("gamma.Mvlk");
    // The next three are left out of the listing: a leading dot, another extension, and a bare
    // "mvlk" with no dot before it.
    add(".notes.mvlk");
    add("readme.txt");
    add("mvlk");
    // A folder is listed when its name has the suffix. "sub" has none, and the script inside it
    // stays out too because the listing doesn't descend.
    std::filesystem::create_directories(folder_ / "tools.mvlk");
    std::filesystem::create_directories(folder_ / "sub");
    add("sub/deep.mvlk");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Alpha", "beta", "gamma", "tools"}));

    std::vector<ScriptLibrary::Entry> entries = ScriptLibrary::list();
    EXPECT_EQ(entries[1].path, (folder_ / "beta.mvlk").string());
    // The size is in bytes: "12345" gives 5.
    EXPECT_EQ(entries[1].fileSize, 5);
    EXPECT_EQ(entries[3].fileSize, 0); // a folder has no size
    EXPECT_GT(entries[1].modifiedAt.time_since_epoch().count(), 1e9);
}

TEST_F(ScriptFolder, AMissingFolderListsNothing) {
    // Replaces the path set in SetUp with one that doesn't exist. Listing treats that as empty,
    // while reading still throws and names the folder in place of the available scripts.
    env_.set("MOVLARK_SCRIPT_DIR", (folder_ / "missing").string());
    EXPECT_TRUE(ScriptLibrary::list().empty());
    EXPECT_EQ(readError("demo"),
              "Script 'demo' not found. No scripts in " + (folder_ / "missing").string() + ".");
}

TEST_F(ScriptFolder, TheDefaultFolderIsUnderHome) {
    env_.set("MOVLARK_SCRIPT_DIR", std::nullopt);
    EXPECT_EQ(ScriptLibrary::directory(), test::testHome() / ".movlark" / "scripts");
    EXPECT_FALSE(std::filesystem::exists(ScriptLibrary::directory())); // not created
}

TEST_F(ScriptFolder, ReadsByNameWithOrWithoutTheExtension) {
    add("demo.mvlk", "open \"Terminal\"\n\xC3\xA9");
    // Hidden from the listing, yet readable when asked for by name.
    add(".notes.mvlk", "hidden");
    struct Row {
        const char* name;
        const char* text;
    } rows[] = {{"demo", "open \"Terminal\"\n\xC3\xA9"},
                {"demo.mvlk", "open \"Terminal\"\n\xC3\xA9"},
                {".notes", "hidden"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScriptLibrary::read(row.name), row.text);
    }
}

TEST_F(ScriptFolder, RefusesNamesThatCouldLeaveTheFolder) {
    add("x.mvlk");
    std::filesystem::create_directories(folder_ / "sub");
    // This file exists, so "sub/demo" must be refused for its name and not because nothing is
    // there.
    add("sub/demo.mvlk");
    // Two dots in a row are refused even without a slash, as in "my..demo", and ".mvlk" has
    // nothing before its suffix. The explicit length 3 keeps the NUL and the "y"; without it the
    // string would end at "x", a valid name.
    for (const std::string& name :
         std::vector<std::string>{"", "sub/demo", "/etc/passwd", "../x", "..", "my..demo", "a..b.mvlk",
                                  ".mvlk", std::string("x\0y", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readError(name), "Invalid script name: " + name);
    }
}

TEST_F(ScriptFolder, ReportsWhatIsMissingOrUnreadable) {
    add("beta.mvlk");
    add("Alpha.mvlk");
    add("gamma.mvlk");
    add(".hidden.mvlk");
    add("broken.txt");
    std::filesystem::create_directories(folder_ / "tools.mvlk");
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here the text ends instead.
    // The script is still listed, since only reading it checks the content.
    test::writeFile(folder_ / "latin1.mvlk", "caf\xE9");
    const std::string available = "Available: Alpha, beta, gamma, latin1, tools";
    // A lower-case suffix is dropped before the name is reported, so "nothing.mvlk" becomes
    // 'nothing'.
    struct Row {
        const char* name;
        std::string message;
    } rows[] = {
        {"nothing", "Script 'nothing' not found. " + available},
        {"nothing.mvlk", "Script 'nothing' not found. " + available},
        {"demo.MVLK", "Script 'demo.MVLK' not found. " + available}, // the suffix test is case-sensitive
        {"tools", "Failed to read script 'tools': not a regular file"},
        {"latin1", "Failed to read script 'latin1': the file is not valid UTF-8 text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readError(row.name), row.message);
    }
}

TEST_F(ScriptFolder, AnUnreadableModificationTimeIsTheDistantPast) {
    // A dangling link: listed (its name ends in .mvlk) but nothing can be read about it.
    std::filesystem::create_symlink(folder_ / "nowhere", folder_ / "ghost.mvlk");
    std::vector<ScriptLibrary::Entry> entries = ScriptLibrary::list();
    // Stops the test here if the link was not listed, since entries[0] below would then be out of
    // range.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fileSize, 0);
    EXPECT_EQ(ISO8601::format(entries[0].modifiedAt), "0001-01-01T00:00:00Z");
}

} // namespace
} // namespace movlark
