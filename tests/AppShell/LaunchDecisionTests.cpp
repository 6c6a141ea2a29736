/*
 * Pins the decisions taken around a start: which intent applies, whether the splash shows, which
 * arguments become files to open, what the notice about unopened files says, and when a reopen
 * shows home. Most tests are tables of inputs and expected results walked by a loop, with
 * SCOPED_TRACE naming the row so that a failure can be traced to its data. The functions get their
 * inputs as arguments, so row order doesn't matter there. The last test differs: the holders are
 * state shared across the process, so its steps build on one another and must run in order.
 */
#include "Shell/AppPresentation.hpp"
#include "App/LaunchEvents.hpp"
#include "App/LaunchIntent.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/UnopenedFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Labels a failing row. An unset variable and an empty one read differently: nullopt gives
// "MOVLARK_CLI unset", an empty string gives "MOVLARK_CLI=".
std::string describe(const std::vector<std::string>& args, const std::optional<std::string>& cli) {
    std::string text = cli ? "MOVLARK_CLI=" + *cli : "MOVLARK_CLI unset";
    for (const auto& arg : args)
        text += " " + arg;
    return text;
}

// The first intent comes from flags and environment alone; the settled one also weighs the two
// events. An automation flag outlasts both events, as the --no-splash row shows. Otherwise an
// opened document wins over a login URL, and a login URL turns normal into login.
TEST(LaunchIntentDecision, FirstAndSettledIntentsFollowFlagsEnvironmentAndEvents) {
    using I = LaunchIntent;
    struct Row {
        std::vector<std::string> args;
        // nullopt means the variable is unset, which is a different input from a variable set to
        // an empty string.
        std::optional<std::string> cli;
        bool opened;
        bool loginURL;
        I first;
        I settled;
        // Kept apart from the intent because automation doesn't imply it: --uitesting gives
        // automation with false here, while --no-splash gives automation with true.
        bool cliLaunch;
    };
    // The value of the variable matters, not its presence: --background with "1" is automation and
    // a CLI launch, but with "true" it stays a login.
    const Row rows[] = {
        {{}, std::nullopt, false, false, I::normal, I::normal, false},
        {{"--background"}, "1", false, false, I::automation, I::automation, true},
        {{"--background"}, "true", false, false, I::login, I::login, false},
        {{}, "yes", false, false, I::normal, I::normal, false},
        {{}, "", false, false, I::normal, I::normal, false},
        {{"--uitesting"}, std::nullopt, false, false, I::automation, I::automation, false},
        {{"--no-splash"}, std::nullopt, true, true, I::automation, I::automation, true},
        {{"--background"}, std::nullopt, true, false, I::login, I::openDocument, false},
        {{}, std::nullopt, true, true, I::normal, I::openDocument, false},
        {{}, std::nullopt, false, true, I::normal, I::login, false},
        // Flags are whole elements: a look-alike is no flag.
        {{"--no-splash=1", "--uitesting-open-settings", "-background"},
         std::nullopt,
         false,
         false,
         I::normal,
         I::normal,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row.args, row.cli) + (row.opened ? " +opened" : "") +
                     (row.loginURL ? " +login" : ""));
        // The context carries no events, so the same object serves both calls and the events enter
        // as separate arguments of the settled one.
        const LaunchContext context{row.args, row.cli};
        EXPECT_EQ(firstLaunchIntent(context), row.first);
        EXPECT_EQ(settledLaunchIntent(context, row.opened, row.loginURL), row.settled);
        EXPECT_EQ(context.isCLILaunch(), row.cliLaunch);
    }
    // A login URL doesn't override an automation flag. The second call shows that "0" in the
    // variable doesn't count as a CLI launch, so the intent becomes login.
    EXPECT_EQ(intentAfterLoginLaunchURL(LaunchContext{{"--uitesting"}, std::nullopt}), I::automation);
    EXPECT_EQ(intentAfterLoginLaunchURL(LaunchContext{{}, "0"}), I::login);
    // The spellings are pinned as text, so changing one fails here even if the enumerators still
    // compile.
    EXPECT_EQ(rawValue(I::automation), "automation");
    EXPECT_EQ(rawValue(I::openDocument), "openDocument");
    EXPECT_EQ(rawValue(I::login), "login");
    EXPECT_EQ(rawValue(I::normal), "normal");
}

