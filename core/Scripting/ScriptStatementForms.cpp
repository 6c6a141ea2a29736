// The grammar of each statement form: which arguments it reads, the defaults it fills in and
// the errors it raises. Arguments are the tokens after the command word, counted from 0.
#include "Scripting/ScriptParser.hpp"

#include "Driving/InputSimulator.hpp"
#include "Platform/ScriptText.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace movlark {

namespace {

using I = ScriptInstruction;
using Args = std::vector<Token>;

// Gives the text only of a bare word; a quoted string or any other kind of token yields null. The
// keyword tests below rest on this, so a quoted "duration" stays a value and is not read as a
// keyword. The pointer refers into the token and lives no longer than it does.
const std::string* wordText(const Token& token) {
    auto* word = token.as<Token::Word>();
    return word ? &word->text : nullptr;
}

// Keywords compare after lower-casing: `Enter` and `ENTER` are "enter".
bool isKeyword(const Token& token, std::string_view keyword) {
    // The word is lower-cased but the keyword is not, so callers have to pass the keyword in lower
    // case or it cannot match.
    auto* text = wordText(token);
    return text && scripttext::lowercased(*text) == keyword;
}

// The few keywords that compare exactly as written ("as" of capture-window and run, "duration"
// of move and spotlight).
bool isExactKeyword(const Token& token, std::string_view keyword) {
    auto* text = wordText(token);
    return text && *text == keyword;
}

// Callers test this before numberValue, which dereferences the token's number without checking it.
bool isNumberToken(const Token& token) {
    return token.is<Token::Number>();
}
double numberValue(const Token& token) {
    return token.as<Token::Number>()->value;
}

// "0x1A", "-0X1p3": what the C library reads as a hexadecimal number.
bool isHexadecimal(std::string_view written) {
    // At most one sign is dropped before the prefix test, so "-0X1p3" is tested as "0X1p3".
    if (!written.empty() && (written.front() == '+' || written.front() == '-')) written.remove_prefix(1);
    return written.size() > 1 && written[0] == '0' && (written[1] == 'x' || written[1] == 'X');
}

// Looks for a flag at any position from start on and passes over the tokens around it. A start at
// or past the end simply finds nothing.
bool hasKeywordFrom(const Args& args, std::size_t start, std::string_view keyword) {
    for (std::size_t i = start; i < args.size(); ++i)
        if (isKeyword(args[i], keyword)) return true;
    return false;
}

// Dialog keyword values: never read as numbers; a number becomes its text.
ScriptValue dialogValue(const Token& token) {
    if (auto* word = token.as<Token::Word>()) return ScriptValue::string(word->text);
    if (auto* string = token.as<Token::String>()) return ScriptValue::string(string->text);
    if (auto* number = token.as<Token::Number>())
        return ScriptValue::string(scripttext::formatNumber(number->value));
    if (auto* variable = token.as<Token::Variable>()) return ScriptValue::variable(variable->name);
    // Whatever is left is taken to be an indexed variable and dereferenced unchecked, so a new
    // kind of token needs its own branch above this one.
    auto* indexed = token.as<Token::VariableIndex>();
    return ScriptValue::variableIndex(indexed->name, indexed->index);
}

// The options that may follow the target in every form of `record`. They are gathered in one
// struct so that each form differs only in the index at which its options begin.
struct RecordOptions {
    std::optional<double> duration;
    bool continues = false;
    // Empty means the word "audio" was not written, which is different from a bare "audio". The
    // simulator form relies on that difference to refuse the option.
    std::optional<AudioSource> audio;
};

// Scans from start, the index just past the target's own tokens, and moves on by as many tokens as
// each option uses: `duration 5 continue` advances by 2, then by 1. Options may come in any order,
// and when one is repeated the last one wins.
RecordOptions parseRecordTrailingArgs(const Args& args, std::size_t start, std::int64_t line) {
    RecordOptions options;
    for (std::size_t i = start; i < args.size();) {
        if (isKeyword(args[i], "duration")) {
            // The value must be a literal number, since the instruction stores a plain double
            // here; a variable after "duration" is refused at parse time.
            if (i + 1 >= args.size() || !isNumberToken(args[i + 1]))
                throw ScriptError::missingArgument(line, "record", "duration value");
            options.duration = numberValue(args[i + 1]);
            i += 2;
        } else if (isKeyword(args[i], "continue")) {
            options.continues = true;
            i += 1;
        } else if (isKeyword(args[i], "audio")) {
            // Null when "audio" is the last token or is followed by something other than a bare
            // word. Both cases then take the default source.
            auto* next = i + 1 < args.size() ? wordText(args[i + 1]) : nullptr;
            auto source = next ? fromRawValue<AudioSource>(scripttext::lowercased(*next)) : std::nullopt;
            // A bare "audio" (or one followed by anything else) asks for system audio.
            options.audio = source.value_or(AudioSource::system);
            // The next token is consumed only if it named a source. Otherwise it is left for the
            // next pass, so an option written straight after a bare "audio" is still read.
            i += source ? 2 : 1;
        } else {
            // Tokens that are no option are skipped without an error.
            i += 1;
        }
    }
    return options;
}

// Whole number of ticks, the fraction dropped. A count without a whole-number form (infinite,
// not a number) falls back to the default; a finite one beyond the 64-bit range is clamped.
std::int64_t tickCount(double value) {
    constexpr std::int64_t defaultTicks = 3;
    // Converting a double that has no 64-bit value to an integer is undefined behaviour, so this
    // test and the two range tests must come before the cast.
    if (!std::isfinite(value)) return defaultTicks;
    double whole = std::trunc(value);
    // The literal is 2^63, one more than the largest 64-bit integer. That maximum has no exact
    // double, so the test is "at or above 2^63" rather than a comparison with the maximum itself.
    if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // Here the comparison is strict because -2^63 is itself a valid 64-bit integer and can go
    // through the cast.
    if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

} // namespace

// Keeps the setting name in the case it was written in; ScriptEngine::validate compares it
// exactly, for instance with "pace". Tokens after the value are ignored.
ScriptInstruction ScriptParser::parseSet(const Args& args, std::int64_t line) const {
    if (args.size() < 2) throw ScriptError::missingArgument(line, "set", "key and value");
    // The name has to be a bare word: a quoted or numeric one is an error.
    auto* key = wordText(args[0]);
    if (!key) throw ScriptError::parseError(line, "Expected setting name");
    // A number written in hexadecimal stays as written: the settings that take whole numbers
    // read decimal ones, and refuse "0x10" by its own text, as they do when it is quoted, rather
    // than take it as 16. Those that take seconds read it as the number it is.
    if (auto* number = args[1].as<Token::Number>(); number && isHexadecimal(number->written))
        return I::Set{*key, ScriptValue::string(number->written)};
    return I::Set{*key, extractValue(args[1], line)};
}

// Reads `app <value>` or `id <value>`, then an optional `as $name`. The selector ignores case,
// while "as" has to be in lower case.
ScriptInstruction ScriptParser::parseCaptureWindow(const Args& args, std::int64_t line) const {
    if (args.size() < 2) throw ScriptError::missingArgument(line, "capture-window", "target specification");
    auto* selector = wordText(args[0]);
    if (!selector) throw ScriptError::parseError(line, "Expected 'app' or 'id'");
    WindowTarget target;
    if (isKeyword(args[0], "app"))
        target = {WindowTarget::AppName{extractValue(args[1], line)}};
    else if (isKeyword(args[0], "id"))
        target = {WindowTarget::WindowID{extractValue(args[1], line)}};
    else
        throw ScriptError::parseError(line, "Expected 'app' or 'id', got '" + *selector + "'");

    std::optional<std::string> bindTo;
    // The search starts after the selector and its value, so a value that happens to be the word
    // "as" is not mistaken for the keyword.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (!isExactKeyword(args[i], "as")) continue;
        // Unlike `run`, where an "as" without a variable binds nothing, this form treats it as an
        // error. Only the first "as" is looked at.
        auto* variable = i + 1 < args.size() ? args[i + 1].as<Token::Variable>() : nullptr;
        if (!variable) throw ScriptError::parseError(line, "'as' must be followed by $variable");
        bindTo = variable->name;
        break;
    }
    return I::CaptureWindow{std::move(target), std::move(bindTo)};
}

