/*
 * Checks how the list of recorded GIFs is written to its JSON file and which file it is read back
 * from. Writing goes to one place under the test home and ignores the environment variable.
 * Loading tries candidate files in order and takes the first that decodes as a whole, unless the
 * variable names a single file to use instead. The tests write real files under the test home, so
 * those that share a path set up its content before they load.
 */
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "MCPTestSupport.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Entry = GIFLibraryStore::Entry;

DateSeconds at(double seconds) {
    return DateSeconds(std::chrono::duration<double>(seconds));
}

// The version is pasted in as raw JSON, so a test can pass any number as text.
std::string sidecar(const std::string& entries, const std::string& version = "1") {
    return R"({"version":)" + version + R"(,"entries":[)" + entries + "]}";
}

// A complete, valid entry. Its path differs from the one in the container's file, so the loaded
// path tells which file was read.
const std::string kEntryA =
    R"({"filename":"a.gif","path":"/home/u/a.gif","createdAt":"2024-03-01T10:20:30Z","fileSize":1572864})";

TEST(GIFLibraryStore, WritesThePrettySortedSidecarUnderHome) {
    test::ScopedEnvironment env;
    env.set("MOVLARK_HISTORY_FILE", (test::testHome() / "elsewhere.json").string()); // the writer ignores it
    // The time 1709288430.75 is written as 10:20:30, so the fraction of a second is dropped, not
    // rounded up. The expected text also fixes the sorted keys, the spaces around colons and the
    // escaped slashes.
    GIFLibraryStore::write(
        {Entry{"b.gif", "/x/y/b.gif", at(1709288430.75), 42}, Entry{"c.gif", "/c.gif", at(0), 0}});
    EXPECT_EQ(GIFLibraryStore::writeURL(), test::testHome() / ".movlark" / "history.json");
    EXPECT_EQ(test::readFileText(GIFLibraryStore::writeURL()),
              "{\n"
              "  \"entries\" : [\n"
              "    {\n"
              "      \"createdAt\" : \"2024-03-01T10:20:30Z\",\n"
              "      \"fileSize\" : 42,\n"
              "      \"filename\" : \"b.gif\",\n"
              "      \"path\" : \"\\/x\\/y\\/b.gif\"\n"
              "    },\n"
              "    {\n"
              "      \"createdAt\" : \"1970-01-01T00:00:00Z\",\n"
              "      \"fileSize\" : 0,\n"
              "      \"filename\" : \"c.gif\",\n"
              "      \"path\" : \"\\/c.gif\"\n"
              "    }\n"
              "  ],\n"
              "  \"version\" : 1\n"
              "}");
    EXPECT_FALSE(std::filesystem::exists(test::testHome() / "elsewhere.json"));

    // A write replaces the whole file: the two entries from before are gone and the list is an
    // empty array.
    GIFLibraryStore::write({});
    EXPECT_EQ(test::readFileText(GIFLibraryStore::writeURL()),
              "{\n  \"entries\" : [],\n  \"version\" : 1\n}");
}

TEST(GIFLibraryStore, ReadsBackWhatItWrites) {
    // The bytes C3 A9 are one accented letter in UTF-8, so the second path shows that text outside
    // ASCII survives the round trip. The entries also come back in the order given.
    std::vector<Entry> entries = {Entry{"a b.gif", "/p/a b.gif", at(1700000000), 5},
                                  Entry{"\xC3\xA9.gif", "/q/\xC3\xA9.gif", at(1600000000), 9007199254740993}};
    GIFLibraryStore::write(entries);
    EXPECT_EQ(GIFLibraryStore::load().size(), 2u);
    EXPECT_EQ(GIFLibraryStore::load()[0], entries[0]);
    EXPECT_EQ(GIFLibraryStore::load()[1].path, entries[1].path);
}

