/*
 * Checks how a script's stored values turn into the text, numbers and switches that commands use,
 * and how failures are reported. Resolving starts from the context's variables and either gives
 * text, which may then be parsed as a number, or throws an error carrying the line number passed
 * in. Settings are kept as text and parsed on reading, where an unreadable one quietly gives the
 * caller's default. Validation is the strict counterpart for boolean settings and throws instead.
 * Each test builds its own context, so none depends on another's order.
 */
#include "ScriptTestSupport.hpp"

#include "Scripting/PacePreset.hpp"
#include "Scripting/ScriptContext.hpp"
#include "Scripting/ScriptEngine.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(ScriptContext, StartsWithTheFiveSettings) {
    ScriptContext context;
    // The whole map is compared, so an additional default fails here as well as a changed one.
    EXPECT_EQ(context.settings, (std::map<std::string, std::string>{{"fps", "30"},
                                                                    {"output", "output.gif"},
                                                                    {"max-width", "800"},
                                                                    {"loop-count", "0"},
                                                                    {"transition", "0.3"}}));
    EXPECT_TRUE(context.variables.empty());
    EXPECT_TRUE(context.activeEffects.empty());
}

TEST(ScriptContext, ResolvesValues) {
    ScriptContext context;
    context.variables["v"] = ScriptVariableValue::lines({"a", "b", "c"});
    // A window ID acts as a value of one line: index 0 gives the ID itself, and index 1 is out of
    // range in the error test below.
    context.variables["w"] = ScriptVariableValue::windowID(4711);
    context.variables["s"] = ScriptVariableValue::string("x\ny");
    // The carriage return and the line feed each end a line, so this splits into "x", "" and "y":
    // index 1 is empty and index 2 is "y".
    context.variables["crlf"] = ScriptVariableValue::string("x\r\ny");
    context.variables["name"] = ScriptVariableValue::string("Ann");
    // This name extends `name`, to show that the longest run of name characters wins: "$name_x"
    // gives "Bo", while the hyphen in "$name-x" ends the name and gives "Ann-x".
    context.variables["name_x"] = ScriptVariableValue::string("Bo");
    struct Case {
        ScriptValue value;
        std::string text;
    };
    // Whole numbers lose their fraction. 9223372036854775808 is 2^63, one more than a signed
    // 64-bit integer holds, and is still written out in full, while 1e19 takes the exponent form.
    // Inside quoted text an index is not applied, so "$name[1]" becomes "Ann[1]", and a dollar
    // sign with no name after it stays as it is.
    const std::vector<Case> cases = {
        {N(3.0), "3"},
        {N(0.5), "0.5"},
        {N(-2.0), "-2"},
        {N(-12), "-12"},
        {N(std::numeric_limits<double>::infinity()), "inf"},
        {N(-std::numeric_limits<double>::infinity()), "-inf"},
        {N(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {N(9223372036854775808.0), "9223372036854775808"},
        {N(1e19), "1e+19"},
        {V("v"), "a\nb\nc"},
        {VI("v", 1), "b"},
        {V("w"), "4711"},
        {VI("w", 0), "4711"},
        {VI("s", 1), "y"},
        {VI("crlf", 1), ""},
        {VI("crlf", 2), "y"},
        {S("Hello $name!"), "Hello Ann!"},
        {S("$name_x and $name-x"), "Bo and Ann-x"},
        {S("$name[1]"), "Ann[1]"},
        {S("lines: $v"), "lines: a\nb\nc"},
        {S("$w$w"), "47114711"},
        {S("cost $ 5 and $"), "cost $ 5 and $"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        EXPECT_EQ(context.resolve(c.value, 1), c.text);
    }
}

TEST(ScriptContext, ResolutionErrors) {
    ScriptContext context;
    context.variables["v"] = ScriptVariableValue::lines({"a", "b", "c"});
    context.variables["w"] = ScriptVariableValue::windowID(4711);
    EXPECT_EQ(expectScriptError([&] { context.resolve(V("nope"), 7); }),
              ScriptError::undefinedVariable(7, "nope"));
    // A missing variable is reported as undefined even when an index is given, not as an index out
    // of range.
    EXPECT_EQ(expectScriptError([&] { context.resolve(VI("nope", 0), 7); }),
              ScriptError::undefinedVariable(7, "nope"));
    // Three lines have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(expectScriptError([&] { context.resolve(VI("v", 3), 2); }),
              ScriptError::runtimeError(2, "$v[3] out of range"));
    EXPECT_EQ(expectScriptError([&] { context.resolve(VI("w", 1), 2); }),
              ScriptError::runtimeError(2, "$w[1] out of range"));
    // A negative index is refused; it does not count back from the last line.
    EXPECT_EQ(expectScriptError([&] { context.resolve(VI("v", -1), 2); }),
              ScriptError::runtimeError(2, "$v[-1] out of range"));
    // A command's captured output may hold a NUL; as a path, name or shell word it would be cut
    // there, whichever way it is used.
    context.variables["out"] = ScriptVariableValue::lines({"a.gif", std::string("b.gif\0.png", 11)});
    const ScriptError nul = ScriptError::runtimeError(3, "A value must not contain a NUL character");
    EXPECT_EQ(expectScriptError([&] { context.resolve(V("out"), 3); }), nul);
    EXPECT_EQ(expectScriptError([&] { context.resolve(VI("out", 1), 3); }), nul);
    EXPECT_EQ(expectScriptError([&] { context.resolve(S("open $out"), 3); }), nul);
    EXPECT_EQ(context.resolve(VI("out", 0), 3), "a.gif");
}

TEST(ScriptContext, UndefinedNameInQuotedTextIsLoggedAndKept) {
    ScriptContext context;
    LogCapture log;
    // A digit may begin a name, so "$5" is looked up as a variable, and the full stop ends
    // "$who_1". Each missing name gets its own warning, in the order of the text. A missing
    // variable used outside quoted text throws instead, as the test above shows.
    EXPECT_EQ(context.resolve(S("pay $5 to $who_1."), 4), "pay $5 to $who_1.");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "MovlarkCore: Warning: line 4: undefined variable '$5' used in string interpolation",
                  "MovlarkCore: Warning: line 4: undefined variable '$who_1' used in string interpolation"}));
    // A new capture keeps the two warnings above out of this check. A dollar sign followed by a
    // space or the end names nothing, so there is nothing to warn about.
    LogCapture quiet;
    EXPECT_EQ(context.resolve(S("end $"), 4), "end $");
    EXPECT_EQ(context.resolve(S("a $ b"), 4), "a $ b");
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(ScriptContext, ResolveDouble) {
    ScriptContext context;
    context.variables["n"] = ScriptVariableValue::lines({"2.5", "x"});
    EXPECT_EQ(context.resolveDouble(N(3), 1), 3.0);
    EXPECT_EQ(context.resolveDouble(S("2.5"), 1), 2.5);
    EXPECT_EQ(context.resolveDouble(VI("n", 0), 1), 2.5);
    EXPECT_EQ(context.resolveDouble(S("-1e2"), 1), -100.0);
    // The whole text must be the number. `strtod` would skip the leading space and stop before a
    // trailing one, so both sides are tested.
    EXPECT_EQ(expectScriptError([&] { context.resolveDouble(S(" 2.5"), 5); }),
              ScriptError::runtimeError(5, "Expected number, got ' 2.5'"));
    EXPECT_EQ(expectScriptError([&] { context.resolveDouble(S("2.5 "), 5); }),
              ScriptError::runtimeError(5, "Expected number, got '2.5 '"));
    EXPECT_EQ(expectScriptError([&] { context.resolveDouble(VI("n", 1), 5); }),
              ScriptError::runtimeError(5, "Expected number, got 'x'"));
    // The lookup failure comes through unchanged and is not turned into "Expected number".
    EXPECT_EQ(expectScriptError([&] { context.resolveDouble(V("missing"), 5); }),
              ScriptError::undefinedVariable(5, "missing"));
}

