#include "Platform/TempFolder.hpp"

#include "../Updates/UpdatesTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

class XtermInstallTest : public test::XvfbTest {};

// The system-wide install in a real terminal window: the script gets the terminal as its input,
// its lines still reach our log, and the exit code arrives through the run folder.
TEST_F(XtermInstallTest, TheScriptRunsInAnXtermAndReportsBack) {
    test::requireProgram("xterm", "xterm");
    test::LoopbackHttpServer server;
    const std::string script = "if [ -t 0 ]; then echo 'in a terminal'; else echo 'no terminal'; fi\n"
                               "mkdir -p \"$HOME/.local/bin\"\n"
                               "printf '#!/bin/sh\\necho movlark 2.0.0\\n' > \"$HOME/.local/bin/movlark\"\n"
                               "chmod 755 \"$HOME/.local/bin/movlark\"\n";
    server.respond(200, script);
    const auto file = test::makeTempDir("pin") / "script";
    test::writeText(file, script);
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_WEBSITE_URL", server.baseURL())
        .set("MOVLARK_TERMINAL", std::nullopt)
        .set("MOVLARK_INSTALL_SCRIPT_SHA256",
             test::runProgram({"sha256sum", file.string()}).out.substr(0, 64));

    const auto run = test::runDev({"cli", "install", "--tier", "usrLocal"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(test::splitLines(run.out),
              (std::vector<std::string>{"Installing Movlark CLI...", "in a terminal"}));
    for (const auto& name : test::fileNames(TempFolder::privateFolder()))
        EXPECT_NE(name.rfind("movlark-install-", 0), 0u) << name;
}

} // namespace
} // namespace movlark
