/*
 * Pins the exact wording of script errors, the way they take on a position, and what makes two of
 * them equal. The main test is a table that pairs errors built by the ScriptError factories with
 * two expected texts, one with the position and one without, and a single loop checks each row.
 * Two shorter tests cover the cut of captured stderr and equality. Texts are compared whole, so a
 * changed word, space or caret position in a covered case fails here.
 */
#include "ScriptTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(ScriptError, Descriptions) {
    struct Case {
        const char* name;
        ScriptError error;
        // The full text, with "Line n: " in front once the error has a line. A line of 0 counts as
        // having none, which is why atLine(3) can still fill it in for runtimeError(0, ...).
        std::string description;
        // The message alone: no line prefix, no quoted statement and no caret. A parse error with
        // source "foo bar" is reduced to "Bad" here.
        std::string bare;
    };
    // Longer than the 200 characters kept of stderr, so the cut is exercised. The expected text
    // simply stops after the 200th character, with no ellipsis.
    const std::string longStderr(500, 'e');
    // One byte per character, so the size reported in the message is 10000000 while only the first
    // 64 characters are quoted.
    const std::string hugeWord(10'000'000, 'w');
    // Puts the quote mark at column 1000. The excerpt keeps 40 characters before it and 39 after
    // it, 80 in all, with an ellipsis at both ends. The caret then follows 43 spaces: 2 of indent,
    // 1 for the leading ellipsis and 40 for the kept letters.
    const std::string longStatement = std::string(999, 'a') + "\"" + std::string(5000, 'b');
    // The caret line starts with two spaces of indent plus column minus one, so column 6 gives 7
    // spaces. Column 0 gives the same two spaces as column 1. With nested annotations the outer
    // line, column and statement are printed, but the message comes from the innermost error.
    // Timeouts lose their fraction rather than being rounded up, so 2.5 becomes 2s.
    const std::vector<Case> cases = {
        {"undefined variable", ScriptError::undefinedVariable(7, "x"), "Line 7: Undefined variable '$x'",
         "Undefined variable '$x'"},
        {"invalid value", ScriptError::invalidValue(2, "fps", "abc"), "Line 2: Invalid value 'abc' for 'fps'",
         "Invalid value 'abc' for 'fps'"},
        {"missing argument", ScriptError::missingArgument(5, "wait", "seconds"),
         "Line 5: 'wait' requires seconds", "'wait' requires seconds"},
        {"parse error without source", ScriptError::parseError(3, "Expected command"),
         "Line 3: Expected command", "Expected command"},
        {"parse error with source", ScriptError::parseError(3, "Bad", "foo bar"), "Line 3: Bad\n  foo bar",
         "Bad"},
        {"unknown command", ScriptError::unknownCommand(3, "Foo"), "Line 3: Unknown command 'Foo'",
         "Unknown command 'Foo'"},
        {"runtime error", ScriptError::runtimeError(4, "boom"), "Line 4: boom", "boom"},
        {"permission denied", ScriptError::permissionDenied("grant it"), "Permission denied: grant it",
         "Permission denied: grant it"},
        {"unavailable, as it stands", ScriptError::unavailable("No display."), "No display.", "No display."},
        {"window not found", ScriptError::windowNotFound("ID 7"), "Window not found: ID 7",
         "Window not found: ID 7"},
        {"file not found", ScriptError::fileNotFound("a.mvlk"), "Script file not found: a.mvlk",
         "Script file not found: a.mvlk"},
        {"command failed without stderr", ScriptError::commandFailed(9, "false", 1, ""),
         "Line 9: Command 'false' failed (exit 1): exit code 1",
         "Command 'false' failed (exit 1): exit code 1"},
        {"command failed, negative code", ScriptError::commandFailed(9, "x", -2, ""),
         "Line 9: Command 'x' failed (exit -2): exit code -2", "Command 'x' failed (exit -2): exit code -2"},
        {"command failed, long stderr cut at 200 characters",
         ScriptError::commandFailed(9, "x", 2, longStderr),
         "Line 9: Command 'x' failed (exit 2): " + std::string(200, 'e'),
         "Command 'x' failed (exit 2): " + std::string(200, 'e')},
        {"command timeout drops the fraction", ScriptError::commandTimeout(1, "sleep 9", 2.5),
         "Line 1: Command 'sleep 9' timed out after 2s", "Command 'sleep 9' timed out after 2s"},
        {"command timeout whole", ScriptError::commandTimeout(1, "s", 30.0),
         "Line 1: Command 's' timed out after 30s", "Command 's' timed out after 30s"},
        {"command timeout infinite",
         ScriptError::commandTimeout(1, "s", std::numeric_limits<double>::infinity()),
         "Line 1: Command 's' timed out after infs", "Command 's' timed out after infs"},
        {"encoding failed", ScriptError::encodingFailed(), "GIF encoding failed", "GIF encoding failed"},
        // A statement's error names its line however deep it was raised; one that names a line
        // already keeps it.
        {"window lookup at a statement", ScriptError::windowNotFound("nosuchwin").atLine(3),
         "Line 3: Window not found: nosuchwin", "Window not found: nosuchwin"},
        {"service error without a line", ScriptError::runtimeError(0, "Application not found: x").atLine(3),
         "Line 3: Application not found: x", "Application not found: x"},
        {"permission at a statement", ScriptError::permissionDenied("grant it").atLine(5),
         "Line 5: Permission denied: grant it", "Permission denied: grant it"},
        {"unavailable at a statement", ScriptError::unavailable("No display.").atLine(5), "Line 5: No display.",
         "No display."},
        {"encoding at a statement", ScriptError::encodingFailed().atLine(8), "Line 8: GIF encoding failed",
         "GIF encoding failed"},
        {"located error keeps its line", ScriptError::commandFailed(9, "false", 1, "").atLine(3),
         "Line 9: Command 'false' failed (exit 1): exit code 1",
         "Command 'false' failed (exit 1): exit code 1"},
        {"annotation keeps its place",
         ScriptError::annotated(ScriptError::parseError(4, "Bad"), 4, 2, "ab").atLine(7),
         "Line 4, Col 2: Bad\n  ab\n   ^", "Bad"},
        {"annotated",
         ScriptError::annotated(ScriptError::parseError(4, "Unterminated string"), 4, 6, "type \"hi"),
         "Line 4, Col 6: Unterminated string\n  type \"hi\n       ^", "Unterminated string"},
        {"annotated at column 1",
         ScriptError::annotated(ScriptError::unknownCommand(3, "foo"), 3, 1, "foo bar"),
         "Line 3, Col 1: Unknown command 'foo'\n  foo bar\n  ^", "Unknown command 'foo'"},
        {"annotated at column 0", ScriptError::annotated(ScriptError::runtimeError(3, "x"), 3, 0, "s"),
         "Line 3, Col 0: x\n  s\n  ^", "x"},
        {"nested annotation shows the innermost message",
         ScriptError::annotated(ScriptError::annotated(ScriptError::runtimeError(1, "inner"), 1, 9, "other"),
                                2, 3, "abcdef"),
         "Line 2, Col 3: inner\n  abcdef\n    ^", "inner"},
        // A caller's text of megabytes is quoted by its beginning, and a long statement by the
        // characters around the column, with the caret still under it.
        {"long unknown command", ScriptError::unknownCommand(1, hugeWord),
         "Line 1: Unknown command '" + std::string(64, 'w') + "… (10000000 bytes)'",
         "Unknown command '" + std::string(64, 'w') + "… (10000000 bytes)'"},
        {"long invalid value", ScriptError::invalidValue(2, "fps", hugeWord),
         "Line 2: Invalid value '" + std::string(64, 'w') + "… (10000000 bytes)' for 'fps'",
         "Invalid value '" + std::string(64, 'w') + "… (10000000 bytes)' for 'fps'"},
        {"annotated long statement, column at the start",
         ScriptError::annotated(ScriptError::unknownCommand(1, hugeWord), 1, 1, hugeWord),
         "Line 1, Col 1: Unknown command '" + std::string(64, 'w') + "… (10000000 bytes)'\n  " +
             std::string(80, 'w') + "…\n  ^",
         "Unknown command '" + std::string(64, 'w') + "… (10000000 bytes)'"},
        {"annotated long statement, column far in",
         ScriptError::annotated(ScriptError::parseError(1, "Unterminated string"), 1, 1000, longStatement),
         "Line 1, Col 1000: Unterminated string\n  …" + std::string(40, 'a') + "\"" + std::string(39, 'b') +
             "…\n   " + std::string(40, ' ') + "^",
         "Unterminated string"},
    };
    for (const auto& c : cases) {
        // The expectations below are shared by the whole table, so without this a failure would
        // not say which row it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // Code that knows the error only through what() must get the same text, position included.
        EXPECT_EQ(std::string(c.error.what()), c.description);
        EXPECT_EQ(c.error.bareMessage(), c.bare);
    }
}

