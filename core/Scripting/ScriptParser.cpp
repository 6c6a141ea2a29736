/*
 * Turns demo-script text, or tokens already made from it, into instructions that carry their line
 * number and normalised source. Text goes through the lexer one line at a time and a ready token
 * list is split at its newline tokens; both routes meet in parseGroup, which strips the positions,
 * has parseLine pick the instruction by its first word, and puts the position back when that
 * fails. No state is kept between calls. With a callback, instructions are handed over while later
 * lines are still unread, so a script that fails near its end has already delivered its earlier
 * statements.
 */
#include "Scripting/ScriptParser.hpp"

#include "Platform/ScriptText.hpp"
#include "Scripting/ScriptLexer.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace movlark {

namespace {

using I = ScriptInstruction;

// The error kinds that parseGroup wraps with a line, column and text. Any other kind passes
// through unchanged, so an error that is already annotated is not wrapped a second time.
bool isAnnotatable(const ScriptError& error) {
    return error.is<ScriptError::ParseError>() || error.is<ScriptError::UnknownCommand>() ||
           error.is<ScriptError::MissingArgument>() || error.is<ScriptError::InvalidValue>() ||
           error.is<ScriptError::UndefinedVariable>() || error.is<ScriptError::RuntimeError>();
}

// Rebuilds the statement from its tokens with one space between them, so the spacing of the script
// line is lost. The reserve is only a guess of eight bytes a token; longer text still fits.
std::string normalisedSource(const std::vector<LocatedToken>& group) {
    std::string source;
    source.reserve(group.size() * 8);
    for (const auto& located : group) {
        if (!source.empty()) source += ' ';
        source += located.token.debugDescription();
    }
    return source;
}

// Reads the line from whichever alternative the error holds. The requires test is made at compile
// time for each alternative, so kinds without a line member compile too and give 0.
std::int64_t errorLine(const ScriptError& error) {
    return std::visit(
        [](const auto& e) -> std::int64_t {
            if constexpr (requires { e.line; })
                return e.line;
            else
                return 0;
        },
        error.value());
}

} // namespace

std::vector<LocatedInstruction> ScriptParser::parse(std::string_view source) const {
    std::vector<LocatedInstruction> instructions;
    // If parseEach throws, the instructions gathered so far are dropped with the vector, so the
    // caller gets the whole script or nothing.
    parseEach(source, [&](LocatedInstruction&& instruction) { instructions.push_back(std::move(instruction)); });
    return instructions;
}

void ScriptParser::parseEach(std::string_view source, const std::function<void(LocatedInstruction&&)>& use) const {
    // Errors keep the order of lexing the whole text, then parsing it, then using it: a lexer
    // error anywhere wins over a statement error before it, and both over what `use` threw.
    std::exception_ptr statementError, useError;
    // Reused from line to line to keep its capacity; assign replaces the previous statement's
    // tokens.
    std::vector<LocatedToken> group;
    std::size_t statements = 0;
    ScriptLexer().forEachLine(source, [&](ScriptLexer::LexedLine& lexed) {
        if (statementError) return; // only lexing goes on
        // Skips the newline token that leads each line and moves the rest out. Only lexed.text and
        // lexed.line may be relied on after this.
        group.assign(std::make_move_iterator(lexed.tokens.begin() + 1), std::make_move_iterator(lexed.tokens.end()));
        if (group.empty()) return;
        // Lines without words returned above and don't count. With a limit of N, statement N is
        // still parsed and statement N + 1 sets the error.
        if (++statements > kMaximumStatements) {
            statementError = std::make_exception_ptr(ScriptError::annotated(
                ScriptError::parseError(lexed.line, "A script of more than " +
                                                        std::to_string(kMaximumStatements) + " statements"),
                lexed.line, group.front().column, lexed.text));
            return;
        }
        std::optional<LocatedInstruction> instruction;
        try {
            instruction.emplace(parseGroup(group, lexed.line, lexed.text));
        } catch (const ScriptError&) {
            statementError = std::current_exception();
            return;
        }
        // After a failure the callback isn't called again, but later statements are still parsed,
        // because a statement error further down takes precedence over what the callback threw.
        if (useError) return; // only parsing goes on
        try {
            use(std::move(*instruction));
        } catch (...) {
            useError = std::current_exception();
        }
    });
    // Reached only when the whole text lexed without an error. The statement error goes first to
    // keep the order described at the top.
    if (statementError) std::rethrow_exception(statementError);
    if (useError) std::rethrow_exception(useError);
}