TEST(GIFLibraryStore, LoadTakesTheFirstCandidateThatDecodes) {
    const std::filesystem::path home = test::testHome() / ".movlark" / "history.json";
    const std::filesystem::path container =
        test::testHome() / "Library/Containers/com.movlark.Movlark/Data/.movlark/history.json";
    const std::string containerFile =
        sidecar(R"({"filename":"c.gif","path":"/c.gif","createdAt":"2024-01-01T00:00:00Z","fileSize":1})");
    struct Row {
        const char* name;
        // Without a value no home file is written, which leaves only the container's copy.
        std::optional<std::string> homeFile;
        // "/c.gif" here means that the home file was rejected and loading moved on to the
        // container's. One bad entry is enough for that: its valid neighbours are not kept.
        std::vector<std::string> expectedPaths;
    } rows[] = {
        {"no home copy: the container's", std::nullopt, {"/c.gif"}},
        {"home copy wins", sidecar(kEntryA), {"/home/u/a.gif"}},
        {"an empty home list still wins", sidecar(""), {}},
        {"version 2 is read the same", sidecar(kEntryA, "2"), {"/home/u/a.gif"}},
        {"escaped and plain slashes",
         sidecar(R"({"filename":"a","path":"\/x/y","createdAt":"2024-01-01T00:00:00Z","fileSize":1})"),
         {"/x/y"}},
        {"an offset zone is an internet date-time",
         sidecar(R"({"filename":"a","path":"/o","createdAt":"2024-01-01T00:00:00+02:00","fileSize":1})"),
         {"/o"}},
        {"one entry without fileSize rejects the file",
         sidecar(kEntryA + R"(,{"filename":"x","path":"/x","createdAt":"2024-01-01T00:00:00Z"})"),
         {"/c.gif"}},
        {"fractional seconds reject the file",
         sidecar(R"({"filename":"a","path":"/a","createdAt":"2024-01-01T00:00:00.5Z","fileSize":1})"),
         {"/c.gif"}},
        {"no zone rejects the file",
         sidecar(R"({"filename":"a","path":"/a","createdAt":"2024-01-01T00:00:00","fileSize":1})"),
         {"/c.gif"}},
        {"fractional size rejects the file",
         sidecar(R"({"filename":"a","path":"/a","createdAt":"2024-01-01T00:00:00Z","fileSize":1.5})"),
         {"/c.gif"}},
        {"a size as text rejects the file",
         sidecar(R"({"filename":"a","path":"/a","createdAt":"2024-01-01T00:00:00Z","fileSize":"1"})"),
         {"/c.gif"}},
        {"no version rejects the file", std::string(R"({"entries":[]})"), {"/c.gif"}},
        {"not JSON", std::string("{"), {"/c.gif"}},
        // A NUL would end the parser's input early and hide what follows it.
        {"a NUL after the document rejects the file", sidecar(kEntryA) + std::string(1, '\0') + "junk", {"/c.gif"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The home file of the row before must go first, or a row without one would read the old
        // content.
        std::filesystem::remove(home);
        if (row.homeFile) test::writeFile(home, *row.homeFile);
        test::writeFile(container, containerFile);
        std::vector<std::string> paths;
        for (const Entry& entry : GIFLibraryStore::load())
            paths.push_back(entry.path);
        EXPECT_EQ(paths, row.expectedPaths);
    }
}

TEST(GIFLibraryStore, TheEnvironmentVariableNamesTheOnlyCandidate) {
    // A valid file in the usual place, so an empty result below shows that it is not used as a
    // fallback once the variable is set.
    test::writeFile(test::testHome() / ".movlark" / "history.json", sidecar(kEntryA));
    test::ScopedEnvironment env;
    for (const char* value : {"", "/nonexistent/history.json"}) {
        SCOPED_TRACE(value);
        env.set("MOVLARK_HISTORY_FILE", std::string(value));
        EXPECT_EQ(GIFLibraryStore::readCandidates(), std::vector<std::filesystem::path>{value});
        EXPECT_TRUE(GIFLibraryStore::load().empty());
    }
    // A readable file in a fresh folder shows the other side: the variable's file is loaded, and
    // its one entry replaces the home list instead of joining it.
    std::filesystem::path other = test::makeTempDir() / "other.json";
    test::writeFile(
        other,
        sidecar(R"({"filename":"o","path":"/o.gif","createdAt":"2024-01-01T00:00:00Z","fileSize":3})"));
    env.set("MOVLARK_HISTORY_FILE", other.string());
    ASSERT_EQ(GIFLibraryStore::load().size(), 1u);
    EXPECT_EQ(GIFLibraryStore::load()[0].path, "/o.gif");
}

} // namespace
} // namespace movlark
