/*
 * Checks how a desktop entry's Exec line turns into an argument list for one file, and how
 * installed desktop entries turn into the share menu. The first test works on strings alone. The
 * second builds a small set of applications in a temporary folder and points the environment at
 * it, so the menu follows from the files written here and not from the machine. No application is
 * launched; only ids, titles and arguments are compared.
 */
#include "Library/ShareTargets.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

TEST(ShareTargets, TheFileTakesTheFirstFileCodesPlace) {
    // The space must not split the argument, and the percent sign must not be taken for a field
    // code once the path is filled in.
    const fs::path file = "/tmp/my rec%.gif";
    struct Row {
        const char* exec;
        std::vector<std::string> argv;
    };
    // %f and %F give the plain path, %u and %U a file URI with the space as %20 and the percent
    // sign as %25. Later file codes vanish along with their argument, as do %c and %i, and a line
    // without a file code gets the path at the end. An unclosed quote or an empty line gives no
    // arguments at all.
    const Row rows[] = {
        {"viewer %f", {"viewer", "/tmp/my rec%.gif"}},
        {"viewer --open=%F --new", {"viewer", "--open=/tmp/my rec%.gif", "--new"}},
        {"browser %U", {"browser", "file:///tmp/my%20rec%25.gif"}},
        {"viewer %u %f", {"viewer", "file:///tmp/my%20rec%25.gif"}},
        {"editor --name %c %i", {"editor", "--name", "/tmp/my rec%.gif"}},
        {"\"/opt/My App/run\" %%d %f", {"/opt/My App/run", "%d", "/tmp/my rec%.gif"}},
        {"viewer \"%f\"", {"viewer", "/tmp/my rec%.gif"}},
        {"broken \"%f", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exec);
        EXPECT_EQ(ShareTargets::commandForFile(row.exec, file), row.argv);
    }
}

// The id is the file name, which reappears after "openWith:" in the target's id. The temporary
// stream closes at the end of the statement, so the entry is on disk before any lookup.
void writeEntry(const fs::path& folder, const std::string& id, const std::string& body) {
    fs::create_directories(folder);
    std::ofstream(folder / id) << "[Desktop Entry]\nType=Application\n" << body;
}

// The menu of the picker: the default handler first, then the other applications that take the
// type by name (never this application, never the default twice, never one for other types),
// copy, e-mail only with xdg-email on PATH, and the file manager last.
TEST(ShareTargets, OffersTheDesktopsWaysInMenuOrder) {
    const fs::path home = makeTempDir("share-home");
    const fs::path apps = home / "data" / "applications";
    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    writeEntry(apps, "viewer.desktop", "Name=Viewer\nExec=viewer %f\nMimeType=image/gif;image/png;\n");
    writeEntry(apps, "zed.desktop", "Name=Zed Paint\nExec=zed %U\nMimeType=image/gif;\n");
    // Written after "Zed Paint" yet expected before it, so creation order cannot pass for sorting
    // by name.
    writeEntry(apps, "another.desktop", "Name=Another Paint\nExec=another\nMimeType=image/gif;\n");
    writeEntry(apps, "text.desktop", "Name=Text\nExec=text %f\nMimeType=text/plain;\n");
    writeEntry(apps, "com.movlark.Movlark.desktop", "Name=Movlark\nExec=movlark %F\nMimeType=image/gif;\n");
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "mimeapps.list") << "[Default Applications]\nimage/gif=viewer.desktop\n";
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (home / "data").string());
    // Points at a folder that is never created. Leaving the variable unset would bring in the
    // standard system folders and their applications.
    environment.set("XDG_DATA_DIRS", (home / "none").string());
    environment.set("XDG_CONFIG_HOME", (home / "config").string());
    environment.set("XDG_CONFIG_DIRS", (home / "none").string());
    environment.set("XDG_CURRENT_DESKTOP", std::nullopt);

    const fs::path file = "/tmp/rec.gif";
    auto ids = [&] {
        std::vector<std::string> found;
        for (const ShareTarget& target : ShareTargets::forFile(file, "image/gif"))
            found.push_back(target.id);
        return found;
    };
    // With only the still empty `bin` on PATH, an xdg-email installed on the machine cannot be
    // found.
    environment.set("PATH", bin.string());
    EXPECT_EQ(ids(), (std::vector<std::string>{"open", "openWith:another.desktop", "openWith:zed.desktop",
                                               "copyFile", "reveal"}));

    const fs::path mailer = bin / "xdg-email";
    std::ofstream(mailer) << "#!/bin/sh\n";
    // A freshly written file has no execute permission, so it is granted here to make the script
    // count as a program.
    fs::permissions(mailer, fs::perms::owner_all);
    const std::vector<ShareTarget> targets = ShareTargets::forFile(file, "image/gif");
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[1].title, "Open With Another Paint");
    EXPECT_EQ(targets[1].argv, (std::vector<std::string>{"another", "/tmp/rec.gif"}));
    EXPECT_EQ(targets[2].argv, (std::vector<std::string>{"zed", "file:///tmp/rec.gif"}));
    EXPECT_EQ(targets[4].id, "email");
    // The e-mail command starts with the full path found through PATH, not the bare name.
    EXPECT_EQ(targets[4].argv, (std::vector<std::string>{mailer.string(), "--attach", "/tmp/rec.gif"}));
}

} // namespace
} // namespace movlark::test