// For a normal start, either missing onboarding or a missing grant is enough to show the splash.
// Automation shows it even with both in place, unless it is a CLI launch, which suppresses it even
// with both missing. Document and login starts stay without it in either state shown.
TEST(LaunchIntentDecision, SplashOpensForInterfaceTestsAndIncompleteOnboardingOnly) {
    using I = LaunchIntent;
    struct Row {
        I intent;
        bool cliLaunch;
        bool onboarded;
        bool granted;
        bool splash;
    };
    const Row rows[] = {
        {I::normal, false, true, true, false},      {I::normal, false, false, true, true},
        {I::normal, false, true, false, true},      {I::automation, false, true, true, true},
        {I::automation, true, false, false, false}, {I::openDocument, false, false, false, false},
        {I::login, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.intent)) + " cli=" + std::to_string(row.cliLaunch) +
                     " onboarded=" + std::to_string(row.onboarded) +
                     " granted=" + std::to_string(row.granted));
        EXPECT_EQ(shouldShowSplash(row.intent, row.cliLaunch, row.onboarded, row.granted), row.splash);
    }
}

// A relative name is resolved against the given directory, and the extension is matched without
// regard to case. A file URI may have an empty host or localhost; its escapes are decoded and its
// query and fragment dropped, so "file:/tmp/z.gif?x=1#f" gives "/tmp/z.gif".
TEST(LaunchEvents, OnlyPathsAndLocalFileURIsOfGIFsAndMoviesAreDocuments) {
    struct Row {
        const char* item;
        std::optional<std::string> path;
    };
    // The last extension decides: "a.gif.png" is refused, and so is "/data/mp4", which has no
    // extension at all. A malformed escape, a cut-off one or an encoded NUL refuses the whole item
    // instead of being kept literally.
    const Row rows[] = {
        {"/data/a.gif", "/data/a.gif"},
        {"X.GIF", "/work/X.GIF"},
        {"sub/b.Gif", "/work/sub/b.Gif"},
        {"file:///tmp/y.gif", "/tmp/y.gif"},
        {"FILE://localhost/tmp/two%20words.gif", "/tmp/two words.gif"},
        {"file:/tmp/z.gif?x=1#f", "/tmp/z.gif"},
        {"clip.mp4", "/work/clip.mp4"},
        {"file:///tmp/c.WEBM", "/tmp/c.WEBM"},
        {"/data/m.mov", "/data/m.mov"},
        {"/data/a.webp", std::nullopt},
        {"/data/a.png", std::nullopt},
        {"/data/notes.txt", std::nullopt},
        {"/data/mp4", std::nullopt},
        {"/data/a.gif.png", std::nullopt},
        {"/data/gif", std::nullopt},
        {"http://127.0.0.1:9/x.gif", std::nullopt},
        {"https://example.invalid/x.gif", std::nullopt},
        {"movlark://login-launch", std::nullopt},
        {"file://otherhost/tmp/y.gif", std::nullopt},
        {"file:///tmp/bad%zz.gif", std::nullopt},
        {"file:///tmp/nul%00.gif", std::nullopt},
        {"file:///tmp/cut%2", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        const auto path = documentPath(row.item, "/work");
        // Converted inside the optional so that a refused item equals nullopt and can't be
        // mistaken for an empty path.
        EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, row.path);
    }
}

