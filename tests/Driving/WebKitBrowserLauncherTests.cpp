/*
 * Checks how GNOME Web is found, configured and started, when its sandbox must be given up, and
 * how one browser is kept across several pages. The launcher tests work on temporary folders and
 * environment variables and start no real browser. The last test swaps in a fake launcher whose
 * sessions are real sleeping processes, so process ids, exits and reaping behave as they would
 * with a browser.
 */
#include "Platform/ProcessRunner.hpp"
#include "Platform/TempFolder.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/WebKitBrowserLauncher.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sys/wait.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The order of the arguments matters: env takes assignments only up to the program name, and "--"
// ends the browser's options, so a URL that looks like an option is still read as an address. The
// keyfile backend makes GSettings read its file below XDG_CONFIG_HOME, which is why that variable
// points into the profile.
TEST(WebKitBrowserLauncher, CommandLineKeepsTheBrowserPrivateAndTheURLAnAddress) {
    const std::vector<std::string> sandboxed{"env",
                                             "GSETTINGS_BACKEND=keyfile",
                                             "XDG_CONFIG_HOME=/p/movlark-webkit-abc/config",
                                             "/usr/bin/epiphany",
                                             "--private-instance",
                                             "--profile=/p/movlark-webkit-abc",
                                             "--",
                                             "--evil-option"};
    EXPECT_EQ(WebKitBrowserLauncher::arguments("/usr/bin/epiphany", "/p/movlark-webkit-abc", "--evil-option", true),
              sandboxed);
    std::vector<std::string> unsandboxed = sandboxed;
    // Index 3 is just after env and its two assignments and just before the program. Any later,
    // the text would reach the browser as an argument instead of setting a variable.
    unsandboxed.insert(unsandboxed.begin() + 3, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1");
    EXPECT_EQ(WebKitBrowserLauncher::arguments("/usr/bin/epiphany", "/p/movlark-webkit-abc", "--evil-option", false),
              unsandboxed);

    const std::filesystem::path profile = test::makeTempDir("profile");
    WebKitBrowserLauncher::writeSettings(profile);
    // This path has to match the XDG_CONFIG_HOME in the command line: GLib looks for
    // glib-2.0/settings/keyfile below that folder, and settings written elsewhere would have no
    // effect.
    std::ifstream file(profile / "config" / "glib-2.0" / "settings" / "keyfile");
    const std::string settings((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The group header and the key are matched as one string, since a key in a keyfile belongs to
    // the group above it.
    EXPECT_NE(settings.find("[org/gnome/epiphany]\nask-for-default=false\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("enable-adblock=false"), std::string::npos) << settings;
}

TEST(WebKitBrowserLauncher, TheChosenBrowserIsTheOnlyOneAndAMissingOneNamesThePackage) {
    const std::filesystem::path folder = test::makeTempDir("bin");
    const std::filesystem::path fake = folder / "my-epiphany";
    std::ofstream(fake) << "#!/bin/sh\nexit 0\n";
    // The file needs its execute permission to count as a program.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_WEBKIT_BROWSER", fake.string());
    EXPECT_EQ(WebKitBrowserLauncher::browserProgram(), fake.string());
    environment.set("MOVLARK_WEBKIT_BROWSER", (folder / "missing").string());
    // A chosen program that does not exist gives an empty string; there is no falling back to a
    // browser installed on the machine.
    EXPECT_EQ(WebKitBrowserLauncher::browserProgram(), "");
    // Stays empty if launch() throws nothing, so the comparison below fails in that case too.
    std::string failure;
    try {
        WebKitBrowserLauncher::system().launch("http://127.0.0.1:1/");
    } catch (const DemoDriverError& error) {
        failure = error.description();
    }
    EXPECT_EQ(failure, "Action failed: GNOME Web is not installed; install the package epiphany-browser "
                       "(scripts/install-deps.sh does)");
    // With no browser chosen the search goes through PATH, and a folder that does not exist leaves
    // nothing to find.
    environment.set("MOVLARK_WEBKIT_BROWSER", std::nullopt).set("PATH", "/nonexistent");
    EXPECT_EQ(WebKitBrowserLauncher::browserProgram(), "");
    // A bare name is looked up in PATH and comes back as the full path.
    environment.set("PATH", folder.string()).set("MOVLARK_WEBKIT_BROWSER", "my-epiphany");
    EXPECT_EQ(WebKitBrowserLauncher::browserProgram(), fake.string());
}

// The sandbox is turned off only where it cannot reach the display: a display on another host,
// or one without its socket file.
TEST(WebKitBrowserLauncher, SandboxIsBlockedOnlyByADisplayItCannotReach) {
    test::ScopedEnvironment environment;
    environment.set("DISPLAY", std::nullopt);
    // With DISPLAY unset, a blocker can only come from the machine itself. It would hide the
    // display reasons tested below, so the test is skipped there.
    if (WebKitBrowserLauncher::sandboxBlocker()) GTEST_SKIP() << "bubblewrap cannot make its namespaces here";
    environment.set("DISPLAY", "otherhost:0");
    // value_or turns a missing blocker into an empty string, which fails the search instead of
    // reading an empty optional.
    EXPECT_NE(WebKitBrowserLauncher::sandboxBlocker().value_or("").find("over the network"), std::string::npos);
    // No host before the colon means a local display, whose socket file carries the display
    // number: X64999. The check holds as long as no server runs under that number.
    environment.set("DISPLAY", ":64999");
    EXPECT_EQ(WebKitBrowserLauncher::sandboxBlocker(),
              "the display :64999 has no socket /tmp/.X11-unix/X64999 to share with it");
}

// Hands out browsers that are plain sleeping processes, and records what it was asked.
class FakeWebKitLauncher : public WebKitBrowserLauncher {
public:
    // The session owns a real process and a real folder, so ending it has something to stop.
    Session launch(const std::string& url) override {
        calls.push_back("launch " + url);
        return Session(ProcessRunner::start({"sleep", "60"}), test::makeTempDir("fake-webkit-profile"));
    }
    // Only records the request; the process id in the entry shows which session was reused.
    void load(Session& session, const std::string& url) override {
        calls.push_back("load " + url + " in " + std::to_string(session.pid()));
    }
    // Requests in the order they came, as "launch URL" or "load URL in PID".
    std::vector<std::string> calls;
};

// The first page opens a browser, the next load in it; a browser that ended is replaced; ending
// stops the process and removes its profile.
TEST(OwnWebKitBrowser, OpensOnceLoadsAfterwardsAndEndsWhatItOpened) {
    // Shared, so that the test can still read the calls after handing the launcher to the browser.
    auto launcher = std::make_shared<FakeWebKitLauncher>();
    OwnWebKitBrowser browser(launcher);
    const int32_t first = browser.show("http://a/");
    EXPECT_EQ(browser.show("http://b/"), first);
    ASSERT_EQ(launcher->calls, (std::vector<std::string>{"launch http://a/",
                                                         "load http://b/ in " + std::to_string(first)}));

    ::kill(first, SIGKILL); // the user closed the browser
    siginfo_t ended{};
    // Waits until the kill has taken effect, as the next show() could otherwise still find the
    // process running. WNOWAIT leaves the exit status uncollected, so the browser object can still
    // reap its own child.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &ended, WEXITED | WNOWAIT), 0); // left to reap
    const int32_t second = browser.show("http://c/");
    EXPECT_NE(second, first);
    EXPECT_EQ(launcher->calls.back(), "launch http://c/");

    browser.end();
    // Signal 0 only asks whether the process exists. A dead child that nobody has reaped still
    // counts as existing, so this passes only if end() has also collected it.
    EXPECT_NE(::kill(second, 0), 0) << "the browser still runs";
    // Launch, load, launch: ending goes through neither recorded call.
    EXPECT_EQ(launcher->calls.size(), 3u);
}

} // namespace
} // namespace movlark