// Tries the forms in a fixed order: simulator, region, cropped window, plain window. The first two
// are recognised by a bare leading word, so they have to be tested before args[0] is read as a
// window value.
ScriptInstruction ScriptParser::parseRecord(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "record", "window variable or 'region'");

    if (isKeyword(args[0], "simulator")) {
        // The device is optional, so a bare option word in second place means that none was given.
        // In `record simulator duration 5` the options start at index 1; with a device before
        // "duration" they start at 2. A device whose name is one of these words has to be quoted.
        bool noDevice = args.size() == 1 || isKeyword(args[1], "duration") ||
                        isKeyword(args[1], "continue") || isKeyword(args[1], "audio");
        std::optional<ScriptValue> device;
        if (!noDevice) device = extractValue(args[1], line);
        RecordOptions options = parseRecordTrailingArgs(args, noDevice ? 1 : 2, line);
        // Even a bare "audio" ends here, because the option parser fills in a source for it. The
        // error is raised while parsing, before any statement of this script text has been turned
        // into a recording.
        if (options.audio)
            throw ScriptError::runtimeError(
                line, "simctl captures no audio, so 'audio' cannot be used with 'record simulator'.");
        return I::Record{
            {RecordTarget::Simulator{std::move(device)}}, options.duration, options.continues, {}};
    }

    if (isKeyword(args[0], "region")) {
        // Five tokens are the word "region" and its four values, which is why the options are read
        // from index 5.
        if (args.size() < 5) throw ScriptError::missingArgument(line, "record region", "x y w h");
        RecordTarget target{RecordTarget::Region{extractValue(args[1], line), extractValue(args[2], line),
                                                 extractValue(args[3], line), extractValue(args[4], line)}};
        RecordOptions options = parseRecordTrailingArgs(args, 5, line);
        return I::Record{std::move(target), options.duration, options.continues, options.audio};
    }

    ScriptValue window = extractValue(args[0], line);
    // The window is at index 0, "crop" at 1 and the four values at 2 to 5, so six tokens are
    // required and the options start at index 6.
    if (args.size() > 1 && isKeyword(args[1], "crop")) {
        if (args.size() < 6) throw ScriptError::missingArgument(line, "record ... crop", "x y w h");
        RecordTarget target{RecordTarget::WindowCrop{std::move(window), extractValue(args[2], line),
                                                     extractValue(args[3], line), extractValue(args[4], line),
                                                     extractValue(args[5], line)}};
        RecordOptions options = parseRecordTrailingArgs(args, 6, line);
        return I::Record{std::move(target), options.duration, options.continues, options.audio};
    }
    // With a plain window only args[0] belongs to the target. A "crop" anywhere but in second
    // place is skipped by the option scan like any unknown token.
    RecordOptions options = parseRecordTrailingArgs(args, 1, line);
    return I::Record{
        {RecordTarget::Window{std::move(window)}}, options.duration, options.continues, options.audio};
}

