#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Every text the program shows, speaks, prints or logs is a string literal in the sources of the
// core library, the application, the command-line host or the login helper. These tests read those
// literals (adjacent literals joined, as the compiler joins them) and look for the other platform's
// words and key glyphs, which mean nothing on this desktop.

struct Literal {
    std::string text;
    int line = 0;
};

// The string literals of C++ source `code`, comments skipped. Raw strings are read whole; escapes
// are kept as written, so "\u2318" is looked for as well as the glyph itself.
std::vector<Literal> stringLiterals(const std::string& code) {
    std::vector<Literal> literals;
    bool joinable = false; // only white space since the last literal
    int line = 1;
    std::size_t i = 0;
    const auto advance = [&](std::size_t to) {
        for (; i < to && i < code.size(); ++i)
            if (code[i] == '\n') ++line;
    };
    const auto add = [&](std::string text, int startLine) {
        if (joinable && !literals.empty())
            literals.back().text += text;
        else
            literals.push_back({std::move(text), startLine});
        joinable = true;
    };
    while (i < code.size()) {
        const char c = code[i];
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
            advance(code.find('\n', i) == std::string::npos ? code.size() : code.find('\n', i));
            continue;
        }
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
            const std::size_t end = code.find("*/", i + 2);
            advance(end == std::string::npos ? code.size() : end + 2);
            continue;
        }
        const bool digitSeparator = c == '\'' && i > 0 && i + 1 < code.size() &&
                                    std::isdigit(static_cast<unsigned char>(code[i - 1])) &&
                                    std::isxdigit(static_cast<unsigned char>(code[i + 1]));
        if (c == '\'' && !digitSeparator) { // a character literal: skip it, it may hold a quote
            std::size_t j = i + 1;
            while (j < code.size() && code[j] != '\'') j += code[j] == '\\' ? 2 : 1;
            advance(j + 1);
            joinable = false;
            continue;
        }
        const bool raw = c == 'R' && i + 1 < code.size() && code[i + 1] == '"' &&
                         (i == 0 || !(std::isalnum(static_cast<unsigned char>(code[i - 1])) || code[i - 1] == '_'));
        if (raw) {
            const std::size_t open = code.find('(', i + 2);
            const std::string close = ")" + code.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = code.find(close, open);
            add(code.substr(open + 1, end - open - 1), line);
            advance(end + close.size());
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < code.size() && code[j] != '"') j += code[j] == '\\' ? 2 : 1;
            add(code.substr(i + 1, j - i - 1), line);
            advance(j + 1);
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
        advance(i + 1);
    }
    return literals;
}

// A dotted key such as "statusBar.menu.showInFinder" names a text; it is never shown itself.
bool isTextKey(const std::string& text) {
    if (text.find('.') == std::string::npos) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
    return true;
}

// Whether `word` stands in `text` as a word of its own, not inside an identifier-like run of
// letters ("showDockIcon" is a stored key's name, not a text).
bool hasWholeWord(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool before = at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]));
        const bool after = end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]));
        if (!before && !after) return true;
    }
    return false;
}

// The first of the other platform's words in `text`, or empty.
std::string foreignWord(const std::string& text) {
    static const char* const words[] = {"Option+", "share sheet", "app bundle", "System Settings",
                                        "Privacy & Security", "Finder", "menu bar", "Command Shift",
                                        "Command-Shift", "SCStream", "Mac App Store", "Mac app", "homebrew",
                                        "\u2318", "\u2303", "\u2325", "\\u2318", "\\u2303", "\\u2325"};
    for (const char* word : words)
        if (text.find(word) != std::string::npos) return word;
    for (const char* word : {"TCC", "Dock"})
        if (hasWholeWord(text, word)) return word;
    return {};
}

TEST(DesktopWords, TheScannerFindsLiteralsAndSkipsComments) {
    struct Row {
        const char* name;
        const char* code;
        const char* found; // the foreign word the scan reports, "" for none
    } rows[] = {
        {"plain literal", R"(log("Grant it in System Settings");)", "System Settings"},
        {"joined literals", "text(\"Grant it in System \"\n     \"Settings now\");", "System Settings"},
        {"raw literal", "auto s = R\"x(open \"Finder\")x\";", "Finder"},
        {"escaped glyph", R"(std::string s = "\u2318 C";)", "\\u2318"},
        {"glyph", "std::string s = \"\u2325 C\";", "\u2325"},
        {"line comment", "// see System Settings\nint x = 0;", ""},
        {"block comment", "/* the Finder */ int x = 0;", ""},
        {"text key", R"(text("statusBar.menu.showInFinder", "Show in File Manager");)", ""},
        {"TCC inside a word", R"(log("XTCCY");)", ""},
        {"TCC alone", R"(log("TCC result");)", "TCC"},
        {"literals apart", "f(\"System \", x, \"Settings\");", ""},
        {"quote in a character", "char q = '\"'; log(\"Option+arrow\");", "Option+"},
        {"digit separators", "int n = 1'000'000; log(\"the Finder\");", "Finder"},
        {"Dock as a word", R"(throw Error("or click its Dock icon");)", "Dock"},
        {"Dock inside a key name", R"(store.remove("showDockIcon");)", ""},
        {"spoken shortcut", R"(announce("Press Command Shift 6");)", "Command Shift"},
        {"path of the other platform", R"(run("/opt/homebrew/bin/movlark");)", "homebrew"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string found;
        for (const Literal& literal : stringLiterals(row.code))
            if (found.empty() && !isTextKey(literal.text)) found = foreignWord(literal.text);
        EXPECT_EQ(found, row.found);
    }
}

TEST(DesktopWords, NoShippedTextNamesTheOtherPlatform) {
    const std::filesystem::path root = test::sourceDir();
    std::size_t filesRead = 0;
    std::ostringstream findings;
    for (const char* folder : {"core", "app", "host", "login-helper"}) {
        ASSERT_TRUE(std::filesystem::is_directory(root / folder)) << (root / folder);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            ++filesRead;
            for (const Literal& literal : stringLiterals(bytes.str())) {
                if (isTextKey(literal.text)) continue;
                const std::string word = foreignWord(literal.text);
                if (!word.empty())
                    findings << std::filesystem::relative(entry.path(), root).string() << ":" << literal.line
                             << ": \"" << word << "\" in \"" << literal.text << "\"\n";
            }
        }
    }
    EXPECT_GT(filesRead, 500u);
    EXPECT_EQ(findings.str(), "");
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
