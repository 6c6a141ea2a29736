/*
 * Turns one command, already split into words, into a call on the current driver and writes the
 * reply as text. handle filters by verb and converts exceptions into error lines, while run checks
 * the arguments and does the work. The driver is either a browser or an application; starting one
 * closes the other, and the element verbs reach whichever is held through driver(). Those verbs
 * fail until `browser` or `ax` has succeeded.
 */
#include "DriveBrowserCommands.hpp"

#include "Foundation/JSONWriter.hpp"
#include "Driving/DemoDriverError.hpp"

#include <cmath>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>

namespace movlark::dev {

namespace {

// NaN and infinity are written as 0, so a rectangle still prints as four plain numbers.
std::string number(double value) { return std::isfinite(value) ? JSONWriter::number(value) : "0"; }

std::string rectText(const Rect& rect) {
    return number(rect.x) + "," + number(rect.y) + "," + number(rect.width) + "," + number(rect.height);
}

// A tab or line break inside a listed text would break the line format.
std::string oneField(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// The whole word must be consumed: for "80x" parsing stops at the x, so end is short of the word's
// end and it is rejected. An empty word or a value too large for long long sets error instead.
long long integerArgument(const std::string& word, const char* what) {
    long long value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        throw std::invalid_argument(std::string(what) + " must be an integer: " + word);
    return value;
}

// Exceptions from stod are swallowed so that unparsable text, an out-of-range value and trailing
// characters ("1.5x" uses 3 of 4) all end in the same message below.
double numberArgument(const std::string& word, const char* what) {
    try {
        std::size_t used = 0;
        double value = std::stod(word, &used);
        if (used == word.size()) return value;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(std::string(what) + " must be a number: " + word);
}

// The counts include the verb itself, so `browser URL [PORT]` is 2 to 3 words.
void requireCount(const std::vector<std::string>& words, std::size_t minimum, std::size_t maximum,
                  const char* usage) {
    if (words.size() < minimum || words.size() > maximum) throw std::invalid_argument(std::string("usage: ") + usage);
}

} // namespace

DriveBrowserCommands::DriveBrowserCommands(bool headless, ChromeLauncher& launcher)
    : headless_(headless), launcher_(launcher) {}

DriveBrowserCommands::~DriveBrowserCommands() { closeAll(); }

// Can be called repeatedly or with nothing open, which run and the destructor rely on. The browser
// is closed explicitly before its driver is released; the application's driver is just released.
void DriveBrowserCommands::closeAll() {
    if (browser_) browser_->close();
    browser_.reset();
    application_.reset();
}

// At most one of the two pointers is set, because run calls closeAll before it creates either. The
// reference is valid only until the next closeAll.
DemoDriver& DriveBrowserCommands::driver() {
    if (browser_) return *browser_;
    if (application_) return *application_;
    throw std::invalid_argument("no driver: start one with browser URL [PORT] or ax PID");
}

// The set must match the branches in run: a verb missing here never reaches its branch, and one
// listed here without a branch would return true with no reply.
bool DriveBrowserCommands::handle(const std::vector<std::string>& words, std::ostream& out) {
    static const std::set<std::string> verbs = {"browser", "ax",      "navigate", "viewport", "zoom",
                                                "calibrate", "region", "close",   "resolve",  "click",
                                                "fill",    "wait-for", "list"};
    if (words.empty() || !verbs.contains(words[0])) return false;
    try {
        run(words, out);
    } catch (const DemoDriverError& error) {
        out << "error: " << error.description() << "\n";
    } catch (const std::exception& error) {
        out << "error: " << error.what() << "\n";
    }
    // The other end may be a program waiting on a pipe for this reply before it sends its next
    // command.
    out.flush();
    return true;
}

void DriveBrowserCommands::run(const std::vector<std::string>& words, std::ostream& out) {
    const std::string& verb = words[0];
    if (verb == "browser") {
        requireCount(words, 2, 3, "browser URL [PORT]");
        const long long port = words.size() == 3 ? integerArgument(words[2], "PORT") : 0;
        if (port < 0 || port > 65535) throw std::invalid_argument("PORT must be 0 to 65535");
        // Arguments are checked before this point, so a malformed command leaves the previous
        // driver running. If the launch or the connection then fails, no driver is held.
        closeAll();
        ChromeLauncher::Session session = launcher_.launch(static_cast<int>(port), words[1], headless_);
        // Read before the session is moved into connect. The reply carries the session's port
        // rather than the argument, which is 0 when PORT was omitted.
        const int chosen = session.port();
        browser_ = CDPDriver::connect(std::move(session));
        out << "ok " << chosen << " " << browser_->chromePID() << "\n";
    } else if (verb == "ax") {
        requireCount(words, 2, 2, "ax PID");
        const long long pid = integerArgument(words[1], "PID");
        // The upper bound keeps the cast to int32_t below from changing the value.
        if (pid <= 0 || pid > INT32_MAX) throw std::invalid_argument("PID must be a positive process id");
        closeAll();
        application_ = std::make_unique<AXDriver>(static_cast<int32_t>(pid));
        out << "ok\n";
    } else if (verb == "close") {
        requireCount(words, 1, 1, "close");
        closeAll();
        out << "ok\n";
    } else if (verb == "navigate") {
        requireCount(words, 2, 2, "navigate URL");
        driver().navigate(words[1]);
        out << "ok\n";
    } else if (verb == "viewport") {
        requireCount(words, 3, 3, "viewport W H");
        const long long width = integerArgument(words[1], "W"), height = integerArgument(words[2], "H");
        // Checked while still long long, so an oversized value is refused instead of being
        // narrowed to int.
        if (width <= 0 || height <= 0 || width > 100000 || height > 100000)
            throw std::invalid_argument("W and H must be positive");
        driver().setViewport(static_cast<int>(width), static_cast<int>(height));
        out << "ok\n";
    } else if (verb == "zoom") {
        requireCount(words, 3, 3, "zoom TARGET SCALE");
        // An empty target zooms without scrolling.
        ElementQuery query = words[1].empty() ? ElementQuery{} : ElementQuery::parse(words[1]);
        driver().setRealZoom(query, numberArgument(words[2], "SCALE"));
        out << "ok\n";
    } else if (verb == "calibrate") {
        requireCount(words, 5, 5, "calibrate X Y W H");
        driver().calibrate({numberArgument(words[1], "X"), numberArgument(words[2], "Y"),
                            numberArgument(words[3], "W"), numberArgument(words[4], "H")});
        out << "ok\n";
    } else if (verb == "region") {
        requireCount(words, 1, 1, "region");
        Rect region = driver().contentRegion();
        out << "ok " << rectText(region) << "\n";
    } else if (verb == "resolve" || verb == "click") {
        requireCount(words, 2, 2, verb == "click" ? "click TARGET" : "resolve TARGET");
        ElementQuery query = ElementQuery::parse(words[1]);
        // Both calls yield the element's rectangle, so click and resolve share one reply format.
        ElementRect rect = verb == "click" ? driver().click(query) : driver().resolveTarget(query);
        out << "ok " << rectText(rect.frame) << "\n";
    } else if (verb == "fill") {
        requireCount(words, 3, 3, "fill TARGET TEXT");
        ElementRect rect = driver().fill(ElementQuery::parse(words[1]), words[2]);
        out << "ok " << rectText(rect.frame) << "\n";
    } else if (verb == "wait-for") {
        requireCount(words, 3, 3, "wait-for TARGET SECONDS");
        ElementQuery query = ElementQuery::parse(words[1]);
        ElementRect rect = driver().waitFor(query, numberArgument(words[2], "SECONDS"));
        out << "ok " << rectText(rect.frame) << "\n";
    } else if (verb == "list") {
        requireCount(words, 2, 2, "list LIMIT");
        const long long limit = integerArgument(words[1], "LIMIT");
        // Clamped rather than refused, which also makes the cast to int lossless: 250000 becomes
        // 100000 and -7 becomes -1.
        std::vector<DiscoveredElement> elements =
            driver().listElements(static_cast<int>(std::clamp<long long>(limit, -1, 100000)));
        // Each row has exactly three tabs, because oneField removes those inside the texts and the
        // rectangle uses commas. An element without a selector keeps its column, left empty.
        for (const DiscoveredElement& element : elements)
            out << oneField(element.role) << "\t" << oneField(element.text) << "\t"
                << oneField(element.selector.value_or("")) << "\t" << rectText(element.rect) << "\n";
        // Comes after the rows, so a reader can take lines until `ok` and compare the count with
        // what it received.
        out << "ok " << elements.size() << "\n";
    }
}

} // namespace movlark::dev