// Reads the text, then "enter" and `delay <number>` in any order. Other tokens are ignored, and a
// repeated delay overwrites the earlier one.
ScriptInstruction ScriptParser::parseType(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "type", "text");
    I::Type type{extractValue(args[0], line)};
    for (std::size_t i = 1; i < args.size();) {
        if (isKeyword(args[i], "enter")) {
            type.pressEnter = true;
        } else if (isKeyword(args[i], "delay") && i + 1 < args.size() && isNumberToken(args[i + 1])) {
            // explicitDelay is set together with the value, so that a delay written in the script
            // can be told apart from the field's initial value, even when the two numbers are
            // equal. A "delay" without a number after it changes neither field.
            type.charDelay = numberValue(args[i + 1]);
            type.explicitDelay = true;
            i += 2;
            // Both tokens are already consumed; without this the shared step below would skip a
            // third one.
            continue;
        }
        i += 1;
    }
    return type;
}

// Decides between a click at a point and a click on a target from the first token that is not
// "right". Each I::Click built here carries both coordinates or neither, which fits the way
// validation reads them: only when both are present.
ScriptInstruction ScriptParser::parseClick(const Args& args, std::int64_t line) const {
    MouseButtonType button = MouseButtonType::left;
    Args rest;
    // "right" is taken out wherever it stands, so `click right 10 20` and `click 10 20 right` are
    // the same. A quoted "right" is not a keyword and remains as a target.
    for (const Token& token : args) {
        if (isKeyword(token, "right"))
            button = MouseButtonType::right;
        else
            rest.push_back(token);
    }
    // With no position left, the click has empty coordinates and keeps only the button.
    if (rest.empty()) return I::Click{std::nullopt, std::nullopt, button};
    const Token& first = rest[0];
    if (isNumberToken(first)) {
        if (rest.size() < 2)
            return I::Click{std::nullopt, std::nullopt, button}; // a lone coordinate is dropped
        return I::Click{extractValue(first, line), extractValue(rest[1], line), button};
    }
    // A variable may hold a target or a coordinate, and its value is not known yet, so the number
    // of arguments decides: `click $a` is a target, `click $a 20` is a point.
    if (first.is<Token::Variable>() || first.is<Token::VariableIndex>()) {
        if (rest.size() == 1) return I::ClickTarget{extractValue(first, line), button};
        return I::Click{extractValue(first, line), extractValue(rest[1], line), button};
    }
    // A word or a quoted string names a target; anything after it is ignored.
    return I::ClickTarget{extractValue(first, line), button};
}

