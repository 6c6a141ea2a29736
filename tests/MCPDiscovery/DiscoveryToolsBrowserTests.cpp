// The discovery tools of `movlark mcp-server` against a real Chromium page (headed, on a private
// X server): what they list and resolve, what they refuse before any browser starts, and that
// the DevTools port is free again after every call.
#include "MCP/MCPTestSupport.hpp"
#include "Platform/TempFolder.hpp"
#include "Driving/ChromeLauncher.hpp"
#include "Foundation/UniqueFd.hpp"
#include "support/MCPServerProcess.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
using Reply = test::MCPServerProcess::ToolResult;

// The discovery tools start Chromium on the one DevTools port 9335, so two runs of this test on
// one machine (two checkouts tested at once, or two CI jobs on one host) would meet there: they take
// turns, through a lock in the machine's shared temporary folder (not $TMPDIR, which a run may
// keep private). A browser of the user's own on that port still fails the test, with the reason.
class DiscoveryToolsBrowser : public test::XvfbTest {
protected:
    void SetUp() override {
        const char* path = "/tmp/movlark-tests-devtools-port-9335.lock";
        lock_ = UniqueFd(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (lock_.get() < 0) lock_ = UniqueFd(::open(path, O_RDONLY | O_CLOEXEC)); // another user's file
        ASSERT_GE(lock_.get(), 0) << path << ": " << std::strerror(errno);
        int rc;
        while ((rc = ::flock(lock_.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        ASSERT_EQ(rc, 0) << path << ": " << std::strerror(errno);
        test::XvfbTest::SetUp();
    }

private:
    UniqueFd lock_; // released when the fixture goes, after its display has
};

TEST_F(DiscoveryToolsBrowser, ListsAndResolvesTheElementsOfAPage) {
    test::requireProgram("chromium", "chromium");
    ASSERT_FALSE(ChromeLauncher::portInUse(9335)) << "something else listens on the DevTools port 9335";
    const std::filesystem::path page = test::makeTempDir("page") / "form.html";
    test::writeFile(page, "<!doctype html><html><body style=\"margin:40px\">"
                          "<h1>Form</h1><button id=\"submit\">Save</button></body></html>");
    const std::string url = "file://" + page.string();
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});

    const Reply listed = server.callTool("list_elements", {{"url", url}, {"app", "ignored"}}, 90s);
    ASSERT_FALSE(listed.isError) << listed.text;
    EXPECT_FALSE(ChromeLauncher::portInUse(9335));
    ASSERT_EQ(listed.value["count"], 1) << listed.text;
    const nlohmann::json& button = listed.value["elements"][0];
    EXPECT_EQ(button["role"], "button");
    EXPECT_EQ(button["text"], "Save");
    EXPECT_EQ(button["selector"], "css:#submit");
    EXPECT_GT(button["rect"]["width"].get<double>(), 0);

    const Reply found = server.callTool("resolve_target", {{"target", " css:#submit "}, {"url", url}}, 90s);
    EXPECT_FALSE(found.isError) << found.text;
    EXPECT_EQ(found.value["found"], true);
    EXPECT_EQ(found.value["target"], " css:#submit ");
    EXPECT_EQ(found.value["rect"], button["rect"]);
    EXPECT_FALSE(ChromeLauncher::portInUse(9335));

    const Reply role =
        server.callTool("resolve_target", {{"target", "role:AXButton/Save"}, {"url", url}}, 90s);
    EXPECT_FALSE(role.isError) << role.text;
    EXPECT_EQ(role.value,
              nlohmann::json({{"found", false},
                              {"target", "role:AXButton/Save"},
                              {"reason", "Unsupported: role: targets are AX-only; use css: or text: in "
                                         "a browser session"}}));
    EXPECT_FALSE(ChromeLauncher::portInUse(9335));

    // Refused before any browser starts.
    const std::filesystem::path marker = test::makeTempDir("marker") / "pwned";
    struct Row {
        nlohmann::json arguments;
        std::string message;
    };
    const Row rows[] = {
        {{{"target", "   "}, {"url", url}}, "Invalid target: empty target"},
        {{{"target", "text:Save"}, {"url", "--renderer-cmd-prefix=touch " + marker.string()}},
         "Invalid url '--renderer-cmd-prefix=touch " + marker.string() +
             "': expected an absolute http, https, file, about or data URL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.dump());
        const auto started = std::chrono::steady_clock::now();
        const Reply refused = server.callTool("resolve_target", row.arguments);
        EXPECT_TRUE(refused.isError);
        EXPECT_EQ(refused.text, row.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s); // no browser launch, no settling
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(ChromeLauncher::portInUse(9335));

    // Every browser profile was private to its call and is gone.
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder::privateFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("movlark-chrome-")) << entry.path();

    // Someone else on the port: refused, rather than talking to a browser that is not ours.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1; // the browsers' connections may linger in TIME_WAIT
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9335);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const Reply taken = server.callTool("list_elements", {{"url", url}});
    ::close(listener);
    EXPECT_TRUE(taken.isError);
    EXPECT_EQ(taken.text, "Action failed: DevTools port 9335 is already in use");
}

} // namespace
} // namespace movlark
