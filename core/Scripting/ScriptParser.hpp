#pragma once

#include "Scripting/LocatedInstruction.hpp"
#include "Scripting/LocatedToken.hpp"
#include "Driving/ScriptError.hpp"
#include "Scripting/ScriptInstruction.hpp"
#include "Scripting/ScriptValue.hpp"
#include "Scripting/Token.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Turns demo-script text into located instructions, one per statement line. The first error
// ends parsing and is thrown as a ScriptError `annotated` with the line, the column it points at
// and the statement text. Stateless: every routine is a pure function of its arguments.
class ScriptParser {
public:
    ScriptParser() = default;

    // Statements one script may hold; the one past it is a parse error at its line. A run keeps
    // every parsed statement (a few hundred bytes each), so four megabytes of one-word lines made
    // one script cost 0.4 GB; this keeps it to tens of megabytes. A demo of hand-written or
    // generated steps holds hundreds, or a few thousand.
    static constexpr std::size_t kMaximumStatements = 100'000;

    // Lexes (lexer errors pass unchanged) and parses the whole text.
    std::vector<LocatedInstruction> parse(std::string_view source) const;
    // The same, handing each instruction to `use` as soon as its line is parsed, so that a large
    // script never exists whole as tokens or instructions. The whole text is read even after an
    // error: a lexer error anywhere is thrown first, then the first statement error, and only
    // then what `use` threw (after which it is not called again).
    void parseEach(std::string_view source, const std::function<void(LocatedInstruction&&)>& use) const;
    // Groups the tokens by their newline tokens and parses each non-empty group.
    std::vector<LocatedInstruction> parseTokens(const std::vector<LocatedToken>& tokens,
                                                const std::map<std::int64_t, std::string>& lineTexts) const;
    // One statement group, command word first; errors are not annotated here.
    ScriptInstruction parseLine(const std::vector<Token>& tokens, std::int64_t lineNumber) const;
    // The column an annotation of `error` points at within the group's tokens.
    std::int64_t anchorColumn(const ScriptError& error, const std::vector<LocatedToken>& group) const;
    // The value rule: word or string → string, number → number, $name / $name[N] → variables.
    ScriptValue extractValue(const Token& token, std::int64_t line) const;

private:
    using Args = std::vector<Token>;
    // One statement's tokens (after its newline token) parsed, errors annotated with `lineText`.
    LocatedInstruction parseGroup(const std::vector<LocatedToken>& group, std::int64_t lineNumber,
                                  const std::string& lineText) const;
    ScriptInstruction parseSet(const Args& args, std::int64_t line) const;
    ScriptInstruction parseCaptureWindow(const Args& args, std::int64_t line) const;
    ScriptInstruction parseRecord(const Args& args, std::int64_t line) const;
    ScriptInstruction parseType(const Args& args, std::int64_t line) const;
    ScriptInstruction parseClick(const Args& args, std::int64_t line) const;
    ScriptInstruction parseMove(const Args& args, std::int64_t line) const;
    ScriptInstruction parseScroll(const Args& args, std::int64_t line) const;
    ScriptInstruction parseKey(const Args& args, std::int64_t line) const;
    ScriptInstruction parseRun(const Args& args, std::int64_t line) const;
    ScriptInstruction parseSpotlight(const Args& args, std::int64_t line, bool shift) const;
    ScriptInstruction parseIntro(const Args& args, std::int64_t line, bool outro) const;
    ScriptInstruction parseSetBackground(const Args& args, std::int64_t line) const;
    ScriptInstruction parseAppButtonKeywords(const Args& args, const std::string& command,
                                             std::int64_t line) const;
    ScriptInstruction parseTarget(const Args& args, std::int64_t line) const;
    ScriptInstruction parseFill(const Args& args, std::int64_t line) const;
    ScriptInstruction parseWaitFor(const Args& args, std::int64_t line) const;
    ScriptInstruction parseBrowser(const Args& args, std::int64_t line) const;
    ScriptInstruction parseNavigate(const Args& args, std::int64_t line) const;
    ScriptInstruction parseHighlight(const Args& args, std::int64_t line) const;
    ScriptInstruction parseZoom(const Args& args, std::int64_t line) const;
    ScriptInstruction parseZoomOut(const Args& args, std::int64_t line) const;
};

} // namespace movlark