// Takes two coordinates, which may be variables, and an optional duration, which must be a literal
// number. The word "duration" has to be in lower case.
ScriptInstruction ScriptParser::parseMove(const Args& args, std::int64_t line) const {
    if (args.size() < 2) throw ScriptError::missingArgument(line, "move", "x y coordinates");
    I::Move move{extractValue(args[0], line), extractValue(args[1], line)};
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (!isExactKeyword(args[i], "duration")) continue;
        // A "duration" without a number raises no error; the move keeps its initial duration, and
        // the search still ends here.
        if (i + 1 < args.size() && isNumberToken(args[i + 1])) move.duration = numberValue(args[i + 1]);
        break; // only the first "duration" counts
    }
    return move;
}

ScriptInstruction ScriptParser::parseScroll(const Args& args, std::int64_t line) const {
    auto* word = args.empty() ? nullptr : wordText(args[0]);
    if (!word) throw ScriptError::missingArgument(line, "scroll", "direction");
    auto direction = fromRawValue<ScrollDirection>(scripttext::lowercased(*word));
    // The message quotes the word as it was written, not the lower-cased form used for the lookup.
    if (!direction) throw ScriptError::invalidValue(line, "direction", *word);
    std::int64_t ticks = 3;
    // A missing second argument, or one that is not a number, leaves the count at 3.
    if (args.size() > 1 && isNumberToken(args[1])) {
        const double count = numberValue(args[1]);
        // The same bound and words as the scroll tool: a count that would hold the desktop for
        // hours is refused before anything runs.
        if (std::isfinite(count) && std::trunc(count) > static_cast<double>(maximumScrollTicks))
            throw ScriptError::parseError(line, "ticks must be at most " + std::to_string(maximumScrollTicks) +
                                                    " (got " + scripttext::formatNumber(std::trunc(count)) + ")");
        // What arrives here is either within the bound or not finite. The fraction is dropped, so
        // 2.7 gives 2 and -2.7 gives -2; an infinite count passes the check above and becomes 3.
        ticks = tickCount(count);
    }
    return I::Scroll{*direction, ticks};
}

