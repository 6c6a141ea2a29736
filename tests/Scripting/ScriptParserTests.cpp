/*
 * Feeds script text to ScriptParser and compares what comes back with values built by hand: the
 * instructions, the line numbers, the rewritten source text and the errors. Tables of one-line
 * scripts cover the grammar, one for accepted forms and one for refused ones, and smaller tests
 * cover whole scripts, the bound on statements and the conversion of single tokens. Accepted lines
 * are compared as complete instructions, so a changed default shows up as well as a changed
 * argument. The tests share no state, so they can run in any order.
 */
#include "ScriptTestSupport.hpp"

#include "Scripting/ScriptParser.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using I = ScriptInstruction;

// Parses a text that must hold exactly one statement and returns its instruction by value, since
// the parsed list dies with this call. Problems are thrown because GoogleTest's fatal assertions
// cannot be used in a function that returns a value.
ScriptInstruction parseOne(const std::string& line) {
    auto instructions = ScriptParser().parse(line);
    // None is as wrong as several: a lone comment gives an empty list, on which front() would be
    // undefined.
    if (instructions.size() != 1) throw std::runtime_error("expected one statement in: " + line);
    return instructions.front().instruction();
}

// The source kept with a statement is rewritten rather than copied. Runs of spaces outside quotes
// shrink to one, numbers take their shortest decimal form and the case of the command stays. For
// example `WAIT 2.50` becomes `WAIT 2.5`, and `wait 0x10` becomes `wait 16`.
TEST(ScriptParser, NormalisedSourceAndLineNumbers) {
    struct Case {
        std::string line;
        // Spaces inside quotes survive, so `"a  b"` keeps both of its spaces. Escapes are not put
        // back: `\"hi\"` inside a string appears as plain `"hi"`, so this text is for showing and
        // cannot be relied on to parse again.
        std::string source;
        ScriptInstruction instruction;
    };
    const std::vector<Case> cases = {
        {"WAIT 2.50", "WAIT 2.5", I::Wait{N(2.5)}},
        {"Wait 2", "Wait 2", I::Wait{N(2)}},
        {"wait 1e3", "wait 1000", I::Wait{N(1000)}},
        {"wait 1.0", "wait 1", I::Wait{N(1)}},
        {"wait 0x10", "wait 16", I::Wait{N(16)}},
        {"  type   \"a  b\"   enter  ", "type \"a  b\" enter", I::Type{S("a  b"), true, 0.05, false}},
        {"type \"say \\\"hi\\\"\"", "type \"say \"hi\"\"", I::Type{S("say \"hi\"")}},
        {"spotlight stdout $out[2]", "spotlight stdout $out[2]",
         I::Spotlight{{SpotlightTarget::Stdout{"out", 2}}, N(2)}},
        {"record $win duration 3.0 continue", "record $win duration 3 continue",
         I::Record{{RecordTarget::Window{V("win")}}, 3.0, true, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto instructions = ScriptParser().parse("# header\n\n" + c.line);
        // A wrong count ends the whole test here, remaining rows included, because the checks
        // below index the first element.
        ASSERT_EQ(instructions.size(), 1u);
        EXPECT_EQ(instructions[0].line(), 3);
        EXPECT_EQ(instructions[0].source(), c.source);
        EXPECT_EQ(instructions[0].instruction(), c.instruction);
    }
}

// A UTF-8 byte order mark must leave no trace: the first command is still recognised, its source
// starts at `set`, and the line count starts at 1.
TEST(ScriptParser, ByteOrderMarkBeforeTheFirstLine) {
    // The last hex escape ends at the `s` only because `s` is no hex digit. A command starting
    // with a letter from a to f would be absorbed into the escape, and the literal would have to
    // be split before it.
    auto instructions = ScriptParser().parse("\xEF\xBB\xBFset fps 30\nwait 1\n");
    // The newline that ends the text starts no further statement, so the count is two.
    ASSERT_EQ(instructions.size(), 2u);
    EXPECT_EQ(instructions[0].line(), 1);
    EXPECT_EQ(instructions[0].source(), "set fps 30");
    EXPECT_EQ(instructions[1].line(), 2);
}

// A script without statements is not an error. Empty text, comments, blank lines and a line of
// spaces alone all lead to an empty list.
TEST(ScriptParser, EmptyScriptsGiveNoStatements) {
    EXPECT_TRUE(ScriptParser().parse("").empty());
    EXPECT_TRUE(ScriptParser().parse("# only\n\n   \n# comments\n").empty());
}

// Extra words are tolerated in many places: `stop now` is a plain stop, and `set output a b` keeps
// `a`. Case matters for some option words and not for others, so the rows pin it per command:
// `intro` accepts `Duration`, while `move` ignores `DURATION` and keeps 0.3, and `AS` after `run`
// or `capture-window` binds nothing.
TEST(ScriptParser, StatementForms) {
    struct Case {
        // One line holding one statement, because parseOne refuses more or fewer.
        std::string line;
        // Holds defaults too. `type "hi"` must give no enter and a delay of 0.05, and its last
        // flag is true only where a usable delay was written: `delay 0.1` sets it, `delay fast`
        // leaves it false and the delay at 0.05.
        ScriptInstruction instruction;
    };
    // A click without a button word is a left click. The button may stand before or after the
    // coordinates, as in `click Right 100 200`, and a lone coordinate such as `click 100` is
    // dropped, giving a click without a position.
    const auto left = MouseButtonType::left;
    const auto right = MouseButtonType::right;
    // Repeated options do not follow one rule: `record $win duration 1 duration 2` takes the last,
    // 2, while `move 10 20 duration x duration 2` looks no further than the unusable first and
    // keeps 0.3. Scroll ticks are cut towards zero, so 2.9 gives 2 and -2.5 gives -2, and `inf`
    // falls back to 3. A whole background number is padded to six digits, 255 becoming `000255`,
    // while 1.5 and -3 stay numbers.
    const std::vector<Case> cases = {
        {"set fps 30", I::Set{"fps", N(30)}},
        {"set Output \"a.gif\"", I::Set{"Output", S("a.gif")}},
        {"set output a b", I::Set{"output", S("a")}},
        {"open Terminal", I::Open{S("Terminal")}},
        {"focus \"Safari\"", I::Focus{S("Safari")}},
        {"wait-for-idle $t", I::WaitForIdle{V("t")}},
        {"move-to text:Label", I::MoveTo{S("text:Label")}},
        {"stop now", I::Stop{}},
        {"clear-fx", I::ClearFx{}},
        {"remain", I::Remain{}},
        {"render", I::Render{}},
        {"clear", I::Clear{}},
        {"tap 10 20", I::Tap{N(10), N(20)}},
        {"cursor $x 5", I::Cursor{V("x"), N(5)}},
        {"resize 800 \"600\"", I::Resize{N(800), S("600")}},
        // capture-window
        {"capture-window app \"Terminal\" as $win",
         I::CaptureWindow{{WindowTarget::AppName{S("Terminal")}}, "win"}},
        {"capture-window id 1234", I::CaptureWindow{{WindowTarget::WindowID{N(1234)}}, std::nullopt}},
        {"capture-window App Terminal",
         I::CaptureWindow{{WindowTarget::AppName{S("Terminal")}}, std::nullopt}},
        {"capture-window app Terminal AS $w",
         I::CaptureWindow{{WindowTarget::AppName{S("Terminal")}}, std::nullopt}},
        {"capture-window app T x as $w as 5", I::CaptureWindow{{WindowTarget::AppName{S("T")}}, "w"}},
        // record
        {"record $win duration 3 continue",
         I::Record{{RecordTarget::Window{V("win")}}, 3.0, true, std::nullopt}},
        {"record $win audio",
         I::Record{{RecordTarget::Window{V("win")}}, std::nullopt, false, AudioSource::system}},
        {"record $win audio both",
         I::Record{{RecordTarget::Window{V("win")}}, std::nullopt, false, AudioSource::both}},
        {"record $win AUDIO Mic",
         I::Record{{RecordTarget::Window{V("win")}}, std::nullopt, false, AudioSource::mic}},
        {"record $win audio loud",
         I::Record{{RecordTarget::Window{V("win")}}, std::nullopt, false, AudioSource::system}},
        {"record $win duration 1 duration 2",
         I::Record{{RecordTarget::Window{V("win")}}, 2.0, false, std::nullopt}},
        {"record Terminal",
         I::Record{{RecordTarget::Window{S("Terminal")}}, std::nullopt, false, std::nullopt}},
        {"record region 0 0 640 480",
         I::Record{{RecordTarget::Region{N(0), N(0), N(640), N(480)}}, std::nullopt, false, std::nullopt}},
        {"record $win crop 0 0 100 100 duration 2",
         I::Record{
             {RecordTarget::WindowCrop{V("win"), N(0), N(0), N(100), N(100)}}, 2.0, false, std::nullopt}},
        {"record simulator", I::Record{{RecordTarget::Simulator{}}, std::nullopt, false, std::nullopt}},
        {"record simulator duration 5", I::Record{{RecordTarget::Simulator{}}, 5.0, false, std::nullopt}},
        {"record Simulator ABC-123 continue",
         I::Record{{RecordTarget::Simulator{S("ABC-123")}}, std::nullopt, true, std::nullopt}},
        // type
        {"type \"hi\" enter delay 0.1", I::Type{S("hi"), true, 0.1, true}},
        {"type \"hi\"", I::Type{S("hi"), false, 0.05, false}},
        {"type \"hi\" delay fast ENTER", I::Type{S("hi"), true, 0.05, false}},
        {"type 42", I::Type{N(42)}},
        // click
        {"click", I::Click{std::nullopt, std::nullopt, left}},
        {"click 100 200 right", I::Click{N(100), N(200), right}},
        {"click Right 100 200", I::Click{N(100), N(200), right}},
        {"click 100", I::Click{std::nullopt, std::nullopt, left}},
        {"click text:Save", I::ClickTarget{S("text:Save"), left}},
        {"click \"text:Save\" right", I::ClickTarget{S("text:Save"), right}},
        {"click $btn", I::ClickTarget{V("btn"), left}},
        {"click $x $y", I::Click{V("x"), V("y"), left}},
        {"click $p[0] 4", I::Click{VI("p", 0), N(4), left}},
        // move, scroll, key
        {"move 10 20", I::Move{N(10), N(20), 0.3}},
        {"move 10 20 duration 1", I::Move{N(10), N(20), 1.0}},
        {"move 10 20 DURATION 1", I::Move{N(10), N(20), 0.3}},
        {"move 10 20 duration x duration 2", I::Move{N(10), N(20), 0.3}},
        {"scroll down", I::Scroll{ScrollDirection::down, 3}},
        {"scroll Up 2.9", I::Scroll{ScrollDirection::up, 2}},
        {"scroll left -2.5", I::Scroll{ScrollDirection::left, -2}},
        {"scroll right \"4\"", I::Scroll{ScrollDirection::right, 3}},
        {"scroll down inf", I::Scroll{ScrollDirection::down, 3}},
        {"scroll down 1000.9", I::Scroll{ScrollDirection::down, 1000}},
        {"scroll up -1000000000000", I::Scroll{ScrollDirection::up, -1000000000000}},
        {"key cmd+shift+4", I::Key{"4", {"cmd", "shift"}}},
        {"key enter", I::Key{"enter", {}}},
        {"key cmd+C", I::Key{"C", {"cmd"}}},
        {"key cmd++", I::Key{"cmd", {}}},
        {"key ++", I::Key{"++", {}}},
        {"key cmd+#", I::Key{"#", {"cmd"}}},
        // run
        {"run \"ls\" as $out", I::Run{S("ls"), "out"}},
        {"run \"ls\" as out", I::Run{S("ls"), std::nullopt}},
        {"run \"ls\" AS $out", I::Run{S("ls"), std::nullopt}},
        {"run \"ls\" as x as $out", I::Run{S("ls"), std::nullopt}},
        // spotlight
        {"spotlight stdout $out[2] duration 3", I::Spotlight{{SpotlightTarget::Stdout{"out", 2}}, N(3)}},
        {"spotlight region 0 0 10 10 duration $d",
         I::Spotlight{{SpotlightTarget::Region{N(0), N(0), N(10), N(10)}}, V("d")}},
        {"spotlight-shift Region 1 2 3 4 duration 1 duration \"5\"",
         I::SpotlightShift{{SpotlightTarget::Region{N(1), N(2), N(3), N(4)}}, S("5")}},
        {"spotlight stdout $o[0] DURATION 9 duration", I::Spotlight{{SpotlightTarget::Stdout{"o", 0}}, N(2)}},
        // intro, outro
        {"intro \"Hello\" duration 2", I::Intro{S("Hello"), std::nullopt, 2.0}},
        {"intro \"Hi\" subtitle $s Duration 1.5", I::Intro{S("Hi"), V("s"), 1.5}},
        {"outro \"Bye\" duration 1.5", I::Outro{S("Bye"), std::nullopt, 1.5}},
        // set-background
        {"set-background \"#FF0000\"", I::SetBackground{S("#FF0000")}},
        {"set-background color 000000", I::SetBackground{S("000000")}},
        {"set-background 255", I::SetBackground{S("000255")}},
        {"set-background 112233", I::SetBackground{S("112233")}},
        {"set-background 1.5", I::SetBackground{N(1.5)}},
        {"set-background -3", I::SetBackground{N(-3)}},
        {"set-background 1e19", I::SetBackground{S("10000000000000000000")}},
        {"set-background COLOR $c", I::SetBackground{V("c")}},
        // dialogs
        {"dismiss-dialog", I::DismissDialog{std::nullopt, std::nullopt}},
        {"dismiss-dialog button 2", I::DismissDialog{std::nullopt, S("2")}},
        {"dismiss-dialog button 1.5 App Finder", I::DismissDialog{S("Finder"), S("1.5")}},
        {"dismiss-dialog app $a", I::DismissDialog{V("a"), std::nullopt}},
        {"click-button-in-dialog button \"Allow\"", I::ClickButtonInDialog{std::nullopt, S("Allow")}},
        // demo sessions and elements
        {"target app \"Notes\" window \"Draft\" as $w", I::Target{S("Notes"), S("Draft"), "w"}},
        {"target APP Notes", I::Target{S("Notes"), std::nullopt, std::nullopt}},
        {"fill text:Name \"Ann\" enter", I::Fill{S("text:Name"), S("Ann"), true}},
        {"fill css:#q $v", I::Fill{S("css:#q"), V("v"), false}},
        {"wait-for text:Done", I::WaitFor{S("text:Done"), 10.0}},
        {"wait-for text:Done timeout 30", I::WaitFor{S("text:Done"), 30.0}},
        {"browser Chrome $url as $b", I::Browser{"chrome", V("url"), "b"}},
        {"browser safari \"x\" as b", I::Browser{"safari", S("x"), std::nullopt}},
        {"navigate \"https://a\" Show-Typing", I::Navigate{S("https://a"), true}},
        {"navigate $u", I::Navigate{V("u"), false}},
        {"highlight text:Save", I::Highlight{S("text:Save"), 2.0, HighlightStyle::outline}},
        {"highlight text:Save style GLOW", I::Highlight{S("text:Save"), 2.0, HighlightStyle::glow}},
        {"highlight text:Save duration 1 style box", I::Highlight{S("text:Save"), 1.0, HighlightStyle::box}},
        {"zoom text:Logo", I::Zoom{S("text:Logo"), 2.0, 0.6, ZoomMode::digital}},
        {"zoom text:Logo mode page scale 3", I::Zoom{S("text:Logo"), 3.0, 0.6, ZoomMode::page}},
        {"zoom-out", I::ZoomOut{0.5}},
        {"zoom-out duration 1", I::ZoomOut{1.0}},
        {"zoom-out duration x", I::ZoomOut{0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Catching inside the loop turns a refused line into a failure of its own row; an
        // exception that left the loop would hide the result of the rows after it.
        try {
            ScriptInstruction parsed = parseOne(c.line);
            // A plain EXPECT lets the table run on, and both descriptions are printed so that the
            // differing field can be found without a debugger.
            EXPECT_EQ(parsed, c.instruction)
                << "got " << parsed.debugDescription() << "\nwant " << c.instruction.debugDescription();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Blank lines and comments hold no statement and do not count; the statement past the bound is
// refused at its own line, after every statement before it was handed on.
TEST(ScriptParser, AScriptOfMoreStatementsThanTheBoundIsRefusedAtTheFirstOnePast) {
    std::string source = "# a generated demo\n\n";
    for (std::size_t i = 0; i < ScriptParser::kMaximumStatements; ++i)
        source += "wait 0\n";
    // Adds a blank line and then the one statement too many, indented by two spaces.
    source += "\n  stop\n";
    const std::int64_t pastLine = static_cast<std::int64_t>(ScriptParser::kMaximumStatements) + 4;

    // Every statement up to the bound is parsed and handed on; the next one is refused.
    std::size_t used = 0;
    // The counter is captured by reference, so it keeps its value when parseEach throws.
    ScriptError error =
        expectScriptError([&] { ScriptParser().parseEach(source, [&](LocatedInstruction&&) { ++used; }); });
    // Statements reach the callback before the whole script is known to be good, so whoever uses
    // parseEach may already have acted on earlier ones when the error arrives.
    EXPECT_EQ(used, ScriptParser::kMaximumStatements);
    auto* annotated = error.as<ScriptError::Annotated>();
    // Stops the test if the error is of another kind, as the next line reads through the pointer.
    ASSERT_NE(annotated, nullptr);
    EXPECT_EQ(annotated->line, pastLine);
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
    // description begins with this text. What follows the newline is left open. The message spells
    // out 100000, so a change of kMaximumStatements has to be made here too.
    EXPECT_EQ(error.errorDescription().rfind("Line " + std::to_string(pastLine) +
                                                 ", Col 1: A script of more than 100000 statements\n",
                                             0),
              0u)
        << error.errorDescription();
}

TEST(ScriptParser, StatementErrorsAreAnnotatedWithTheirColumn) {
    struct Case {
        std::string line;
        ScriptError inner; // the statement's error, on line 1
        // Counted from 1, and dependent on the kind of error. A missing argument points at the
        // start of the last token present: in `record region 10 20 30` that is `30`, at column 21.
        // An invalid value points at the bad word when the error names it, as `sideways` at column
        // 8, and at 1 when it tells what was expected instead. The other kinds give 1.
        std::int64_t column;
    };
    using E = ScriptError;
    const std::string dialog = "dismiss-dialog";
    // The scroll rows mark the far side of the limit accepted in StatementForms: 1000.9 is cut to
    // 1000 and passes, while 1001 is refused. An option that is optional when absent can still be
    // an error when its value is bad, as in `zoom text:Logo scale big`.
    const std::vector<Case> cases = {
        {"foo bar", E::unknownCommand(1, "foo"), 1},
        {"Foo bar", E::unknownCommand(1, "Foo"), 1},
        {"\"hello\" world", E::parseError(1, "Expected command"), 1},
        {"$x wait", E::parseError(1, "Expected command"), 1},
        {"wait", E::missingArgument(1, "wait", "seconds"), 1},
        {"record region 10 20 30", E::missingArgument(1, "record region", "x y w h"), 21},
        {"scroll sideways", E::invalidValue(1, "direction", "sideways"), 8},
        {"scroll \"down\"", E::missingArgument(1, "scroll", "direction"), 8},
        {"scroll down 1001", E::parseError(1, "ticks must be at most 1000 (got 1001)"), 1},
        {"scroll down 1000000000000", E::parseError(1, "ticks must be at most 1000 (got 1000000000000)"), 1},
        {"scroll left 1e300", E::parseError(1, "ticks must be at most 1000 (got 1e+300)"), 1},
        {"wait-for text:Ok timeout soon", E::invalidValue(1, "wait-for timeout", "expected a number"), 1},
        {"set fps", E::missingArgument(1, "set", "key and value"), 5},
        {"set \"fps\" 30", E::parseError(1, "Expected setting name"), 1},
        {"capture-window window Terminal", E::parseError(1, "Expected 'app' or 'id', got 'window'"), 1},
        {"capture-window 5 Terminal", E::parseError(1, "Expected 'app' or 'id'"), 1},
        {"capture-window app", E::missingArgument(1, "capture-window", "target specification"), 16},
        {"capture-window app Terminal as win", E::parseError(1, "'as' must be followed by $variable"), 1},
        {"capture-window app Terminal as", E::parseError(1, "'as' must be followed by $variable"), 1},
        {"capture-window app Terminal as $w[1]", E::parseError(1, "'as' must be followed by $variable"), 1},
        {"record", E::missingArgument(1, "record", "window variable or 'region'"), 1},
        {"record $win duration", E::missingArgument(1, "record", "duration value"), 13},
        {"record $win duration \"3\"", E::missingArgument(1, "record", "duration value"), 22},
        {"record $win crop 1 2 3", E::missingArgument(1, "record ... crop", "x y w h"), 22},
        {"record simulator audio mic",
         E::runtimeError(1, "simctl captures no audio, so 'audio' cannot be used with 'record simulator'."),
         1},
        {"type", E::missingArgument(1, "type", "text"), 1},
        {"tap 1", E::missingArgument(1, "tap", "x y (device framebuffer pixels)"), 5},
        {"cursor 1", E::missingArgument(1, "cursor", "x y coordinates"), 8},
        {"resize 800", E::missingArgument(1, "resize", "width height"), 8},
        {"move 1", E::missingArgument(1, "move", "x y coordinates"), 6},
        {"key \"cmd+c\"", E::missingArgument(1, "key", "key name"), 5},
        {"run", E::missingArgument(1, "run", "command"), 1},
        {"open", E::missingArgument(1, "open", "app name"), 1},
        {"spotlight stdout $out", E::parseError(1, "Expected $variable[N] for stdout target"), 1},
        {"spotlight-shift region 1 2 3", E::missingArgument(1, "spotlight", "x y width height"), 28},
        {"spotlight circle 1 2 3 4", E::invalidValue(1, "spotlight target", "circle"), 11},
        {"spotlight 5 6", E::parseError(1, "Expected target type"), 1},
        {"spotlight-shift region", E::missingArgument(1, "spotlight-shift", "target"), 17},
        {"intro \"Hello\"", E::missingArgument(1, "intro", "duration"), 7},
        {"intro \"Hello\" subtitle \"x\"", E::missingArgument(1, "intro", "duration"), 24},
        {"intro \"Hello\" subtitle", E::missingArgument(1, "intro", "subtitle text"), 15},
        {"outro \"Bye\" duration", E::missingArgument(1, "outro", "duration value"), 13},
        {"outro", E::missingArgument(1, "outro", "title text"), 1},
        {"set-background", E::missingArgument(1, "set-background", "hex color"), 1},
        {"set-background color", E::missingArgument(1, "set-background", "hex color"), 16},
        {"dismiss-dialog button OK button Cancel",
         E::parseError(1, "Duplicate 'button' keyword in " + dialog), 1},
        {"dismiss-dialog app", E::missingArgument(1, dialog, "app name"), 16},
        {"dismiss-dialog press OK",
         E::parseError(1, "Unexpected keyword 'press' in dismiss-dialog (expected 'app' or 'button')"), 1},
        {"dismiss-dialog \"app\" x", E::parseError(1, "Expected 'app' or 'button' keyword in " + dialog), 1},
        {"click-button-in-dialog app Finder", E::missingArgument(1, "click-button-in-dialog", "button label"),
         28},
        {"target Notes", E::missingArgument(1, "target", "app \"Name\""), 8},
        {"target app Notes window", E::missingArgument(1, "target", "window \"Match\""), 18},
        {"target app Notes as", E::parseError(1, "'as' must be followed by $variable"), 1},
        {"fill text:Name", E::missingArgument(1, "fill", "<target> \"text\""), 6},
        {"wait-for", E::missingArgument(1, "wait-for", "<target>"), 1},
        {"browser firefox x", E::invalidValue(1, "browser engine", "firefox"), 9},
        {"browser chrome", E::missingArgument(1, "browser", "<chrome|safari> \"url\""), 9},
        {"navigate", E::missingArgument(1, "navigate", "\"url\""), 1},
        {"highlight text:Save style neon", E::invalidValue(1, "highlight style", "expected outline|glow|box"),
         1},
        {"highlight text:Save style", E::invalidValue(1, "highlight style", "expected outline|glow|box"), 1},
        {"highlight text:Save duration x", E::invalidValue(1, "highlight duration", "expected a number"), 1},
        {"zoom text:Logo scale big", E::invalidValue(1, "zoom scale", "expected a number"), 1},
        {"zoom text:Logo duration", E::invalidValue(1, "zoom duration", "expected a number"), 1},
        {"zoom text:Logo mode 3", E::invalidValue(1, "zoom mode", "expected digital|page"), 1},
        {"move-to", E::missingArgument(1, "move-to", "<target>"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptError error = expectScriptError([&] { ScriptParser().parse(c.line); });
        // The inner error is expected wrapped together with the line, the column and the row's own
        // text, so a row checks the position as well as the message.
        EXPECT_EQ(error, ScriptError::annotated(c.inner, 1, c.column, c.line)) << error.errorDescription();
    }
}

// Pins the text a user sees: position and message, then the statement indented by two spaces, then
// a caret under the column. Column 1 therefore puts the caret after two spaces.
TEST(ScriptParser, UnknownCommandDescriptionPointsAtTheCommand) {
    ScriptError error = expectScriptError([] { ScriptParser().parse("wait 1\n\nfoo bar"); });
    EXPECT_EQ(error.errorDescription(), "Line 3, Col 1: Unknown command 'foo'\n  foo bar\n  ^");
}

TEST(ScriptParser, FirstErrorStopsParsing) {
    std::string script = "wait 1\n\n\n\n\n\nwait\nfoo\nscroll sideways\n";
    ScriptError error = expectScriptError([&] { ScriptParser().parse(script); });
    EXPECT_EQ(error,
              ScriptError::annotated(ScriptError::missingArgument(7, "wait", "seconds"), 7, 1, "wait"));
}

// An error found while splitting the text into tokens already carries its position, so it must not
// get a second "Line, Col" heading. Column 6 is the opening quote of the unfinished string, which
// puts the caret after two spaces of indentation and five more.
TEST(ScriptParser, LexerErrorsPassUnchanged) {
    ScriptError error = expectScriptError([] { ScriptParser().parse("wait 1\n\n\ntype \"hi"); });
    EXPECT_EQ(error.errorDescription(), "Line 4, Col 6: Unterminated string\n  type \"hi\n       ^");
}

// Quotes decide the type: the bare word `5` becomes a number, while the quoted `"5"` stays text. A
// word that is no number becomes text, just as if it had been quoted.
TEST(ScriptParser, ValueRule) {
    ScriptParser parser;
    EXPECT_EQ(parser.extractValue(Token::word("5"), 1), N(5)); // a hand-made numeric word
    EXPECT_EQ(parser.extractValue(Token::word("abc"), 1), S("abc"));
    EXPECT_EQ(parser.extractValue(Token::string("5"), 1), S("5"));
    EXPECT_EQ(parser.extractValue(Token::variableIndex("a", 3), 1), VI("a", 3));
    EXPECT_EQ(expectScriptError([&] { parser.extractValue(Token::newline(2), 9); }),
              ScriptError::parseError(9, "Unexpected end of line"));
}

// Ties the parser to the example scripts on disk. Adding or removing a statement or a line in one
// of them means changing its numbers here.
TEST(ScriptParser, ExampleScriptsParse) {
    struct Example {
        const char* name;
        std::size_t statements;
        std::int64_t lastLine;
    };
    const std::vector<Example> examples = {{"hello", 15, 17},
                                           {"git-workflow", 17, 20},
                                           {"multi-window", 21, 26},
                                           {"spotlight-demo", 18, 21},
                                           {"polish-demo", 22, 27}};
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        std::ifstream file(sourceDir() / "tests/fixtures/scripts" / (std::string(example.name) + ".mvlk"),
                           std::ios::binary);
        // A script that cannot be opened fails here by itself, instead of reading as empty text
        // and failing later as a wrong count.
        ASSERT_TRUE(file);
        std::stringstream text;
        text << file.rdbuf();
        auto instructions = ScriptParser().parse(text.str());
        // Must hold before back() and the first element are used, since both are undefined on an
        // empty list.
        ASSERT_EQ(instructions.size(), example.statements);
        EXPECT_EQ(instructions.back().line(), example.lastLine);
        EXPECT_TRUE(instructions.back().instruction().is<I::Render>());
        // The parentheses of the explicit ScriptInstruction also keep the comma between the braces
        // from splitting the macro's arguments.
        EXPECT_EQ(instructions[0].instruction(), ScriptInstruction(I::Set{"fps", N(30)}));
    }
}

// Parses several statements in one text, as a real script has them, so one that swallowed words of
// its neighbour would show here.
TEST(ScriptParser, ExampleStatementsReadAsIntended) {
    auto instructions = ScriptParser().parse(
        "set pace demo\nset keystroke-badges true\nspotlight-shift stdout $hosts[2] duration 2\n"
        "intro \"Movlark Demo\" subtitle \"Polished GIF creation\" duration 2\nkey cmd+s\nscroll down 5");
    ASSERT_EQ(instructions.size(), 6u);
    EXPECT_EQ(instructions[0].instruction(), ScriptInstruction(I::Set{"pace", S("demo")}));
    // `true` stays the same kind of value as the word `demo` above; the parser makes no boolean of
    // it.
    EXPECT_EQ(instructions[1].instruction(), ScriptInstruction(I::Set{"keystroke-badges", S("true")}));
    EXPECT_EQ(instructions[2].instruction(),
              ScriptInstruction(I::SpotlightShift{{SpotlightTarget::Stdout{"hosts", 2}}, N(2)}));
    EXPECT_EQ(instructions[3].instruction(),
              ScriptInstruction(I::Intro{S("Movlark Demo"), S("Polished GIF creation"), 2.0}));
    // The part after the last plus is the key and the parts before it are the modifiers.
    EXPECT_EQ(instructions[4].instruction(), ScriptInstruction(I::Key{"s", {"cmd"}}));
    // The written 5 must replace the default of 3 ticks.
    EXPECT_EQ(instructions[5].instruction(), ScriptInstruction(I::Scroll{ScrollDirection::down, 5}));
}

} // namespace
} // namespace movlark::test