TEST(ScriptVariableValue, LineAt) {
    auto text = ScriptVariableValue::string("a\u2028b\u0085c\rd");
    EXPECT_EQ(text.lineAt(3), "d");
    EXPECT_EQ(text.lineAt(4), std::nullopt);
    // Empty text still has one empty line at index 0.
    EXPECT_EQ(ScriptVariableValue::string("").lineAt(0), "");
    EXPECT_EQ(ScriptVariableValue::lines({}).stringValue(), "");
    // Lines are joined with a line feed between them, so an empty last line shows up as a trailing
    // one.
    EXPECT_EQ(ScriptVariableValue::lines({"a", ""}).stringValue(), "a\n");
}

TEST(ScriptSettings, TypedReaders) {
    ScriptContext context;
    struct IntCase {
        std::string stored;
        std::int64_t expected;
    };
    // None of the readable values is 30, so an expected 30 shows that the default was used. A
    // number one past the 64-bit maximum gives the default and is not clamped to the maximum. A
    // leading plus sign is read, but spaces, fractions, exponents and hexadecimal are not.
    for (const auto& c : std::vector<IntCase>{{"24", 24},
                                              {"+7", 7},
                                              {"-3", -3},
                                              {"9223372036854775807", INT64_MAX},
                                              {"-9223372036854775808", INT64_MIN},
                                              {"9223372036854775808", 30},
                                              {"24.5", 30},
                                              {" 24", 30},
                                              {"", 30},
                                              {"1e2", 30},
                                              {"+", 30},
                                              {"0x10", 30}}) {
        SCOPED_TRACE("int '" + c.stored + "'");
        context.settings["fps"] = c.stored;
        EXPECT_EQ(context.intSetting("fps", 30), c.expected);
    }
    EXPECT_EQ(context.intSetting("absent", 12), 12);

    struct DoubleCase {
        std::string stored;
        double expected;
    };
    // Unlike the integer reader, this one takes exponents and hexadecimal floats: "0x1p1" is 1
    // times 2^1, so 2. Leading spaces and trailing letters still lead to the default.
    for (const auto& c : std::vector<DoubleCase>{{"0.5", 0.5},
                                                 {"-2", -2},
                                                 {"1e-1", 0.1},
                                                 {"0x1p1", 2},
                                                 {"", 0.3},
                                                 {"0.5s", 0.3},
                                                 {" 0.5", 0.3}}) {
        SCOPED_TRACE("double '" + c.stored + "'");
        context.settings["transition"] = c.stored;
        EXPECT_EQ(context.doubleSetting("transition", 0.3), c.expected);
    }
    EXPECT_EQ(context.doubleSetting("absent", 2.0), 2.0);

    struct BoolCase {
        std::string stored;
        bool expected; // default is the opposite of the words below where they do not read
    };
    // Case is ignored, and spaces and tabs around the word are dropped.
    for (const auto& c : std::vector<BoolCase>{{" YES\t", true},
                                               {"On", true},
                                               {"1", true},
                                               {"true", true},
                                               {"off", false},
                                               {"0", false},
                                               {"No", false}}) {
        SCOPED_TRACE("bool '" + c.stored + "'");
        context.settings["show-cursor"] = c.stored;
        // The default passed is the opposite of the expected value, so a word that was not
        // understood cannot pass by falling back.
        EXPECT_EQ(context.boolSetting("show-cursor", !c.expected), c.expected);
    }
    // Trying both defaults shows that the result is the caller's and not a fixed one. A trailing
    // line feed is not trimmed the way a tab is.
    for (std::string unreadable : {"2", "y", "", "yes\n"}) {
        SCOPED_TRACE("bool '" + unreadable + "'");
        context.settings["show-cursor"] = unreadable;
        EXPECT_TRUE(context.boolSetting("show-cursor", true));
        EXPECT_FALSE(context.boolSetting("show-cursor", false));
    }
}

