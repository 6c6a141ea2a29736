// The server as a hostile caller meets it: paths that name no file to read, and what happens to
// the requests after them.
#include "MCPTestSupport.hpp"

#include "support/GIFFixtureWriter.hpp"
#include "support/MCPServerProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// The largest resident size the process has had, in KiB ("VmHWM" of /proc/PID/status).
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A reply this slow means the server waited on the path instead of refusing it.
constexpr std::chrono::seconds kPrompt(5);

TEST(OutsideInput, PipesAndEndlessDevicesAreRefusedAndTheServerCarriesOn) {
    const fs::path folder = test::makeTempDir("outside");
    const fs::path fifo = folder / "pipe.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = folder / "zero.mvlk";
    fs::create_symlink("/dev/zero", zero);

    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const long peakBefore = peakResidentKiB(server.pid());
    ASSERT_GT(peakBefore, 0);

    struct Row {
        const char* tool;
        const char* argument;
        fs::path path;
        bool resultIsError; // validate_script reports {"valid": false} as a plain result
        std::string expected;
    };
    std::vector<Row> rows;
    for (const fs::path& path : {fifo, zero}) {
        rows.push_back({"process_gif", "input", path, true,
                        "Failed to decode GIF: " + path.string() + ": not a regular file"});
        rows.push_back({"execute_script", "file", path, true,
                        "Failed to read file: " + path.string() + ": not a regular file"});
        rows.push_back({"validate_script", "file", path, false,
                        "The script file '" + path.string() + "' could not be read: not a regular file"});
    }
    // A large file whose first bytes are no image: refused from them, never read whole (sparse,
    // so it costs no disk).
    const fs::path zeros = folder / "zeros.gif";
    std::ofstream(zeros).close();
    ASSERT_EQ(::truncate(zeros.c_str(), off_t{1000} << 20), 0);
    rows.push_back({"process_gif", "input", zeros, true, "Failed to decode GIF: Could not read GIF data."});
    // Large files that begin as images and go wrong right after: refused at the first bad block,
    // not after reading (or mapping in) the rest.
    const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
    const std::string gifHeader("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13);
    const std::string jpegSignature("\xff\xd8\xff", 3);
    const struct {
        const char* name;
        const std::string& head;
        off_t size;
        const char* error;
    } damaged[] = {
        {"png-100.png", pngSignature, off_t{100} << 20, "Could not read GIF data."},
        {"png-1000.png", pngSignature, off_t{1000} << 20, "Could not read GIF data."},
        {"gif-1000.gif", gifHeader, off_t{1000} << 20, "GIF has no frames."},
        {"jpeg-1000.jpg", jpegSignature, off_t{1000} << 20, "Could not read GIF data."},
    };
    for (const auto& file : damaged) {
        const fs::path path = folder / file.name;
        std::ofstream(path, std::ios::binary) << file.head;
        ASSERT_EQ(::truncate(path.c_str(), file.size), 0);
        rows.push_back({"process_gif", "input", path, true, std::string("Failed to decode GIF: ") + file.error});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tool) + " " + row.path.string());
        const test::MCPServerProcess::ToolResult result =
            server.callTool(row.tool, {{row.argument, row.path.string()}}, kPrompt);
        EXPECT_EQ(result.isError, row.resultIsError);
        if (row.resultIsError) {
            EXPECT_EQ(result.text, row.expected);
        } else {
            EXPECT_EQ(result.value.value("valid", true), false) << result.text;
            EXPECT_EQ(result.value.value("error", ""), row.expected);
        }
        // The next request is answered as usual.
        EXPECT_EQ(server.request("ping", nlohmann::json::object(), kPrompt).value("result", nlohmann::json()),
                  nlohmann::json::object());
    }
    EXPECT_LT(peakResidentKiB(server.pid()) - peakBefore, 64 * 1024);
}

// JSON carries "\u0000", the system ends a path there: "good.gif\0.txt" would decode good.gif and
// "x.gif\0.png" write x.gif under the other name. Refused before anything is read or written.
TEST(OutsideInput, TextsHoldingANulAreRefusedBeforeAnythingIsReadOrWritten) {
    const fs::path folder = test::makeTempDir("nul");
    test::GIFFixture gif{2, 2, {{0, 0, 0}, {255, 255, 255}}};
    gif.images.push_back(test::solidGIFImage(0, 0, 2, 2, 1));
    test::writeFileBytes(folder / "good.gif", gif.bytes());
    std::ofstream(folder / "a.mvlk") << "wait 0.1\n";
    const std::string good = (folder / "good.gif").string();
    const std::string nul(1, '\0');

    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    struct Row {
        const char* tool;
        nlohmann::json arguments;
        const char* expected;
    };
    const Row rows[] = {
        {"process_gif", {{"input", good + nul + ".txt"}}, "'input' must not contain a NUL character"},
        {"process_gif",
         {{"input", good}, {"output", (folder / "x.gif").string() + nul + ".png"}},
         "'output' must not contain a NUL character"},
        {"validate_script", {{"file", (folder / "a.mvlk").string() + nul + "junk"}},
         "'file' must not contain a NUL character"},
        {"execute_script", {{"file", (folder / "a.mvlk").string() + nul + "junk"}},
         "'file' must not contain a NUL character"},
        {"open_app", {{"app", "xterm" + nul + "-e"}}, "'app' must not contain a NUL character"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.dump());
        const test::MCPServerProcess::ToolResult result = server.callTool(row.tool, row.arguments, kPrompt);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.text, row.expected);
    }
    // Nothing was written beside the inputs, not even a part file.
    std::vector<std::string> names = test::fileNames(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mvlk", "good.gif"}));

    const nlohmann::json reply =
        server.request("resources/read", {{"uri", "script://a" + nul + "b"}}, kPrompt);
    EXPECT_EQ(reply["error"].value("message", ""), "'uri' must not contain a NUL character");
}