// Splits the word at each '+' and takes the last piece as the key and the ones before it, in
// order, as modifiers: "cmd+shift+a" gives the key "a" with "cmd" and "shift". The pieces are not
// checked or lower-cased here.
ScriptInstruction ScriptParser::parseKey(const Args& args, std::int64_t line) const {
    auto* word = args.empty() ? nullptr : wordText(args[0]);
    if (!word) throw ScriptError::missingArgument(line, "key", "key name");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= word->size()) {
        std::size_t plus = word->find('+', start);
        if (plus == std::string::npos) plus = word->size();
        // Empty pieces are dropped, so "cmd++a" reads the same as "cmd+a".
        if (plus > start) pieces.push_back(word->substr(start, plus - start));
        // When no '+' is left, plus equals the size of the word, so start moves one past it and
        // the loop ends.
        start = plus + 1;
    }
    // A word made only of '+' signs leaves no pieces and stands for itself, which is how `key +`
    // can name the plus key.
    if (pieces.empty()) return I::Key{*word, {}};
    std::string name = pieces.back();
    pieces.pop_back();
    return I::Key{std::move(name), std::move(pieces)};
}

// Takes the command from the first argument only; further tokens matter solely for `as $name`,
// with "as" in lower case.
ScriptInstruction ScriptParser::parseRun(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "run", "command");
    I::Run run{extractValue(args[0], line), std::nullopt};
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!isExactKeyword(args[i], "as")) continue;
        // Only the first "as" counts; one not followed by $name binds nothing.
        if (i + 1 < args.size())
            if (auto* variable = args[i + 1].as<Token::Variable>()) run.bindTo = variable->name;
        break;
    }
    return run;
}

// Parses both spotlight commands, which share one grammar; shift only picks the instruction built
// at the end and the command name in some of the errors.
ScriptInstruction ScriptParser::parseSpotlight(const Args& args, std::int64_t line, bool shift) const {
    const std::string command = shift ? "spotlight-shift" : "spotlight";
    if (args.size() < 2) throw ScriptError::missingArgument(line, command, "target");
    auto* kind = wordText(args[0]);
    if (!kind) throw ScriptError::parseError(line, "Expected target type");

    SpotlightTarget target;
    if (isKeyword(args[0], "stdout")) {
        // Only an indexed variable is accepted, because executeSpotlight places the rectangle by
        // that index.
        auto* indexed = args[1].as<Token::VariableIndex>();
        if (!indexed) throw ScriptError::parseError(line, "Expected $variable[N] for stdout target");
        target = {SpotlightTarget::Stdout{indexed->name, indexed->index}};
    } else if (isKeyword(args[0], "region")) {
        // Both command words report the region's arguments under "spotlight".
        if (args.size() < 5) throw ScriptError::missingArgument(line, "spotlight", "x y width height");
        target = {SpotlightTarget::Region{extractValue(args[1], line), extractValue(args[2], line),
                                          extractValue(args[3], line), extractValue(args[4], line)}};
    } else {
        throw ScriptError::invalidValue(line, "spotlight target", *kind);
    }

    ScriptValue duration = ScriptValue::number(2.0);
    // The duration may be a variable, since it is stored as a ScriptValue and resolved when the
    // statement runs. The last complete "duration" wins; one with nothing after it is ignored,
    // leaving 2 seconds if no other was given.
    for (std::size_t i = 1; i < args.size();) {
        if (isExactKeyword(args[i], "duration") && i + 1 < args.size()) {
            duration = extractValue(args[i + 1], line);
            i += 2;
        } else {
            i += 1;
        }
    }
    if (shift) return I::SpotlightShift{std::move(target), std::move(duration)};
    return I::Spotlight{std::move(target), std::move(duration)};
}

