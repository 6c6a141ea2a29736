#include "Driving/ApplicationCatalog.hpp"
#include "Driving/ScriptError.hpp"
#include "Foundation/CurrentTask.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Kind = ApplicationCatalog::Target::Kind;

TEST(ApplicationCatalog, ComparesNamesByUnicodeCaseFolding) {
    struct Row {
        std::string haystack, needle;
        bool contains;
    };
    const std::vector<Row> rows = {
        {"XTerm", "term", true},
        {"XTerm", "TERM", true},
        {"Firefox-esr", "FIREFOX", true},
        {"Straße", "STRASSE", true},
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
        {"Gedit", "gedit-x", false},
        {"Gedit", "", false},
        {"", "x", false},
        {"Chromium", "chrome", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.haystack + " / " + row.needle);
        EXPECT_EQ(ApplicationCatalog::caseFoldedContains(row.haystack, row.needle), row.contains);
    }
    EXPECT_TRUE(ApplicationCatalog::caseFoldedEquals("Safari", "SAFARI"));
    EXPECT_FALSE(ApplicationCatalog::caseFoldedEquals("Safari", "Saf"));
}

struct Catalog : ::testing::Test {
    fs::path data = test::makeTempDir("data");
    fs::path bin = test::makeTempDir("bin");
    test::ScopedEnvironment environment;

    void SetUp() override {
        environment.set("XDG_DATA_HOME", data.string())
            .set("XDG_DATA_DIRS", (data / "none").string())
            .set("XDG_CONFIG_HOME", (data / "config").string())
            .set("XDG_CONFIG_DIRS", (data / "none").string())
            .set("PATH", bin.string());
        writeEntry("org.example.Editor.desktop",
                   "Name=My Editor\nExec=\"" + (bin / "editor").string() +
                       "\" --new-window \"two words\" %F\nStartupWMClass=ExampleEditorWM\n"
                       "MimeType=text/plain;\n");
        writeEntry("files.desktop", "Name=Files\nExec=files %U\nMimeType=inode/directory;\n");
        for (const char* program : {"mytool", "editor", "mousepad"}) {
            std::ofstream(bin / program) << "#!/bin/sh\n";
            fs::permissions(bin / program, fs::perms::owner_all);
        }
    }
    void writeEntry(const std::string& id, const std::string& keys) {
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / id) << "[Desktop Entry]\nType=Application\n" << keys;
    }
};

// Terminals are windows of the script's own; which names stand for one.
TEST_F(Catalog, KnowsTerminals) {
    writeEntry("debian-xterm.desktop", "Name=XTerm\nExec=xterm\nCategories=System;TerminalEmulator;\n");
    writeEntry("kitty.desktop",
               "Name=Kitty\nExec=/opt/kitty/bin/kitty\nCategories=System;TerminalEmulator;\n");
    for (const char* program : {"xterm", "kitty", "x-terminal-emulator"}) {
        std::ofstream(bin / program) << "#!/bin/sh\n";
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    const std::vector<std::pair<std::string, bool>> rows = {
        {"Terminal", true},            // the table's terminal
        {"xterm", true},               // the entry, by its name
        {"debian-xterm", true},        // the entry, by its file id
        {"kitty", true},               // the entry's name, though PATH has it too
        {"x-terminal-emulator", true}, // the desktop's terminal alternative on PATH
        {"my editor", false},
        {"mytool", false},
        {"Finder", false},
    };
    for (const auto& [name, terminal] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ApplicationCatalog::resolve(name).terminal, terminal);
    }
    // A program on PATH that a terminal entry starts is a terminal by itself too.
    fs::remove(data / "applications" / "debian-xterm.desktop");
    writeEntry("other.desktop", "Name=Console\nExec=xterm -class Console\nCategories=TerminalEmulator;\n");
    EXPECT_TRUE(ApplicationCatalog::resolve("xterm").terminal);
}

