// The MCP server as a host drives it: the input is the whole standard input (any number of
// lines), read through the transport's framing and answered by the run loop. One tool that
// gives back its arguments and two resources (a template and a fixed URI) stand in for the real
// registries, so that the call and read paths see fuzzed arguments without touching recording.
#include "MCP/Transport/MCPServer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int devNull() {
    static int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes become a file-like standard input that ends where the input ends.
    int input = ::memfd_create("mcp-input", MFD_CLOEXEC);
    if (input < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    for (size_t written = 0; written < size;) {
        ssize_t n = ::write(input, data + written, size - written);
        if (n <= 0) std::abort();
        written += static_cast<size_t>(n);
    }
    ::lseek(input, 0, SEEK_SET);
    {
        using namespace movlark;
        MCPServer server(std::make_unique<MCPTransport>(input, devNull(), devNull()), "movlark", "0.0.0");
        server.registerTool(
            MCPToolDefinition("echo", "Gives back its arguments", JSONValue::object({{"type", "object"}})),
            [](const JSONValue& arguments) { return arguments; });
        server.registerResource(
            MCPResourceDefinition("movlark://examples/{name}", "Examples", "d", "text/markdown"),
            [](const std::string& uri) { return "template:" + uri; });
        server.registerResource(
            MCPResourceDefinition("movlark://examples/fixed", "Fixed", "d", "application/json"),
            [](const std::string& uri) { return "fixed:" + uri; });
        server.run();
    }
    ::close(input);
    return 0;
}