// Parses `intro` and `outro` alike: a title, an optional subtitle and a duration that has to be
// given. The flag chooses the instruction and the name used in errors.
ScriptInstruction ScriptParser::parseIntro(const Args& args, std::int64_t line, bool outro) const {
    const std::string command = outro ? "outro" : "intro";
    if (args.empty()) throw ScriptError::missingArgument(line, command, "title text");
    ScriptValue title = extractValue(args[0], line);
    std::optional<ScriptValue> subtitle;
    std::optional<double> duration;
    for (std::size_t i = 1; i < args.size();) {
        if (isKeyword(args[i], "subtitle")) {
            if (i + 1 >= args.size()) throw ScriptError::missingArgument(line, command, "subtitle text");
            // The token after "subtitle" is taken whatever it is. In `subtitle duration 3` the
            // subtitle is "duration", the 3 is skipped, and the statement then fails for lack of a
            // duration.
            subtitle = extractValue(args[i + 1], line);
            i += 2;
        } else if (isKeyword(args[i], "duration")) {
            if (i + 1 >= args.size() || !isNumberToken(args[i + 1]))
                throw ScriptError::missingArgument(line, command, "duration value");
            duration = numberValue(args[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
    // Checked only after the whole scan, so the duration may stand before or after the subtitle.
    if (!duration) throw ScriptError::missingArgument(line, command, "duration");
    if (outro) return I::Outro{std::move(title), std::move(subtitle), *duration};
    return I::Intro{std::move(title), std::move(subtitle), *duration};
}

ScriptInstruction ScriptParser::parseSetBackground(const Args& args, std::int64_t line) const {
    // The word "color" is optional and only shifts the index of the value. Written alone, it makes
    // first equal to the argument count and is reported as a missing color.
    std::size_t first = !args.empty() && isKeyword(args[0], "color") ? 1 : 0;
    if (first >= args.size()) throw ScriptError::missingArgument(line, "set-background", "hex color");
    const Token& token = args[first];
    if (isNumberToken(token)) {
        double value = numberValue(token);
        // An unquoted 000000 reads as a number; give it back its six digits.
        if (std::isfinite(value) && value >= 0 && value == std::trunc(value)) {
            // The largest finite double has 309 digits before the point, so every value let
            // through by the test above fits with room to spare.
            char buffer[400];
            // Pads with zeros to at least six digits: 1234 becomes "001234". Negative zero passes
            // the value >= 0 test, and replacing it with 0.0 keeps a minus sign out of the text.
            std::snprintf(buffer, sizeof buffer, "%06.0f", value == 0 ? 0.0 : value);
            return I::SetBackground{ScriptValue::string(buffer)};
        }
        // Negative, fractional and non-finite numbers cannot be unquoted hex digits and are passed
        // on as numbers.
        return I::SetBackground{ScriptValue::number(value)};
    }
    return I::SetBackground{extractValue(token, line)};
}

// Shared by `dismiss-dialog` and `click-button-in-dialog`. Arguments are read strictly in pairs of
// keyword and value, in either order, so the loop steps by two and a stray token is an error
// instead of being skipped.
ScriptInstruction ScriptParser::parseAppButtonKeywords(const Args& args, const std::string& command,
                                                       std::int64_t line) const {
    std::optional<ScriptValue> app, button;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        auto* keyword = wordText(args[i]);
        if (!keyword) throw ScriptError::parseError(line, "Expected 'app' or 'button' keyword in " + command);
        if (isKeyword(args[i], "app")) {
            // A repeated keyword is refused, whereas most option scans in these forms let the last
            // one win.
            if (app) throw ScriptError::parseError(line, "Duplicate 'app' keyword in " + command);
            if (i + 1 >= args.size()) throw ScriptError::missingArgument(line, command, "app name");
            app = dialogValue(args[i + 1]);
        } else if (isKeyword(args[i], "button")) {
            if (button) throw ScriptError::parseError(line, "Duplicate 'button' keyword in " + command);
            if (i + 1 >= args.size()) throw ScriptError::missingArgument(line, command, "button label");
            // dialogValue keeps a button labelled with a number as text, so `button 1` asks for
            // the label and does not carry a numeric value.
            button = dialogValue(args[i + 1]);
        } else {
            throw ScriptError::parseError(line, "Unexpected keyword '" + *keyword + "' in " + command +
                                                    " (expected 'app' or 'button')");
        }
    }
    // Both parts are optional for dismissing a dialog. Any other command name is treated as a
    // click on a button, which cannot do without the label.
    if (command == "dismiss-dialog") return I::DismissDialog{std::move(app), std::move(button)};
    if (!button) throw ScriptError::missingArgument(line, "click-button-in-dialog", "button label");
    return I::ClickButtonInDialog{std::move(app), std::move(*button)};
}

// Requires `app <value>` first, then accepts `window <value>` and `as $name` in any order,
// ignoring unknown tokens and keeping the last of any repeats.
ScriptInstruction ScriptParser::parseTarget(const Args& args, std::int64_t line) const {
    if (args.size() < 2 || !isKeyword(args[0], "app"))
        throw ScriptError::missingArgument(line, "target", "app \"Name\"");
    I::Target target{extractValue(args[1], line), std::nullopt, std::nullopt};
    for (std::size_t i = 2; i < args.size();) {
        if (isKeyword(args[i], "window")) {
            if (i + 1 >= args.size()) throw ScriptError::missingArgument(line, "target", "window \"Match\"");
            target.windowMatch = extractValue(args[i + 1], line);
            i += 2;
        } else if (isKeyword(args[i], "as")) {
            // "as" ignores case here, unlike in capture-window and run, but as in capture-window a
            // missing variable is an error.
            auto* variable = i + 1 < args.size() ? args[i + 1].as<Token::Variable>() : nullptr;
            if (!variable) throw ScriptError::parseError(line, "'as' must be followed by $variable");
            target.bindTo = variable->name;
            i += 2;
        } else {
            i += 1;
        }
    }
    return target;
}

// "enter" is looked for only after the target and the text, so a text that is itself the word
// "enter" does not press the key.
ScriptInstruction ScriptParser::parseFill(const Args& args, std::int64_t line) const {
    if (args.size() < 2) throw ScriptError::missingArgument(line, "fill", "<target> \"text\"");
    return I::Fill{extractValue(args[0], line), extractValue(args[1], line),
                   hasKeywordFrom(args, 2, "enter")};
}

// Without "timeout" the instruction keeps its initial timeout. A "timeout" that lacks a literal
// number is an error rather than being ignored.
ScriptInstruction ScriptParser::parseWaitFor(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "wait-for", "<target>");
    I::WaitFor waitFor{extractValue(args[0], line)};
    for (std::size_t i = 1; i < args.size();) {
        if (isKeyword(args[i], "timeout")) {
            if (i + 1 >= args.size() || !isNumberToken(args[i + 1]))
                throw ScriptError::invalidValue(line, "wait-for timeout", "expected a number");
            waitFor.timeout = numberValue(args[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
    return waitFor;
}

ScriptInstruction ScriptParser::parseBrowser(const Args& args, std::int64_t line) const {
    // A missing URL and an engine that is not a bare word end in the same error, since both leave
    // this pointer null.
    auto* engine = args.size() >= 2 ? wordText(args[0]) : nullptr;
    if (!engine) throw ScriptError::missingArgument(line, "browser", "<chrome|safari> \"url\"");
    // The lower-cased name is what the instruction stores. DemoSessionCheck compares it exactly
    // with "chrome", so `browser Chrome` has to arrive there in lower case.
    std::string name = scripttext::lowercased(*engine);
    if (name != "chrome" && name != "safari")
        throw ScriptError::invalidValue(line, "browser engine", *engine);
    I::Browser browser{name, extractValue(args[1], line), std::nullopt};
    for (std::size_t i = 2; i < args.size();) {
        // "as" counts only together with a variable after it; otherwise it is skipped and nothing
        // is bound. If there are several such pairs, the last one wins.
        auto* variable = i + 1 < args.size() ? args[i + 1].as<Token::Variable>() : nullptr;
        if (isKeyword(args[i], "as") && variable) {
            browser.bindTo = variable->name;
            i += 2;
        } else {
            i += 1;
        }
    }
    return browser;
}

ScriptInstruction ScriptParser::parseNavigate(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "navigate", "\"url\"");
    // The flag is searched for after the URL, so "show-typing" in first place would be taken as
    // the address.
    return I::Navigate{extractValue(args[0], line), hasKeywordFrom(args, 1, "show-typing")};
}

ScriptInstruction ScriptParser::parseHighlight(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "highlight", "<target>");
    I::Highlight highlight{extractValue(args[0], line)};
    for (std::size_t i = 1; i < args.size();) {
        if (isKeyword(args[i], "duration")) {
            if (i + 1 >= args.size() || !isNumberToken(args[i + 1]))
                throw ScriptError::invalidValue(line, "highlight duration", "expected a number");
            highlight.duration = numberValue(args[i + 1]);
            i += 2;
        } else if (isKeyword(args[i], "style")) {
            // The style has to be a bare word. A missing, quoted or unknown one leaves style empty
            // and raises the error, so the initial style applies only when the keyword is absent.
            auto* word = i + 1 < args.size() ? wordText(args[i + 1]) : nullptr;
            auto style = word ? fromRawValue<HighlightStyle>(scripttext::lowercased(*word)) : std::nullopt;
            if (!style) throw ScriptError::invalidValue(line, "highlight style", "expected outline|glow|box");
            highlight.style = *style;
            i += 2;
        } else {
            i += 1;
        }
    }
    return highlight;
}

ScriptInstruction ScriptParser::parseZoom(const Args& args, std::int64_t line) const {
    if (args.empty()) throw ScriptError::missingArgument(line, "zoom", "<target>");
    I::Zoom zoom{extractValue(args[0], line)};
    for (std::size_t i = 1; i < args.size();) {
        // Scale and duration follow the same rule, a literal number right after the keyword, so
        // one branch serves both and this flag picks the field and the error text.
        bool isScale = isKeyword(args[i], "scale");
        if (isScale || isKeyword(args[i], "duration")) {
            if (i + 1 >= args.size() || !isNumberToken(args[i + 1]))
                throw ScriptError::invalidValue(line, isScale ? "zoom scale" : "zoom duration",
                                                "expected a number");
            (isScale ? zoom.scale : zoom.duration) = numberValue(args[i + 1]);
            i += 2;
        } else if (isKeyword(args[i], "mode")) {
            // As with the highlight style, the mode is a bare word in any case, and a missing or
            // unknown one is an error.
            auto* word = i + 1 < args.size() ? wordText(args[i + 1]) : nullptr;
            auto mode = word ? fromRawValue<ZoomMode>(scripttext::lowercased(*word)) : std::nullopt;
            if (!mode) throw ScriptError::invalidValue(line, "zoom mode", "expected digital|page");
            zoom.mode = *mode;
            i += 2;
        } else {
            i += 1;
        }
    }
    return zoom;
}

// Takes no target and raises no errors, hence the unnamed line parameter. A "duration" without a
// number is skipped here, whereas `zoom` refuses it.
ScriptInstruction ScriptParser::parseZoomOut(const Args& args, std::int64_t) const {
    I::ZoomOut zoomOut;
    for (std::size_t i = 0; i < args.size();) {
        if (isKeyword(args[i], "duration") && i + 1 < args.size() && isNumberToken(args[i + 1])) {
            zoomOut.duration = numberValue(args[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
    return zoomOut;
}

} // namespace movlark
