// The installer on a fuzzed host configuration: the input is the file's whole content. HOME
// points at a private temporary folder for the fuzzer's life, so no real configuration is ever
// read or written. Each input registers, queries and unregisters one host, starting from a
// folder holding nothing but that file (no backup or temporary file of an earlier input).
#include "MCP/MCPClient.hpp"
#include "MCP/MCPInstaller.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path& home() {
    static std::filesystem::path path;
    return path;
}

void removeHome() {
    std::error_code ignored;
    std::filesystem::remove_all(home(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/movlark-fuzz-home-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    home() = pattern;
    ::setenv("HOME", pattern, 1);
    std::atexit(removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace movlark;
    const MCPClient client = MCPClient::cursor;
    const std::filesystem::path config = MCPClients::configPath(client);
    std::filesystem::remove_all(config.parent_path());
    std::filesystem::create_directories(config.parent_path());
    {
        std::ofstream out(config, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    (void)MCPInstaller::isRegistered(client);
    (void)MCPInstaller::install({client}, "/usr/local/bin/movlark");
    (void)MCPInstaller::registeredCommand(client);
    (void)MCPInstaller::uninstall({client});
    return 0;
}