std::vector<LocatedInstruction>
ScriptParser::parseTokens(const std::vector<LocatedToken>& tokens,
                          const std::map<std::int64_t, std::string>& lineTexts) const {
    std::vector<LocatedInstruction> instructions;
    std::size_t i = 0;
    while (i < tokens.size() && !tokens[i].token.is<Token::Newline>())
        ++i; // nothing precedes a line
    // Here i always stands on a newline token or at the end, which is what makes the unchecked
    // as<Token::Newline>() below valid. Unlike parseEach, this route throws at the first bad
    // statement and sets no limit on their number.
    while (i < tokens.size()) {
        std::int64_t lineNumber = tokens[i].token.as<Token::Newline>()->line;
        std::vector<LocatedToken> group;
        for (++i; i < tokens.size() && !tokens[i].token.is<Token::Newline>(); ++i)
            group.push_back(tokens[i]);
        if (group.empty()) continue;
        auto text = lineTexts.find(lineNumber);
        // A line missing from lineTexts still parses; its error would merely carry an empty text.
        instructions.push_back(parseGroup(group, lineNumber, text == lineTexts.end() ? std::string() : text->second));
    }
    return instructions;
}

LocatedInstruction ScriptParser::parseGroup(const std::vector<LocatedToken>& group, std::int64_t lineNumber,
                                            const std::string& lineText) const {
    // parseLine sees tokens without columns, so the group is kept to find the column again if it
    // throws.
    std::vector<Token> words;
    words.reserve(group.size());
    for (const auto& located : group)
        words.push_back(located.token);
    try {
        return LocatedInstruction(parseLine(words, lineNumber), lineNumber, normalisedSource(group));
    } catch (const ScriptError& error) {
        if (!isAnnotatable(error)) throw;
        throw ScriptError::annotated(error, errorLine(error), anchorColumn(error, group), lineText);
    }
}

