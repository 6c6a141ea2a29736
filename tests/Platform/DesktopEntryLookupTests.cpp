/*
 * Checks how desktop entries are split into arguments, parsed, listed and matched to a MIME type.
 * The first two tests pass text straight to splitExec and parse. The fixture tests instead write
 * small .desktop files into temporary folders and point the XDG variables at them, so lookups go
 * to those folders and not to the machine's own. Files must be written before the lookup that
 * should see them.
 */
#include "Platform/DesktopEntry.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Creates the parent folders first because an ofstream cannot. The stream is a temporary, closed
// at the end of the statement, so the text is written out before the next lookup. An existing file
// is replaced.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Puts `extra` directly after the Exec line, so its keys land in the main group; pass whole lines,
// each ending in a newline.
std::string entryText(const std::string& name, const std::string& exec, const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

TEST(DesktopEntry, SplitsExecTheDesktopEntryWay) {
    struct Row {
        std::string exec;
        std::optional<Args> expected;
    };
    // Quotes may open in the middle of an argument: ab"c d"e is one argument, abc de. A field code
    // standing alone vanishes with its argument, while --file=%f keeps --file=. An empty quoted
    // argument is kept. An unterminated quote gives nullopt, which differs from the empty list
    // that an empty string gives.
    const std::vector<Row> rows = {
        {"xterm", Args{"xterm"}},
        {"  spaced   out\targs ", Args{"spaced", "out", "args"}},
        {R"(/opt/app/run "hello world" %U)", Args{"/opt/app/run", "hello world"}},
        {R"(prog "a \"quoted\" \$x \\ \`" tail)", Args{"prog", R"(a "quoted" $x \ `)", "tail"}},
        {R"(prog "" x)", Args{"prog", "", "x"}},
        {"prog %f %F %u %U %i %c %k %d %D %n %N %v %m", Args{"prog"}},
        {"prog %% 50%%", Args{"prog", "%", "50%"}},
        {"prog --file=%f", Args{"prog", "--file="}},
        {"prog ab\"c d\"e", Args{"prog", "abc de"}},
        {R"(prog "unterminated)", std::nullopt},
        {"", Args{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exec);
        EXPECT_EQ(DesktopEntry::splitExec(row.exec), row.expected);
    }
}

TEST(DesktopEntry, ParsesOnlyVisibleApplicationEntries) {
    // String escapes come off before the Exec quoting: four backslashes make one.
    auto entry = DesktopEntry::parse(
        "# comment\n[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
        "Exec=edit \"a\\\\\\\\b\" \\s%F\nStartupWMClass=EditorWM\n"
        "MimeType=text/plain;text/x-c\\;odd;\n[Desktop Action new]\nName=Other\nExec=other\n",
        "editor.desktop");
    ASSERT_TRUE(entry);
    // Neither the localised Name[de] nor the Name in the later action group may replace the main
    // one.
    EXPECT_EQ(entry->name, "Editor");
    // The escaped \s turns into a space, so %F stands alone and is dropped, leaving two arguments.
    EXPECT_EQ(entry->commandLine(), (Args{"edit", "a\\b"}));
    EXPECT_EQ(entry->windowClass(), "EditorWM");
    // An escaped semicolon belongs to its item instead of ending it, and the closing semicolon
    // adds no empty item.
    EXPECT_EQ(entry->mimeTypes, (Args{"text/plain", "text/x-c;odd"}));

    auto plain = DesktopEntry::parse(entryText("Plain", "/usr/bin/plain-tool --new"), "plain.desktop");
    ASSERT_TRUE(plain);
    // Without StartupWMClass the class is taken from the program: /usr/bin/plain-tool --new loses
    // its folder and its argument.
    EXPECT_EQ(plain->windowClass(), "plain-tool");

    // Refused in turn: a type other than Application, a hidden entry, keys outside the main group,
    // and empty text.
    for (const std::string& text :
         {std::string("[Desktop Entry]\nType=Link\nName=L\nURL=x\n"),
          entryText("Gone", "gone", "Hidden=true\n"),
          std::string("[Other Group]\nType=Application\nName=X\nExec=x\n"), std::string()}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DesktopEntry::parse(text, "x.desktop"));
    }
}

// Separate home, system and config folders for each test. XDG_CONFIG_DIRS names a folder that is
// not created, and XDG_CURRENT_DESKTOP gets no value, so that no mimeapps.list of the machine or
// of a particular desktop decides a result.
struct EntryFolders : ::testing::Test {
    fs::path home = test::makeTempDir("data-home");
    fs::path system = test::makeTempDir("data-system");
    fs::path config = test::makeTempDir("config");
    test::ScopedEnvironment environment;
    void SetUp() override {
        environment.set("XDG_DATA_HOME", home.string())
            .set("XDG_DATA_DIRS", system.string())
            .set("XDG_CONFIG_HOME", config.string())
            .set("XDG_CONFIG_DIRS", (config / "none").string())
            .set("XDG_CURRENT_DESKTOP", std::nullopt);
    }
};

TEST_F(EntryFolders, EarlierFoldersShadowLaterOnesByFileId) {
    writeFile(home / "applications/shared.desktop", entryText("Mine", "mine"));
    writeFile(system / "applications/shared.desktop", entryText("System", "system"));
    // A hidden entry in the earlier folder still claims its file id, so the visible system entry
    // of the same id must not show up.
    writeFile(home / "applications/hidden.desktop", entryText("H", "h", "Hidden=true\n"));
    writeFile(system / "applications/hidden.desktop", entryText("Hidden system", "hs"));
    // The subfolder becomes part of the id, with a dash for the slash: vendor/tool.desktop is
    // listed as vendor-tool.desktop.
    writeFile(system / "applications/vendor/tool.desktop", entryText("Tool", "tool"));
    // A TryExec program that does not exist keeps the entry out of the list; the next entry has
    // the same key with a program that is there.
    writeFile(system / "applications/missing.desktop",
              entryText("Missing", "m", "TryExec=/nonexistent/prog\n"));
    writeFile(system / "applications/present.desktop", entryText("Present", "p", "TryExec=/bin/sh\n"));

    std::vector<std::string> seen;
    for (const DesktopEntry& entry : DesktopEntry::installed())
        seen.push_back(entry.fileId + "=" + entry.name);
    // Comparing vectors checks the order too: the home folder's entry comes before those of the
    // system folder.
    EXPECT_EQ(seen, (Args{"shared.desktop=Mine", "present.desktop=Present", "vendor-tool.desktop=Tool"}));
}

TEST_F(EntryFolders, DefaultForAMimeTypeFollowsMimeappsListThenMimeType) {
    writeFile(system / "applications/lister.desktop",
              entryText("Lister", "lister", "MimeType=text/plain;\n"));
    writeFile(system / "applications/chosen.desktop", entryText("Chosen", "chosen"));
    writeFile(system / "applications/added.desktop", entryText("Added", "added"));

    // Looks up afresh at each call, so the same question can be asked again after each file is
    // added.
    auto defaultName = [] {
        auto entry = DesktopEntry::defaultFor("text/plain");
        return entry ? entry->name : std::string("none");
    };
    // No mimeapps.list exists yet, so only Lister's own MimeType key can answer.
    EXPECT_EQ(defaultName(), "Lister");
    // Added has no MimeType key, so the association in this list is the only thing that can put it
    // ahead of Lister.
    writeFile(system / "applications/mimeapps.list", "[Added Associations]\ntext/plain=added.desktop;\n");
    EXPECT_EQ(defaultName(), "Added");
    // An id that is not installed is passed over for the next one.
    writeFile(config / "mimeapps.list",
              "[Default Applications]\ntext/plain=absent.desktop;chosen.desktop;\n");
    // The user's default also outranks the system folder's added association.
    EXPECT_EQ(defaultName(), "Chosen");
    EXPECT_FALSE(DesktopEntry::defaultFor("image/x-none"));
}

} // namespace
} // namespace movlark
