/*
 * Runs a session in which each line of standard input is a command that types, clicks, scrolls or
 * handles windows under X11, or steers a browser. runDrive loops: nextLine yields a line,
 * splitLine cuts it into words, the browser commands get the first look, and Driver::run takes
 * what they decline. A failed command throws, and the loop turns that into an error answer and
 * reads on. The same simulator, window manager and browser objects serve the whole session, so a
 * target process set once stays set until changed. The loop ends when nextLine returns nothing,
 * and the browser is closed after that.
 */
#include "Command.hpp"
#include "DriveBrowserCommands.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/X11InputSimulator.hpp"
#include "Driving/X11WindowManager.hpp"

#include <atomic>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// One word of a command line that was written in double quotes keeps that fact, so that `""`
// can stand for "no name".
struct Word {
    std::string text;
    bool quoted = false;
};

// Splits a line at blanks; "…" makes one word, inside which \" \\ and \n stand for a quote, a
// backslash and a line feed. Throws std::runtime_error for an unterminated quote or an unknown
// escape.
std::vector<Word> splitLine(const std::string& line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        Word word;
        // A quote opens a quoted word only where a word starts: a"b is one plain word that
        // contains the quote, while "a"b gives two words, a and b, with no blank needed between
        // them.
        if (line[i] == '"') {
            word.quoted = true;
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                char c = line[i];
                if (c == '"') {
                    closed = true;
                    // Steps past the closing quote; left in place, the outer loop would take it
                    // for the start of another quoted word.
                    ++i;
                    break;
                }
                if (c == '\\') {
                    // A backslash at the very end leaves closed false, so the line fails as an
                    // unterminated quote instead of being read past its end.
                    if (++i == line.size()) break;
                    switch (line[i]) {
                    case '"':
                        word.text += '"';
                        break;
                    case '\\':
                        word.text += '\\';
                        break;
                    case 'n':
                        word.text += '\n';
                        break;
                    default:
                        throw std::runtime_error(std::string("unknown escape \\") + line[i]);
                    }
                    continue;
                }
                word.text += c;
            }
            if (!closed) throw std::runtime_error("unterminated quote");
        } else {
            // Outside quotes a backslash is an ordinary character; escapes are read in quoted
            // words only.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word.text += line[i++];
        }
        // Pushed even when the text is empty, so a quoted empty word still takes up its position
        // among the arguments.
        words.push_back(std::move(word));
    }
    return words;
}

// Wrong use of one command within the session. runDrive catches it as a std::exception, so the
// caller sees the usage text after "error: " and the session goes on.
struct BadUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Index i counts from the command itself, which is word 0. A missing word and one that is not a
// number end alike, in the command's usage text.
double number(const std::vector<Word>& words, std::size_t i, const char* usage) {
    if (i >= words.size()) throw BadUse(usage);
    auto value = scripttext::readNumber(words[i].text);
    if (!value) throw BadUse(usage);
    return *value;
}

std::int64_t integer(const std::vector<Word>& words, std::size_t i, const char* usage) {
    if (i >= words.size()) throw BadUse(usage);
    auto value = scripttext::readInteger(words[i].text);
    if (!value) throw BadUse(usage);
    return *value;
}

std::optional<std::string> optionalName(const Word& word) {
    if (word.text.empty()) return std::nullopt;
    return word.text;
}