// Sorting goes by form, not by whether the file can be opened: "c.webp" counts as a document here
// although documentPath refuses that extension. Command values such as "t.gif" stay behind their
// command and don't become documents, and --no-splash is dropped from all three lists.
TEST(LaunchEvents, ArgumentsSplitIntoDocumentsLinksCommandsOrAReopen) {
    const auto split = splitLaunchArguments(
        {"--no-splash", "a.gif", "movlark://login-launch", "--show-thumbnail", "t.gif", "--temporary",
         "file:///b.gif", "--preview", "p.gif", "http://127.0.0.1:9/x.gif", "--show-home", "c.webp"});
    EXPECT_EQ(split.documents, (std::vector<std::string>{"a.gif", "file:///b.gif", "c.webp"}));
    EXPECT_EQ(split.urls, (std::vector<std::string>{"movlark://login-launch", "http://127.0.0.1:9/x.gif"}));
    EXPECT_EQ(split.developerCommands, (std::vector<std::string>{"--show-thumbnail", "t.gif", "--temporary",
                                                                 "--preview", "p.gif", "--show-home"}));
    EXPECT_FALSE(split.isReopen());
    // A reopen means that no document, link or command is left. Flags such as --no-splash don't
    // prevent it, so a list of nothing but those flags still counts.
    EXPECT_TRUE(splitLaunchArguments({}).isReopen());
    EXPECT_TRUE(splitLaunchArguments({"--no-splash", "--uitesting-seed-library=2"}).isReopen());
    EXPECT_FALSE(splitLaunchArguments({"x.webp"}).isReopen())
        << "a document that is then refused is no reopen";

    for (const char* url : {"movlark://login-launch", "movlark://login-launch/", "MOVLARK://login-launch",
                            "movlark://login-launch?x"}) {
        SCOPED_TRACE(url);
        // The match is exact: a trailing slash, an upper-case scheme or a query makes it fail. The
        // string_view matters, since comparing two const char pointers would compare addresses
        // instead of text.
        EXPECT_EQ(isLoginLaunchURL(url), std::string_view(url) == "movlark://login-launch");
    }
}

// Each file opens a viewer with its animation decoded: one message naming hundreds opens a few
// and says how many it left.
TEST(LaunchEvents, OneMessageOpensAtMostTheStatedNumberOfFiles) {
    // The sizes sit on both sides of the limit: at 20 nothing is left over, at 21 one file is, and
    // at 301 there are 281.
    for (const std::size_t given : {std::size_t{0}, std::size_t{1}, kMaxDocumentsPerMessage,
                                    kMaxDocumentsPerMessage + 1, std::size_t{301}}) {
        SCOPED_TRACE(given);
        std::vector<std::filesystem::path> files;
        for (std::size_t i = 0; i < given; ++i) files.push_back("/g/" + std::to_string(i) + ".gif");
        // Shortens the vector in place and returns how many entries it dropped, so the original
        // count must come from given afterwards.
        const std::size_t left = keepDocumentsToOpen(files);
        EXPECT_EQ(files.size(), std::min(given, kMaxDocumentsPerMessage));
        EXPECT_EQ(left, given - files.size());
        // Shows that the front of the list survives: of 21 files the last one kept is "/g/19.gif".
        // The guard is needed because back() on an empty vector is undefined, and the first round
        // has no files.
        if (!files.empty()) EXPECT_EQ(files.back(), "/g/" + std::to_string(files.size() - 1) + ".gif");
    }
    // Other tests rely on this number in literal form, such as the index 19 and the "at most 20
    // files" text, so a new limit means changing them too.
    EXPECT_EQ(kMaxDocumentsPerMessage, 20u);
}