TEST_F(Catalog, ResolvesTheTableThenEntriesThenPath) {
    const std::string editor = (bin / "editor").string();
    const Args editorArgv{editor, "--new-window", "two words"};
    struct Row {
        std::string name;
        Kind kind;
        Args argv;
        Args windowClasses;
        bool fromTable;
    };
    const std::vector<Row> rows = {
        {"Terminal", Kind::program, {"xterm"}, {"XTerm"}, true},
        {"TERMINAL", Kind::program, {"xterm"}, {"XTerm"}, true},
        {"Terminal.app", Kind::none, {}, {}, false},
        {"Finder", Kind::homeFolder, {}, {"files"}, true},
        {"TextEdit", Kind::program, editorArgv, {"ExampleEditorWM"}, true},
        {"Text Edit", Kind::program, editorArgv, {"ExampleEditorWM"}, true},
        {"Safari", Kind::unsupported, {}, {}, true},
        {"my editor", Kind::program, editorArgv, {"ExampleEditorWM"}, false},
        {"org.example.Editor", Kind::program, editorArgv, {"ExampleEditorWM"}, false},
        {"org.example.editor.desktop", Kind::program, editorArgv, {"ExampleEditorWM"}, false},
        {"exampleeditorwm", Kind::program, editorArgv, {"ExampleEditorWM"}, false},
        {"mytool", Kind::program, {"mytool"}, {"mytool"}, false},
        {"MyTool", Kind::program, {"mytool"}, {"mytool"}, false},
        // An editor that would open a second start's document as a tab of the user's window.
        {"mousepad", Kind::program, {"mousepad", "--opening-mode=window"}, {"mousepad"}, false},
        // Names that would mean something to a shell are only ever names.
        {"mytool; touch x", Kind::none, {}, {}, false},
        {"$(mytool)", Kind::none, {}, {}, false},
        {"\"mytool\"", Kind::none, {}, {}, false},
        {(bin / "mytool").string(), Kind::none, {}, {}, false},
        {"../bin/mytool", Kind::none, {}, {}, false},
        {"", Kind::none, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationCatalog::Target target = ApplicationCatalog::resolve(row.name);
        EXPECT_EQ(target.kind, row.kind);
        EXPECT_EQ(target.argv, row.argv);
        EXPECT_EQ(target.windowClasses, row.windowClasses);
        EXPECT_EQ(target.fromTable, row.fromTable);
    }
}

// Editors and terminals whose second start would land in a window already open (a tab of the
// user's editor) are asked for a window of their own with the switch each documents, once, and
// not when their command line already says how they open; other programs start as they are.
// Only an application with a desktop entry counts as one that opens a window of its own.
TEST_F(Catalog, AsksEditorsAndTerminalsForAWindowOfTheirOwn) {
    for (const char* program : {"featherpad", "fpad", "gedit", "kate", "xfce4-terminal", "konsole", "leafpad"}) {
        std::ofstream(bin / program) << "#!/bin/sh\n";
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    writeEntry("featherpad.desktop", "Name=FeatherPad\nExec=featherpad %U\nCategories=Utility;TextEditor;\n");
    writeEntry("geany.desktop", "Name=Geany\nExec=/usr/bin/geany --new-instance %F\n");
    writeEntry("mousepad-tabs.desktop", "Name=Tabbed Mousepad\nExec=mousepad -o tab %F\n");
    writeEntry("xfce4-terminal.desktop",
               "Name=Xfce Terminal\nExec=xfce4-terminal\nCategories=System;TerminalEmulator;\n");
    struct Row {
        std::string name;
        Args argv;
        bool desktopApplication;
    };
    const std::vector<Row> rows = {
        {"FeatherPad", {"featherpad", "-w"}, true},
        {"fpad", {"featherpad", "-w"}, true}, // FeatherPad's other name
        {"gedit", {"gedit", "--new-window"}, false},
        {"kate", {"kate", "-n"}, false},
        {"Geany", {"/usr/bin/geany", "--new-instance"}, true},
        {"Tabbed Mousepad", {"mousepad", "-o", "tab"}, true},
        {"mousepad", {"mousepad", "--opening-mode=window"}, false},
        {"Xfce Terminal", {"xfce4-terminal", "--disable-server"}, true},
        {"konsole", {"konsole", "--separate"}, false},
        {"leafpad", {"leafpad"}, false},
        {"My Editor", {(bin / "editor").string(), "--new-window", "two words"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ApplicationCatalog::Target target = ApplicationCatalog::resolve(row.name);
        EXPECT_EQ(target.argv, row.argv);
        EXPECT_EQ(target.desktopApplication, row.desktopApplication);
    }
}

// Another name a program is installed under (fpad, a link to featherpad) stands for that program:
// it starts as the program's own name would, and the program's windows are its windows.
TEST_F(Catalog, AnotherNameOfAProgramIsThatProgram) {
    for (const char* program : {"featherpad", "fpad"}) {
        std::ofstream(bin / program) << "#!/bin/sh\n";
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    for (const bool entry : {true, false}) {
        SCOPED_TRACE(entry ? "with its desktop entry" : "on PATH only");
        if (entry)
            writeEntry("featherpad.desktop", "Name=FeatherPad\nExec=featherpad %U\n");
        else
            fs::remove(data / "applications" / "featherpad.desktop");
        const ApplicationCatalog::Target main = ApplicationCatalog::resolve("featherpad");
        ASSERT_EQ(main.kind, Kind::program);
        for (const char* name : {"fpad", "FPad"}) {
            SCOPED_TRACE(name);
            const ApplicationCatalog::Target other = ApplicationCatalog::resolve(name);
            EXPECT_EQ(other.kind, Kind::program);
            EXPECT_EQ(other.argv, main.argv);
            EXPECT_EQ(other.desktopApplication, entry);
            EXPECT_TRUE(ApplicationCatalog::matches("FeatherPad", name, other));
            EXPECT_TRUE(ApplicationCatalog::matches("featherpad", name, other));
            EXPECT_FALSE(ApplicationCatalog::matches("Mousepad", name, other));
        }
    }
}

// Safari's row is the desktop's WebKit browser, the user's own, asked for a new window; only a
// machine without it refuses the name, saying which package brings it.
TEST_F(Catalog, SafariIsGNOMEWebWhereItIsInstalled) {
    struct Row {
        const char* name;
        std::vector<std::string> programs; // put on PATH
        const char* chosen;                // $MOVLARK_WEBKIT_BROWSER, when set
        Kind kind;
        std::string program;               // argv[0], before "--new-window"
    };
    const std::vector<Row> rows = {
        {"not installed", {}, nullptr, Kind::unsupported, ""},
        {"Debian's program name", {"epiphany-browser"}, nullptr, Kind::program, "epiphany-browser"},
        {"both names", {"epiphany", "epiphany-browser"}, nullptr, Kind::program, "epiphany"},
        {"another program named by the variable", {"epiphany", "webkit-web"}, "webkit-web", Kind::program,
         "webkit-web"},
        {"the variable names a program that is not there", {"epiphany"}, "no-such-web", Kind::unsupported, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = test::makeTempDir("web");
        for (const std::string& program : row.programs) {
            std::ofstream(path / program) << "#!/bin/sh\n";
            fs::permissions(path / program, fs::perms::owner_all);
        }
        test::ScopedEnvironment local;
        local.set("PATH", path.string());
        local.set("MOVLARK_WEBKIT_BROWSER",
                  row.chosen ? std::optional<std::string>(row.chosen) : std::nullopt);
        for (const char* name : {"Safari", "safari"}) {
            const ApplicationCatalog::Target target = ApplicationCatalog::resolve(name);
            EXPECT_EQ(target.kind, row.kind);
            EXPECT_TRUE(target.fromTable);
            EXPECT_FALSE(target.terminal);
            if (row.kind == Kind::program) {
                EXPECT_EQ(target.argv, (Args{(path / row.program).string(), "--new-window"}));
                EXPECT_EQ(target.windowClasses, Args{"Epiphany"});
            } else {
                EXPECT_EQ(target.message, "Unsupported: Safari is not an application here, and GNOME Web, which "
                                          "takes its place, is not installed; install the package epiphany-browser");
            }
        }
    }
}

// No lookup for a name longer than any application's: the refusal says what was refused
// without repeating it whole.
TEST_F(Catalog, RefusesOverlongNames) {
    const std::string name = "My Editor" + std::string(10'000'000, ' ');
    try {
        ApplicationCatalog::resolve(name);
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "Application name 'My Editor" + std::string(55, ' ') +
                      "… (10000009 bytes)' is longer than 1024 bytes");
    }
    EXPECT_EQ(ApplicationCatalog::nameRefusal(std::string(1024, 'a')), std::nullopt);
    EXPECT_EQ(ApplicationCatalog::resolve("my editor" + std::string(1015, '\t')).kind, Kind::none);
}

// The installed entries are read and compared under the caller's task: a cancelled caller ends
// the lookup instead of waiting for it.
TEST_F(Catalog, ACancelledTaskEndsTheLookup) {
    std::stop_source stop;
    stop.request_stop();
    const CurrentTask::Scope cancelled(stop.get_token());
    EXPECT_THROW(ApplicationCatalog::resolve("Not Installed"), CancellationError);
    EXPECT_EQ(ApplicationCatalog::resolve("Terminal").argv, Args{"xterm"}); // the table needs no lookup
}

TEST_F(Catalog, MatchesWindowsByContainmentOrByTheNamesWindowClass) {
    struct Row {
        std::string owner, name;
        bool matches;
    };
    const std::vector<Row> rows = {
        {"XTerm", "Terminal", true},
        {"XTerm", "xterm", true},
        {"Gnome-terminal", "terminal", true},
        {"ExampleEditorWM", "TextEdit", true},
        {"ExampleEditorWM", "My Editor", true},
        {"XTerm", "TextEdit", false},
        {"Firefox-esr", "fire", true},
        {"Firefox-esr", "Terminal", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.owner + " / " + row.name);
        EXPECT_EQ(ApplicationCatalog::matches(row.owner, row.name, ApplicationCatalog::resolve(row.name)),
                  row.matches);
    }
}

} // namespace
} // namespace movlark