// The command is matched in lower case, while an unknown one is reported as it was spelled. A
// quoted string or a number in first place is not a Word and gives "Expected command". Commands
// handled directly here ignore surplus arguments: `tap 10 20 30` uses 10 and 20.
ScriptInstruction ScriptParser::parseLine(const std::vector<Token>& tokens, std::int64_t line) const {
    const Token::Word* command = tokens.empty() ? nullptr : tokens.front().as<Token::Word>();
    if (!command) throw ScriptError::parseError(line, "Expected command");
    const std::string word = scripttext::lowercased(command->text);
    const Args args(tokens.begin() + 1, tokens.end());
    // Gives the first argument, or throws the missing-argument error naming the command. The
    // reference points into args, so it must not outlive this call.
    auto single = [&](const char* name, const char* argument) -> const Token& {
        if (args.empty()) throw ScriptError::missingArgument(line, name, argument);
        return args.front();
    };

    if (word == "set") return parseSet(args, line);
    if (word == "open") return I::Open{extractValue(single("open", "app name"), line)};
    if (word == "capture-window") return parseCaptureWindow(args, line);
    if (word == "record") return parseRecord(args, line);
    if (word == "stop") return I::Stop{};
    if (word == "type") return parseType(args, line);
    if (word == "click") return parseClick(args, line);
    if (word == "tap") {
        if (args.size() < 2)
            throw ScriptError::missingArgument(line, "tap", "x y (device framebuffer pixels)");
        return I::Tap{extractValue(args[0], line), extractValue(args[1], line)};
    }
    if (word == "move") return parseMove(args, line);
    if (word == "cursor") {
        if (args.size() < 2) throw ScriptError::missingArgument(line, "cursor", "x y coordinates");
        return I::Cursor{extractValue(args[0], line), extractValue(args[1], line)};
    }
    if (word == "scroll") return parseScroll(args, line);
    if (word == "key") return parseKey(args, line);
    if (word == "wait") return I::Wait{extractValue(single("wait", "seconds"), line)};
    if (word == "wait-for-idle")
        return I::WaitForIdle{extractValue(single("wait-for-idle", "seconds"), line)};
    if (word == "run") return parseRun(args, line);
    // Paired commands share one parser, and the last argument tells it which of the two was
    // written; intro and outro do the same.
    if (word == "spotlight") return parseSpotlight(args, line, false);
    if (word == "spotlight-shift") return parseSpotlight(args, line, true);
    if (word == "clear-fx") return I::ClearFx{};
    if (word == "remain") return I::Remain{};
    if (word == "render") return I::Render{};
    if (word == "focus") return I::Focus{extractValue(single("focus", "app name"), line)};
    if (word == "clear") return I::Clear{};
    if (word == "resize") {
        if (args.size() < 2) throw ScriptError::missingArgument(line, "resize", "width height");
        return I::Resize{extractValue(args[0], line), extractValue(args[1], line)};
    }
    if (word == "intro") return parseIntro(args, line, false);
    if (word == "outro") return parseIntro(args, line, true);
    if (word == "dismiss-dialog") return parseAppButtonKeywords(args, "dismiss-dialog", line);
    if (word == "click-button-in-dialog") return parseAppButtonKeywords(args, "click-button-in-dialog", line);
    if (word == "set-background") return parseSetBackground(args, line);
    if (word == "target") return parseTarget(args, line);
    if (word == "fill") return parseFill(args, line);
    if (word == "move-to") return I::MoveTo{extractValue(single("move-to", "<target>"), line)};
    if (word == "wait-for") return parseWaitFor(args, line);
    if (word == "browser") return parseBrowser(args, line);
    if (word == "navigate") return parseNavigate(args, line);
    if (word == "highlight") return parseHighlight(args, line);
    if (word == "zoom") return parseZoom(args, line);
    if (word == "zoom-out") return parseZoomOut(args, line);
    throw ScriptError::unknownCommand(line, command->text);
}

// Picks the column an error points at. A missing argument has no token, so the last word present
// stands in: with words at columns 3 and 7 the answer is 7. An invalid value is searched for by
// its description, and the first match wins even if the same word occurs again later. Everything
// else, including a value that isn't found, points at the first word.
std::int64_t ScriptParser::anchorColumn(const ScriptError& error,
                                        const std::vector<LocatedToken>& group) const {
    const std::int64_t defaultColumn = group.empty() ? 1 : group.front().column;
    if (error.is<ScriptError::MissingArgument>()) return group.empty() ? 1 : group.back().column;
    if (auto* invalid = error.as<ScriptError::InvalidValue>()) {
        for (const auto& located : group)
            if (located.token.debugDescription() == invalid->value) return located.column;
    }
    return defaultColumn;
}

// Converts one token to a value. Variable references stay references, by name and index, and are
// not looked up here.
ScriptValue ScriptParser::extractValue(const Token& token, std::int64_t line) const {
    // std::visit needs a call operator for every token kind, so a new kind has to be given a
    // conversion here before this compiles.
    struct Convert {
        std::int64_t line;
        ScriptValue operator()(const Token::Word& t) const {
            // The lexer has already turned numeric words into numbers; kept for tokens made by hand.
            if (auto number = scripttext::readNumber(t.text)) return ScriptValue::number(*number);
            return ScriptValue::string(t.text);
        }
        ScriptValue operator()(const Token::String& t) const { return ScriptValue::string(t.text); }
        ScriptValue operator()(const Token::Number& t) const { return ScriptValue::number(t.value); }
        ScriptValue operator()(const Token::Variable& t) const { return ScriptValue::variable(t.name); }
        ScriptValue operator()(const Token::VariableIndex& t) const {
            return ScriptValue::variableIndex(t.name, t.index);
        }
        ScriptValue operator()(const Token::Newline&) const {
            throw ScriptError::parseError(line, "Unexpected end of line");
        }
    };
    return std::visit(Convert{line}, token.value);
}

} // namespace movlark