TEST(ScriptSettings, BooleanValidation) {
    // The message gives back the rejected word and lists the accepted ones, so adding a word to
    // that list changes this text.
    EXPECT_EQ(expectScriptError([] { ScriptEngine::validateBooleanSetting("show-cursor", "maybe", 3); }),
              ScriptError::invalidValue(3, "show-cursor",
                                        "maybe (expected one of: true, yes, on, 1, false, no, off, 0)"));
    // `fps` is not a boolean setting, so its value is let through unchecked here.
    EXPECT_NO_THROW(ScriptEngine::validateBooleanSetting("fps", "maybe", 3));
    EXPECT_NO_THROW(ScriptEngine::validateBooleanSetting("strict", "No", 3));
    EXPECT_NO_THROW(ScriptEngine::validateBooleanSetting("Show-Cursor", "maybe", 3)); // keys compare exactly
    // These totals have to be updated together with the lists. The loop then requires each boolean
    // setting to be a known one too.
    EXPECT_EQ(ScriptEngine::knownSettings().size(), 35u);
    EXPECT_EQ(ScriptEngine::booleanSettings().size(), 12u);
    for (const auto& key : ScriptEngine::booleanSettings())
        EXPECT_TRUE(ScriptEngine::knownSettings().contains(key));
}

TEST(ScriptSettings, PacePresets) {
    EXPECT_EQ(fromRawValue<PacePreset>("tutorial"), PacePreset::tutorial);
    // Preset names are matched with their case, unlike the boolean words.
    EXPECT_EQ(fromRawValue<PacePreset>("Demo"), std::nullopt);
    EXPECT_EQ(settings(PacePreset::tutorial), (std::map<std::string, std::string>{{"fps", "24"},
                                                                                  {"typing-delay", "0.08"},
                                                                                  {"auto-pace", "true"},
                                                                                  {"auto-pace-delay", "1.0"},
                                                                                  {"idle-threshold", "3.0"},
                                                                                  {"transition", "0.5"}}));
    EXPECT_EQ(settings(PacePreset::demo).at("typing-delay"), "0.04");
    EXPECT_EQ(settings(PacePreset::cinematic).at("transition"), "0.8");
    // Goes through the keys of the listed presets, so one misspelled in a preset fails here
    // instead of naming a setting the engine does not know.
    for (PacePreset preset : allPacePresets)
        for (const auto& [key, value] : settings(preset))
            EXPECT_TRUE(ScriptEngine::knownSettings().contains(key));
}

} // namespace
} // namespace movlark::test