// Empty items are dropped: "a,,b" gives a and b, and an empty text gives an empty list.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream stream(text);
    while (std::getline(stream, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

class Driver {
public:
    // The window manager reports through this callback, which flushes each line at once so that a
    // reader on a pipe does not wait for a full buffer.
    explicit Driver(bool quiet)
        : quiet_(quiet), windows_([](const std::string& line) { std::cout << line << '\n'
                                                                          << std::flush; }) {}

    // The result after "ok" (empty for none); throws for errors.
    std::string run(const std::vector<Word>& words) {
        // Needs at least one word; runDrive skips blank lines before it gets here.
        const std::string& command = words.front().text;
        // Returns a reference into words, so a missing argument throws here before anything is
        // indexed out of range.
        auto at = [&](std::size_t i, const char* usage) -> const std::string& {
            if (i >= words.size()) throw BadUse(usage);
            return words[i].text;
        };
        auto atMost = [&](std::size_t count, const char* usage) {
            if (words.size() > count) throw BadUse(usage);
        };
        if (command == "type") {
            const char* usage = "usage: type TEXT [DELAY] [enter]";
            std::string text = at(1, usage);
            double delay = 0.05;
            bool enter = false;
            std::size_t next = 2;
            // The delay may be left out, so the word after the text is a delay unless it is
            // "enter". "type hi enter" keeps 0.05 and ends with next at 3; "type hi 0.1 enter"
            // ends with next at 4. "type hi enter 0.1" also stops at 3 but has four words, so
            // atMost refuses it.
            if (next < words.size() && words[next].text != "enter") delay = number(words, next++, usage);
            if (next < words.size() && words[next].text == "enter") enter = true, ++next;
            atMost(next, usage);
            input_.typeText(text, delay, enter);
        } else if (command == "key") {
            const char* usage = "usage: key NAME [MOD,…]";
            atMost(3, usage);
            input_.pressKey(at(1, usage),
                            words.size() > 2 ? commaList(words[2].text) : std::vector<std::string>{});
        } else if (command == "click-at") {
            const char* usage = "usage: click-at X Y [right]";
            double x = number(words, 1, usage), y = number(words, 2, usage);
            MouseButtonType button = MouseButtonType::left;
            if (words.size() > 3) {
                if (words[3].text != "right") throw BadUse(usage);
                button = MouseButtonType::right;
            }
            atMost(4, usage);
            input_.click(x, y, button);
        } else if (command == "move") {
            const char* usage = "usage: move X Y SECONDS";
            atMost(4, usage);
            input_.smoothMove(number(words, 1, usage), number(words, 2, usage), number(words, 3, usage));
        } else if (command == "scroll") {
            const char* usage = "usage: scroll up|down|left|right TICKS";
            atMost(3, usage);
            auto direction = fromRawValue<ScrollDirection>(at(1, usage));
            if (!direction) throw BadUse(usage);
            input_.scroll(*direction, integer(words, 2, usage));
        } else if (command == "target-pid") {
            const char* usage = "usage: target-pid PID|none";
            atMost(2, usage);
            if (at(1, usage) == "none") {
                input_.targetPID.reset();
            } else {
                std::int64_t pid = integer(words, 1, usage);
                // Checked while still 64 bits wide, because the cast to int32_t below could turn a
                // larger number into some other process's ID.
                if (pid <= 0 || pid > INT32_MAX) throw BadUse(usage);
                input_.targetPID = static_cast<int32_t>(pid);
            }
        } else if (command == "find-window") {
            const char* usage = "usage: find-window NAME";
            atMost(2, usage);
            WindowMatch match = windows_.findWindow(at(1, usage));
            // The answer is the window ID, a blank, then x, y, width and height joined by commas
            // without blanks, so a reader can split it at the first blank.
            return std::to_string(match.windowID) + " " + scripttext::formatNumber(match.frame.x) + "," +
                   scripttext::formatNumber(match.frame.y) + "," +
                   scripttext::formatNumber(match.frame.width) + "," +
                   scripttext::formatNumber(match.frame.height);
        } else if (command == "open-app") {
            const char* usage = "usage: open-app NAME";
            atMost(2, usage);
            windows_.openApp(at(1, usage));
        } else if (command == "resize") {
            const char* usage = "usage: resize NAME W H";
            atMost(4, usage);
            windows_.resizeWindow(at(1, usage), integer(words, 2, usage), integer(words, 3, usage));
        } else if (command == "dismiss-dialog") {
            const char* usage = "usage: dismiss-dialog NAME [BUTTON]";
            atMost(3, usage);
            std::optional<std::string> button;
            // Without a third word the button stays unset, which is distinct from a quoted empty
            // one, passed on as an empty string.
            if (words.size() > 2) button = words[2].text;
            windows_.dismissDialog(optionalName(Word{at(1, usage)}), button, quiet_);
        } else if (command == "click-button") {
            const char* usage = "usage: click-button NAME BUTTON";
            atMost(3, usage);
            windows_.clickButtonInDialog(optionalName(Word{at(1, usage)}), at(2, usage), quiet_);
        } else if (command == "cleanup") {
            atMost(1, "usage: cleanup");
            windows_.cleanupScriptWindows();
        } else {
            throw BadUse("unknown command '" + command + "'");
        }
        // Commands without a result end here, and runDrive answers them with a bare "ok".
        return {};
    }

private:
    bool quiet_;
    X11WindowManager windows_;
    X11InputSimulator input_;
};

std::atomic<bool> terminateRequested{false};

// Only stores a flag, since very little may be done inside a signal handler. nextLine looks at the
// flag between its waits.
void onTerminate(int) { terminateRequested = true; }

// One line of standard input, or none at its end, on Ctrl-C (the task's cancellation) or SIGTERM,
// so that a browser the session started is closed on every way out.
std::optional<std::string> nextLine(std::string& pending) {
    for (;;) {
        // Lines already in pending are handed out before the stop flags are looked at, so commands
        // that arrived in one read still run after a stop is requested. The caller keeps pending
        // between calls, as one read can bring several lines or part of one.
        if (std::size_t newline = pending.find('\n'); newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        if (CurrentTask::isCancelled() || terminateRequested) return std::nullopt;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // Waits at most 100 ms, so a stop request is noticed without any input. A timeout and a
        // wait interrupted by a signal both go round again to the checks above.
        if (::poll(&input, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // A last line without a line feed is still delivered. Swapping it out empties pending,
            // so the next call finds the end of input and returns nothing.
            if (pending.empty()) return std::nullopt;
            std::string line;
            line.swap(pending);
            return line;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads commands from standard input, one per line, and answers each with its printed lines and
// then "ok[ RESULT]" or "error: DESCRIPTION".
int runDrive(const Args& args) {
    if (!args.positional().empty()) throw UsageError("drive takes no arguments");
    // Replaces SIGTERM's default action, which would end the process at once and never reach
    // closeAll below.
    struct sigaction action {};
    action.sa_handler = onTerminate;
    ::sigaction(SIGTERM, &action, nullptr);
    Driver driver(args.flag("quiet"));
    DriveBrowserCommands browser(args.flag("headless"));
    std::string pending;
    while (std::optional<std::string> line = nextLine(pending)) {
        std::string answer;
        try {
            std::vector<Word> words = splitLine(*line);
            // A blank line gets no answer at all, so a client that counts answers must not count
            // it.
            if (words.empty()) continue;
            std::vector<std::string> texts;
            for (const Word& word : words)
                texts.push_back(word.text);
            if (browser.handle(texts, std::cout)) continue; // it printed its own answer
            std::string result = driver.run(words);
            answer = result.empty() ? "ok" : "ok " + result;
        } catch (const std::exception& error) {
            answer = std::string("error: ") + error.what();
        }
        // Flushed after every answer, because the client may be waiting for it before it sends the
        // next command.
        std::cout << answer << '\n' << std::flush;
    }
    browser.closeAll();
    return 0;
}

// Constructed during static initialization, which is how runDrive becomes known without a call
// from here. The list after the usage text names the options runDrive reads with args.flag.
const Registration registration({"drive",
                                 "drive [--quiet] [--headless]   (stdin: type, key, click-at, move, scroll, "
                                 "target-pid, find-window, open-app, resize, dismiss-dialog, click-button, cleanup; "
                                 "browser, ax, navigate, viewport, zoom, calibrate, region, close, resolve, click, "
                                 "fill, wait-for, list)",
                                 {"quiet", "headless"},
                                 runDrive});

} // namespace
} // namespace movlark::dev
