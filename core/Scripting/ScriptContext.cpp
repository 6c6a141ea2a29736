/*
 * Turns statement arguments into text or numbers, and setting texts into typed values. resolve
 * takes the text for the kind of value, filling in references inside string literals, and then
 * refuses a NUL in the result; resolveDouble goes through it for everything but number literals.
 * The setting readers look up a key and fall back to the caller's default. All of them only read
 * the public maps, which callers fill directly.
 */
#include "Scripting/ScriptContext.hpp"

#include "Platform/Log.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ScriptError.hpp"
#include "Foundation/SystemText.hpp"

namespace movlark {

// These keys exist from the start, so while they stand a reader's default applies to them only if
// their text does not read.
ScriptContext::ScriptContext()
    : settings{{"fps", "30"},
               {"output", kDefaultOutput},
               {"max-width", "800"},
               {"loop-count", "0"},
               {"transition", "0.3"}} {}

std::string ScriptContext::resolve(const ScriptValue& value, std::int64_t line) const {
    // The check runs on the finished text, so it also catches a NUL that came in through a
    // variable.
    std::string text = resolveText(value, line);
    if (holdsNul(text)) throw ScriptError::runtimeError(line, nulRefusal("A value"));
    return text;
}

std::string ScriptContext::resolveText(const ScriptValue& value, std::int64_t line) const {
    if (auto* text = value.as<ScriptValue::String>()) return interpolateVariables(text->text, line);
    if (auto* number = value.as<ScriptValue::Number>()) return scripttext::formatNumber(number->value);
    if (auto* variable = value.as<ScriptValue::Variable>()) {
        auto found = variables.find(variable->name);
        // Stricter than a reference inside a string literal, where an unknown name stays as
        // written.
        if (found == variables.end()) throw ScriptError::undefinedVariable(line, variable->name);
        return found->second.stringValue();
    }
    // The remaining kind, used without a null check: a kind added to ScriptValue needs its own
    // branch above.
    auto* indexed = value.as<ScriptValue::VariableIndex>();
    auto found = variables.find(indexed->name);
    if (found == variables.end()) throw ScriptError::undefinedVariable(line, indexed->name);
    auto text = found->second.lineAt(indexed->index);
    if (!text)
        throw ScriptError::runtimeError(line, "$" + indexed->name + "[" + std::to_string(indexed->index) +
                                                  "] out of range");
    return *text;
}

double ScriptContext::resolveDouble(const ScriptValue& value, std::int64_t line) const {
    // A number literal skips the trip through text, so no digits are lost to formatting.
    if (auto* number = value.as<ScriptValue::Number>()) return number->value;
    std::string text = resolve(value, line);
    if (auto number = scripttext::readNumber(text)) return *number;
    throw ScriptError::runtimeError(line, "Expected number, got '" + text + "'");
}

std::string ScriptContext::interpolateVariables(const std::string& text, std::int64_t line) const {
    if (text.empty()) return text;
    std::u32string chars = scripttext::decodeUTF8(text);
    // Cluster i spans bounds[i] to bounds[i + 1], so the list has one entry more than there are
    // clusters: "a$b" gives 0, 1, 2, 3 and a count of 3.
    auto bounds = scripttext::graphemeBoundaries(chars);
    auto clusterCount = bounds.size() - 1;
    // A "$" followed by a combining mark is one cluster of two code points, and so starts no
    // reference.
    auto isSingle = [&](std::size_t i, char32_t c) {
        return bounds[i + 1] - bounds[i] == 1 && chars[bounds[i]] == c;
    };
    // Judged by the first code point, so a letter with combining accents counts as one name
    // character.
    auto isNameCharacter = [&](std::size_t i) {
        return isSingle(i, U'_') || scripttext::isLetterOrNumber(chars[bounds[i]]);
    };
    auto slice = [&](std::size_t from, std::size_t to) {
        return scripttext::encodeUTF8(
            std::u32string_view(chars).substr(bounds[from], bounds[to] - bounds[from]));
    };

    std::string out;
    for (std::size_t i = 0; i < clusterCount;) {
        if (!isSingle(i, U'$')) {
            out += slice(i, i + 1);
            ++i;
            continue;
        }
        // Takes the longest name: in "Hi $user!" i is 3 and end stops at 8, giving "user", while
        // "$user1" looks up "user1" and not "user".
        std::size_t end = i + 1;
        while (end < clusterCount && isNameCharacter(end))
            ++end;
        // Only this "$" is consumed, so in "$$user" the second one still starts a reference.
        if (end == i + 1) { // a "$" without a name stays
            out += '$';
            ++i;
            continue;
        }
        std::string name = slice(i + 1, end);
        if (auto found = variables.find(name); found != variables.end()) {
            // The value is not scanned again, so a "$" inside it stays literal and references
            // cannot loop.
            out += found->second.stringValue();
        } else {
            log::warning("MovlarkCore: Warning: line " + std::to_string(line) + ": undefined variable '$" +
                         name + "' used in string interpolation");
            out += "$" + name;
        }
        i = end;
    }
    return out;
}

std::int64_t ScriptContext::intSetting(const std::string& key, std::int64_t defaultValue) const {
    auto found = settings.find(key);
    if (found == settings.end()) return defaultValue;
    return scripttext::readInteger(found->second).value_or(defaultValue);
}

double ScriptContext::doubleSetting(const std::string& key, double defaultValue) const {
    auto found = settings.find(key);
    if (found == settings.end()) return defaultValue;
    return scripttext::readNumber(found->second).value_or(defaultValue);
}

bool ScriptContext::boolSetting(const std::string& key, bool defaultValue) const {
    auto found = settings.find(key);
    if (found == settings.end()) return defaultValue;
    return parseBool(found->second).value_or(defaultValue);
}

std::optional<bool> ScriptContext::parseBool(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // " Yes" followed by a tab becomes "yes" and reads as true; "2" or blank text is in neither
    // list and gives nullopt, which boolSetting turns into its default.
    std::string word = scripttext::lowercased(text);
    for (auto value : booleanTrueValues)
        if (word == value) return true;
    for (auto value : booleanFalseValues)
        if (word == value) return false;
    return std::nullopt;
}

} // namespace movlark