// Each flag is one visible character made of two code points and eight UTF-8 bytes. The limit of
// 200 must therefore leave 200 of the 250 flags; counting code points would leave 100, and
// counting bytes 25.
TEST(ScriptError, StderrCutCountsUserPerceivedCharacters) {
    std::string flags;
    for (int i = 0; i < 250; ++i)
        flags += "\U0001F1EB\U0001F1F7"; // one character, two code points
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "\U0001F1EB\U0001F1F7";
    EXPECT_EQ(ScriptError::commandFailed(1, "x", 1, flags).bareMessage(),
              "Command 'x' failed (exit 1): " + expected);
}

TEST(ScriptError, EqualityComparesCaseAndPayload) {
    // Builds a fresh nested error on each call and varies only the column, so equality of two
    // results depends on the content of the inner errors and not on a shared object.
    auto wrapped = [](int column) {
        return ScriptError::annotated(ScriptError::missingArgument(5, "wait", "seconds"), 5, column, "wait");
    };
    EXPECT_EQ(wrapped(1), wrapped(1));
    EXPECT_FALSE(wrapped(1) == wrapped(2));
    EXPECT_FALSE(ScriptError::runtimeError(1, "a") == ScriptError::parseError(1, "a"));
}

} // namespace
} // namespace movlark::test