// Every error quotes a caller's text by its beginning only: a 5 MB argument (above the 4 MiB a
// script may hold) gets a short reply and the session goes on.
TEST(OutsideInput, HugeArgumentsAreNotEchoed) {
    const std::string huge(5'000'000, 'w');
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    struct Row {
        const char* method;
        nlohmann::json params;
        std::string expected; // the error text's beginning
    };
    const Row rows[] = {
        {"tools/call", {{"name", "scroll"}, {"arguments", {{"direction", huge}}}}, "Invalid direction 'www"},
        {"tools/call",
         {{"name", "validate_script"}, {"arguments", {{"script", huge}}}},
         "The script is larger than the 4 MiB allowed (5000000 bytes)"},
        {"tools/call",
         {{"name", "execute_script"}, {"arguments", {{"script", huge}}}},
         "Script execution failed: The script is larger than the 4 MiB allowed (5000000 bytes)"},
        {"tools/call",
         {{"name", "process_gif"}, {"arguments", {{"input", "/" + huge}}}},
         "Failed to decode GIF: File not found: /www"},
        {"tools/call", {{"name", huge}, {"arguments", nlohmann::json::object()}}, "Unknown tool: www"},
        {"tools/call",
         {{"name", "open_app"}, {"arguments", {{"app", huge}}}},
         "Application name 'www"},
        {"tools/call",
         {{"name", "focus_app"}, {"arguments", {{"app", huge}}}},
         "Application name 'www"},
        {"resources/read", {{"uri", "script://" + huge}}, "Resource read error: Script 'www"},
        {huge.c_str(), nlohmann::json::object(), "Unknown method: www"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // Reading and checking 5 MB takes a while in a sanitizer build on a busy machine: the
        // limit only tells a slow reply from none.
        const auto begun = std::chrono::steady_clock::now();
        const nlohmann::json reply = server.request(row.method, row.params, std::chrono::seconds(60));
        std::cout << row.expected.substr(0, 30) << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           begun)
                         .count()
                  << " ms\n";
        EXPECT_LT(reply.dump().size(), 64u * 1024);
        std::string text;
        if (reply.contains("error")) {
            text = reply["error"].value("message", "");
        } else {
            const nlohmann::json& result = reply["result"];
            text = result["content"].at(0).value("text", "");
            const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
            if (value.is_object() && value.contains("error")) text = value["error"].get<std::string>();
        }
        EXPECT_EQ(text.rfind(row.expected, 0), 0u) << text.substr(0, 300);
        EXPECT_EQ(server.request("ping", nlohmann::json::object(), kPrompt).value("result", nlohmann::json()),
                  nlohmann::json::object());
    }
}

// Ill-formed UTF-8 grows threefold when repaired: a line within the limit whose repaired text is
// not is refused like an overlong line, one whose repaired text fits is read, and neither holds
// more than a few times the limit at once.
TEST(OutsideInput, IllFormedUTF8IsRepairedWithinBoundedMemory) {
    // The sanitizer keeps freed memory aside for a while, which would count here as if in use.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    test::ScopedEnvironment environment;
    environment.set("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") +
                                        "quarantine_size_mb=0");
    test::MCPServerProcess server({test::movlarkBinary().string(), "mcp-server"});
    const long peakBefore = peakResidentKiB(server.pid());
    ASSERT_GT(peakBefore, 0);
    struct Row {
        std::size_t illFormedBytes;
        nlohmann::json id;    // null: the reply to a line that is not read as a request
        std::string expected; // the error text's beginning
    };
    const Row rows[] = {
        {60'000'000, nullptr, "JSON parse error: the line is longer than 64 MiB once its ill-formed UTF-8 is replaced"},
        {20'000'000, 7, "Application name '\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.illFormedBytes);
        const std::string line = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"open_app",)"
                                 R"("arguments":{"app":")" +
                                 std::string(row.illFormedBytes, '\xFF') + "\"}}}";
        const nlohmann::json reply = server.sendLine(line, row.id, std::chrono::seconds(60));
        std::string text = reply.contains("error") ? reply["error"].value("message", "")
                                                   : reply["result"]["content"].at(0).value("text", "");
        EXPECT_EQ(text.rfind(row.expected, 0), 0u) << text.substr(0, 300);
        EXPECT_EQ(server.request("ping", nlohmann::json::object(), kPrompt).value("result", nlohmann::json()),
                  nlohmann::json::object());
    }
    const long grewMiB = (peakResidentKiB(server.pid()) - peakBefore) / 1024;
    std::cout << "peak resident size grew by " << grewMiB << " MiB\n";
    EXPECT_LT(grewMiB, 4 * 64); // four times the line limit
}

} // namespace
} // namespace movlark
