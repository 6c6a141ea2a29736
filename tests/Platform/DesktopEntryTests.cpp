/*
 * Checks the two directions of the key-file format: execValue turns a program path into the text
 * after "Exec=", or throws when the path cannot be written there, and isHidden reads the Hidden
 * key back out of an entry's text. Each test is a table of independent rows, with the row's name
 * traced so that a failure shows which case broke.
 */
#include "Platform/DesktopEntry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// What follows "Exec=": quoted for the launcher's argument splitting, then escaped for the key
// file, so a launcher that undoes both gets the path back byte for byte.
TEST(DesktopEntry, QuotesAnExecPathForTheLauncherAndTheKeyFile) {
    struct Row {
        const char* name;
        std::string path;
        std::string value;
    };
    // The order of the two escapes shows in the backslash counts. A dollar sign becomes \$ for the
    // quotes, then \\$ for the key file; a backslash goes from one to two to four. A newline needs
    // only the key-file escape, so it gets a single backslash. Percent signs are doubled, since %u
    // would otherwise be read as a field code.
    const Row rows[] = {
        {"plain", "/usr/bin/movlark-login-helper", R"("/usr/bin/movlark-login-helper")"},
        {"space", "/opt/my apps/helper", R"("/opt/my apps/helper")"},
        {"double quote", R"(/a"b)", R"("/a\\"b")"},
        {"backtick", "/a`b", R"("/a\\`b")"},
        {"dollar", "/a$HOME", R"("/a\\$HOME")"},
        {"backslash: escaped for the quote, then doubled for the key file", R"(/a\b)", R"("/a\\\\b")"},
        {"percent is no field code", "/100%/x%u", R"("/100%%/x%%u")"},
        {"shell characters that need no escape inside quotes", "/a'b;c|d&e<f>g*h?i#j(k)~",
         R"("/a'b;c|d&e<f>g*h?i#j(k)~")"},
        {"newline, tab and return as key-file escapes", "/a\nb\tc\rd", R"("/a\nb\tc\rd")"},
        {"all at once", "/x \"$`\\%\n", R"("/x \\"\\$\\`\\\\%%\n")"},
        {"UTF-8 stays as it is", "/home/jos\xC3\xA9/\xE2\x9C\x93/\xF0\x9F\x8E\xA5",
         "\"/home/jos\xC3\xA9/\xE2\x9C\x93/\xF0\x9F\x8E\xA5\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DesktopEntry::execValue(row.path), row.value);
    }
}

TEST(DesktopEntry, RefusesWhatAKeyFileCannotCarry) {
    struct Row {
        const char* name;
        std::string path;
    };
    // The NUL row gives its length, as a plain literal would end at the zero byte and leave a
    // valid "/a". The first row adds "b" separately because \x would take it as another hex digit.
    // In the last rows, C0 AF is a slash spelled in two bytes, ED A0 80 is U+D800 and F4 90 80 80
    // is U+110000, none of them valid UTF-8.
    const Row rows[] = {
        {"control character", std::string("/a\x01") + "b"},
        {"delete", "/a\x7F"},
        {"NUL", std::string("/a\0b", 4)},
        {"stray continuation byte", "/a\x80"},
        {"Latin-1 byte", "/jos\xE9"},
        {"truncated sequence", "/a\xC3"},
        {"overlong slash", "/a\xC0\xAF"},
        {"overlong three bytes", "/a\xE0\x80\xAF"},
        {"surrogate", "/a\xED\xA0\x80"},
        {"beyond U+10FFFF", "/a\xF4\x90\x80\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Refusal is an exception, not an empty value, so a caller cannot write a broken Exec line
        // by mistake.
        EXPECT_THROW(DesktopEntry::execValue(row.path), std::invalid_argument);
    }
}

TEST(DesktopEntry, ReadsHiddenFromTheMainGroupOnly) {
    struct Row {
        const char* name;
        std::string text;
        bool hidden;
    };
    // Both "true" and "1" count as hidden, but "True" does not. Only lines below the [Desktop
    // Entry] header matter, wherever that group stands in the text, and the last Hidden line in it
    // decides. Empty text is simply not hidden.
    const Row rows[] = {
        {"empty", "", false},
        {"no Hidden key", "[Desktop Entry]\nName=X\nExec=x\n", false},
        {"Hidden=true", "[Desktop Entry]\nName=X\nHidden=true\n", true},
        {"Hidden=1", "[Desktop Entry]\nHidden=1\n", true},
        {"blanks around the equals sign", "[Desktop Entry]\n  Hidden = true  \n", true},
        {"CRLF lines", "[Desktop Entry]\r\nHidden=true\r\n", true},
        {"no final newline", "[Desktop Entry]\nHidden=true", true},
        {"Hidden=false", "[Desktop Entry]\nHidden=false\n", false},
        {"values are case-sensitive", "[Desktop Entry]\nHidden=True\n", false},
        {"a later line wins", "[Desktop Entry]\nHidden=true\nHidden=false\n", false},
        {"commented out", "[Desktop Entry]\n#Hidden=true\n", false},
        {"a localised key is another key", "[Desktop Entry]\nHidden[de]=true\n", false},
        {"another group", "[Desktop Entry]\nName=X\n[Desktop Action off]\nHidden=true\n", false},
        {"before any group", "Hidden=true\n[Desktop Entry]\nName=X\n", false},
        {"main group after another", "[Desktop Action a]\nName=A\n[Desktop Entry]\nHidden=true\n", true},
        {"a key that only starts with Hidden", "[Desktop Entry]\nHiddenX=true\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DesktopEntry::isHidden(row.text), row.hidden);
    }
}

} // namespace
} // namespace movlark