// What one start hands over is sorted into the files to open and those left unopened, by reason,
// each named as a person knows it.
TEST(LaunchEvents, HandedOverItemsSortIntoFilesToOpenAndNamedUnopenedOnes) {
    std::vector<std::string> items = {"a.png",
                                      "file:///pics/b%20c.JPG",
                                      "clip.mp4",
                                      "file://otherhost/x.gif",
                                      "file:///bad%zz.gif",
                                      "",
                                      "dir/",
                                      "/data/notes.txt"};
    // With clip.mp4 these make 23 files that could open, so 20 are kept and the last three go over
    // the limit.
    for (int i = 0; i < 22; ++i)
        items.push_back("g" + std::to_string(i) + ".gif");
    const SortedDocuments sorted = sortDocuments(items, "/work");
    // An assertion that stops the test, because the lines below index up to element 19.
    ASSERT_EQ(sorted.files.size(), kMaxDocumentsPerMessage);
    EXPECT_EQ(sorted.files[0], "/work/clip.mp4");
    // clip.mp4 takes slot 0, which shifts the numbered files by one: slot 19 holds g18.
    EXPECT_EQ(sorted.files[19], "/work/g18.gif");
    EXPECT_EQ(sorted.unopened.otherKinds, (std::vector<std::string>{"a.png", "b c.JPG", "dir/", "notes.txt"}));
    // These have no usable local path to take a name from, so the URI is listed as it was given.
    EXPECT_EQ(sorted.unopened.notLocal,
              (std::vector<std::string>{"file://otherhost/x.gif", "file:///bad%zz.gif"}));
    EXPECT_EQ(sorted.unopened.overLimit, (std::vector<std::string>{"g19.gif", "g20.gif", "g21.gif"}));
    EXPECT_EQ(sorted.unopened.limit, kMaxDocumentsPerMessage);

    const SortedDocuments fine = sortDocuments({"x.GIF", "file:///y.webm"}, "/");
    EXPECT_EQ(fine.files.size(), 2u);
    EXPECT_TRUE(fine.unopened.empty());
}

// The notice names a few of the files not opened, then how many more, and says why for each
// reason, on a line of its own.
TEST(LaunchEvents, TheNoticeNamesTheFilesNotOpenedAndWhy) {
    struct Row {
        const char* label;
        // The braces in the rows fill, in order, other kinds, not local, over the limit, and the
        // limit itself, which the notice prints.
        UnopenedFiles files;
        // Singular or plural follows the total over all reasons, while the verb follows each line:
        // "every reason" has a plural title, yet its first line says "was".
        const char* title;
        std::string body;
    };
    // 74 characters, which the notice cuts to 60 and an ellipsis, so the extension is lost too.
    const std::string longName = std::string(70, 'n') + ".png";
    // Up to three names are written out and the rest are counted: five files give three names "and
    // 2 more". In "odd names" the line break turns into a space, which keeps one line per reason,
    // and the invalid byte turns into U+FFFD.
    const Row rows[] = {
        {"one picture", {{"photo.png"}, {}, {}, 20}, "File Not Opened",
         "\u201cphoto.png\u201d was not opened: only GIF images and movies open in Movlark."},
        {"two", {{"a.png", "b.jpg"}, {}, {}, 20}, "Files Not Opened",
         "\u201ca.png\u201d and \u201cb.jpg\u201d were not opened: only GIF images and movies open in Movlark."},
        {"three", {{"a.png", "b.jpg", "c.webp"}, {}, {}, 20}, "Files Not Opened",
         "\u201ca.png\u201d, \u201cb.jpg\u201d and \u201cc.webp\u201d were not opened: only GIF images and "
         "movies open in Movlark."},
        {"many", {{"a.png", "b.jpg", "c.webp", "d.txt", "e.svg"}, {}, {}, 20}, "Files Not Opened",
         "\u201ca.png\u201d, \u201cb.jpg\u201d, \u201cc.webp\u201d and 2 more were not opened: only GIF images "
         "and movies open in Movlark."},
        {"every reason", {{"a.png"}, {"file://far/x.gif"}, {"g20.gif", "g21.gif"}, 20}, "Files Not Opened",
         "\u201ca.png\u201d was not opened: only GIF images and movies open in Movlark.\n"
         "\u201cfile://far/x.gif\u201d was not opened: Movlark opens only files on this computer.\n"
         "\u201cg20.gif\u201d and \u201cg21.gif\u201d were not opened: Movlark opens at most 20 files at a time."},
        // A name may hold a line break, bytes that are no UTF-8, or be kilobytes long.
        {"odd names", {{"two\nlines.png", "bad\xff.png", longName}, {}, {}, 20}, "Files Not Opened",
         "\u201ctwo lines.png\u201d, \u201cbad\uFFFD.png\u201d and \u201c" + std::string(60, 'n') +
             "\u2026\u201d were not opened: only GIF images and movies open in Movlark."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const NotificationContent content = NotificationManager::filesNotOpenedContent(row.files);
        EXPECT_EQ(content.title, row.title);
        EXPECT_EQ(content.body, row.body);
        EXPECT_TRUE(content.actions.empty());
    }
}

// The wait applies to login starts alone and its bound is inclusive: 29.999 seconds is too early,
// 30.0 is enough. With home already open, a reopen shows it even after one second.
TEST(LaunchEvents, AReopenWaitsThirtySecondsAfterALoginLaunchUnlessHomeIsOpen) {
    using I = LaunchIntent;
    struct Row {
        I intent;
        double elapsed;
        bool homeOpen;
        bool shows;
    };
    const Row rows[] = {
        {I::login, 10, false, false},    {I::login, 29.999, false, false},  {I::login, 30.0, false, true},
        {I::login, 31, false, true},     {I::login, 1, true, true},         {I::normal, 0, false, true},
        {I::automation, 0, false, true}, {I::openDocument, 5, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.intent)) + " after " + std::to_string(row.elapsed) +
                     (row.homeOpen ? " home open" : ""));
        EXPECT_EQ(reopenShowsHome(row.intent, row.elapsed, row.homeOpen), row.shows);
    }
    const double before = systemUptimeSeconds();
    EXPECT_GT(before, 0.0);
    // Equality is allowed because two readings in quick succession may return the same value.
    EXPECT_GE(systemUptimeSeconds(), before);
}

