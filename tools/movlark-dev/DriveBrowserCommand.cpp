/*
 * Reads commands from standard input, splits each line into words and passes them to one
 * DriveBrowserCommands object, which holds the current driver between lines. Replies go to
 * standard output, and a bad line costs only an error message, not the session. The loop ends at
 * end of input, on cancellation or on SIGTERM, and the driver is closed after it.
 */
#include "Command.hpp"
#include "DriveBrowserCommands.hpp"

#include "Concurrency/CurrentTask.hpp"

#include <atomic>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace movlark::dev {
namespace {

// A stand-alone loop for the browser verbs until they join the drive session: one command per
// line on standard input, words split at spaces, "…" quoting with \" \\ and \n escapes inside.

std::atomic<bool> terminateRequested{false};

// Only sets the flag, as little else is allowed in a signal handler; nextLine notices it and the
// browser is closed in normal flow.
extern "C" void onTerminate(int) { terminateRequested = true; }

// A quote is special only at the start of a word: `a"b` stays one word with the quote in it, while
// `"a b"c` gives `a b` and `c`.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Consuming the escaped character here keeps \" from closing the word. A backslash
                // that ends the line is kept literally, and the quote then counts as unterminated.
                if (c == '\\' && i < line.size()) {
                    char next = line[i++];
                    word += next == 'n' ? '\n' : next;
                } else {
                    word += c;
                }
            }
            if (!closed) throw std::invalid_argument("unterminated quote");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        // Also reached for "", so an empty argument survives as an empty word.
        words.push_back(std::move(word));
    }
    return words;
}

// One line of standard input, or none at its end, on cancellation (SIGINT) or SIGTERM.
std::optional<std::string> nextLine(std::string& pending) {
    for (;;) {
        // Lines already buffered are handed out before the stop checks below, since one read may
        // bring several.
        if (std::size_t newline = pending.find('\n'); newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        if (CurrentTask::isCancelled() || terminateRequested) return std::nullopt;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The 100 ms timeout bounds how long a stop request goes unnoticed while no input comes;
        // an interrupted poll also lands here and loops.
        if (::poll(&input, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // A last line without a newline is still returned; the next call finds pending empty
            // and ends the input.
            if (pending.empty()) return std::nullopt;
            std::string line;
            line.swap(pending);
            return line;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

int runDriveBrowser(const Args& args) {
    if (!args.positional().empty()) throw UsageError("takes no arguments (commands come on standard input)");
    struct sigaction action {};
    action.sa_handler = onTerminate;
    ::sigaction(SIGTERM, &action, nullptr);
    DriveBrowserCommands commands(args.flag("headless"));
    std::string pending;
    while (std::optional<std::string> line = nextLine(pending)) {
        std::vector<std::string> words;
        try {
            words = splitWords(*line);
        } catch (const std::exception& error) {
            std::cout << "error: " << error.what() << std::endl;
            continue;
        }
        if (words.empty()) continue;
        if (!commands.handle(words, std::cout)) std::cout << "error: unknown command: " << words[0] << std::endl;
    }
    commands.closeAll();
    return 0;
}

const Registration registration({"drive-browser",
                                 "drive-browser [--headless]   (browser and element commands, one per line on stdin)",
                                 {"headless"},
                                 runDriveBrowser});

} // namespace
} // namespace movlark::dev
