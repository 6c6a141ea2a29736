// movlark: the command-line host.
//   movlark --version                  prints "movlark <version>"
//   movlark mcp-server                 serves MCP on standard input and output until input ends
//   movlark mcp-install [CLIENT…]      registers the MCP server in AI hosts (default: every installed host)
//   movlark mcp-uninstall [CLIENT…]    removes it (default: every host where it is registered)
//   movlark run [--preview] [--profile] [--quiet] FILE.mvlk
//                                      runs a demo script; prints the output path

#include "Driving/ScriptError.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Foundation/PartFile.hpp"
#include "MCP/MCPInstaller.hpp"
#include "MCP/MovlarkMCPServer.hpp"
#include "Platform/InterruptGuard.hpp"
#include "Platform/Log.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Scripting/ScriptEngine.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kVersion = MOVLARK_HOST_VERSION;

void printUsage(std::ostream& out) {
    out << "usage: movlark --version\n"
           "       movlark mcp-server\n"
           "       movlark mcp-install [CLIENT...]\n"
           "       movlark mcp-uninstall [CLIENT...]\n"
           "       movlark run [--preview] [--profile] [--quiet] FILE.mvlk\n"
           "CLIENT: claude-code, claude-desktop, cursor, vscode, windsurf (or the host's name)\n";
}

int runMCPServer() {
    // Standard error belongs to the server's own "[Movlark MCP]" lines; core diagnostics still
    // reach the system log.
    movlark::log::setStandardErrorEnabled(false);
    std::optional<movlark::MovlarkMCPServer> server;
    try {
        // This host has no Simulator driver: the Simulator tools say they are unavailable.
        server.emplace(kVersion, nullptr);
    } catch (const std::exception& error) {
        std::cerr << "movlark mcp-server: " << error.what() << "\n";
        return 1;
    }
    server->start();
    return 0;
}

// Hosts named on the command line, or the default set when none is named. Unknown names are
// reported and give none.
std::optional<std::vector<movlark::MCPClient>> clientsFrom(const std::vector<std::string>& names,
                                                           bool installing) {
    std::vector<movlark::MCPClient> clients;
    if (names.empty()) {
        for (const movlark::MCPClientStatus& status : movlark::MCPInstaller::detectClients())
            if (installing ? status.installed : status.registered) clients.push_back(status.client);
        return clients;
    }
    for (const std::string& name : names) {
        std::optional<movlark::MCPClient> client = movlark::MCPClients::fromName(name);
        if (!client) {
            std::cerr << "movlark: unknown MCP client '" << name << "'\n";
            printUsage(std::cerr);
            return std::nullopt;
        }
        clients.push_back(*client);
    }
    return clients;
}

int runInstaller(const std::vector<std::string>& names, bool installing) {
    std::optional<std::vector<movlark::MCPClient>> clients = clientsFrom(names, installing);
    if (!clients) return 2;
    if (clients->empty())
        std::cout << (installing ? "No AI host application found to register with\n"
                                 : "No AI host application has the Movlark MCP server registered\n");
    // Every registration names the launcher shim, which finds the tool itself; no path is needed.
    std::vector<movlark::MCPInstallResult> results = installing ? movlark::MCPInstaller::install(*clients, "")
                                                                : movlark::MCPInstaller::uninstall(*clients);
    bool failed = false;
    for (const movlark::MCPInstallResult& result : results) {
        std::cout << result.logLine() << "\n";
        failed = failed || result.isError();
    }
    return failed ? 1 : 0;
}

// The engine's lines on standard output, each flushed at once so a progress line or
// "Interrupted." shows while the run still goes on.
movlark::ScriptEngine::Output standardOutput() {
    auto write = [](const std::string& text, bool lineEnd) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (lineEnd) std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    return movlark::ScriptEngine::Output([write](const std::string& line) { write(line, true); },
                                         [write](const std::string& text) { write(text, false); },
                                         [] { return ::isatty(STDOUT_FILENO) == 1; });
}

// What a run ended by a signal tells on standard error before the program ends by it.
void sayEndedBy(int signal) {
    const char* name = signal == SIGINT ? "a second Ctrl-C" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::cerr << "Stopped by " << name << "; nothing of what was recorded is written" << std::endl;
}

// movlark run: 0 when the run wrote its output, 1 when it failed, 2 for bad usage. A run that
// a signal stops (`stop`) is cancelled: it closes what it opened and writes nothing.
int runScript(const std::vector<std::string>& args, const movlark::StopOnSignals& stop) {
    bool preview = false, profile = false, quiet = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg == "--preview") {
            preview = true;
        } else if (arg == "--profile") {
            profile = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg.size() > 1 && arg.front() == '-') {
            std::cerr << "movlark: unknown option '" << arg << "'\n";
            printUsage(std::cerr);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        std::cerr << "movlark: run needs exactly one script file\n";
        printUsage(std::cerr);
        return 2;
    }
    try {
        movlark::ScriptEngine engine(quiet, profile, standardOutput());
        const movlark::CurrentTask::Scope stoppable(stop.token());
        const std::string path = engine.execute(files.front(), preview);
        std::cout << path << std::endl;
        return 0;
    } catch (const movlark::CancellationError&) {
        if (stop.signal())
            sayEndedBy(stop.signal());
        else
            std::cerr << "The run was cancelled" << std::endl;
        return 1;
    } catch (const movlark::ScriptError& error) {
        std::cerr << error.errorDescription() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A Ctrl-C that comes while a run still starts up (before its engine can act on it) is held
    // and handed to the engine, which then ends the run before its first statement, as it ends
    // one that is interrupted later; a second Ctrl-C still ends the program at once.
    static std::atomic<bool> earlyInterrupt{false};
    std::optional<movlark::InterruptGuard> holdInterrupts;
    if (argc > 1 && std::string(argv[1]) == "run") holdInterrupts.emplace(earlyInterrupt);
    std::signal(SIGPIPE, SIG_IGN);
    // A render ended by kill leaves no hidden part file beside its output, and one killed outright
    // leaves a note by which a later write removes it.
    movlark::PartFile::removeLiveOnTermination();
    movlark::PartFileNotes::install();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printUsage(std::cerr);
        return 2;
    }
    const std::string& command = args.front();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--version" || command == "version") {
        std::cout << "movlark " << kVersion << "\n";
        return 0;
    }
    if (command == "--help" || command == "help") {
        printUsage(std::cout);
        return 0;
    }
    if (command == "mcp-server") return runMCPServer();
    if (command == "mcp-install") return runInstaller(rest, true);
    if (command == "mcp-uninstall") return runInstaller(rest, false);
    if (command == "run") {
        // SIGTERM, SIGHUP and a second Ctrl-C stop the run in order: the programs it opened are
        // closed and its browser ended before the program ends by the signal.
        const movlark::StopOnSignals stop;
        const int status = runScript(rest, stop);
        if (stop.signal()) stop.endBySignal();
        return status;
    }
    std::cerr << "movlark: unknown command '" << command << "'\n";
    printUsage(std::cerr);
    return 2;
}