// Holders form a set: a viewer keeps the application regular after the home window closed, a
// second retain needs no second release, a release of what was never held changes nothing.
TEST(AppPresentation, ThePolicyFollowsTheSetOfHolders) {
    using H = AppPresentation::Holder;
    using P = AppPresentation::Policy;
    // Unlike the rows above, a step isn't independent: its policy is the one expected after it and
    // all steps before it.
    struct Step {
        bool retain;
        H holder;
        P policy;
    };
    // The viewer is retained twice, in the third and fifth steps, and released once in the sixth,
    // which already gives accessory; a counter would still be at one and stay regular. The first
    // step releases a holder that was never retained. The last step leaves the set empty again for
    // whatever runs next in the process.
    const Step steps[] = {
        {false, H::settings, P::accessory}, {true, H::mainWindow, P::regular},
        {true, H::viewer, P::regular},      {false, H::mainWindow, P::regular},
        {true, H::viewer, P::regular},      {false, H::viewer, P::accessory},
        {true, H::splash, P::regular},      {false, H::splash, P::accessory},
    };
    // Stops the test at once if an earlier one in the same process left a holder behind, since the
    // expected policies assume an empty set at the start.
    ASSERT_EQ(AppPresentation::policy(), P::accessory);
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        if (step.retain)
            AppPresentation::retain(step.holder);
        else
            AppPresentation::release(step.holder);
        EXPECT_EQ(AppPresentation::policy(), step.policy);
        // Holds for the holders retained here, the main window, viewer and splash; settings is
        // released but not retained, so the table says nothing about it as a primary window.
        EXPECT_EQ(AppPresentation::hasPrimaryWindow(), step.policy == P::regular);
    }
}

} // namespace
} // namespace movlark::test
