/*
 * Reads a script variable as one text or as a single numbered line, trying the string and list
 * alternatives first and treating what remains as a window number.
 */
#include "Scripting/ScriptVariableValue.hpp"

#include "Platform/ScriptText.hpp"

namespace movlark {

std::string ScriptVariableValue::stringValue() const {
    if (auto* s = std::get_if<String>(&value)) return s->text;
    if (auto* l = std::get_if<Lines>(&value)) {
        std::string joined;
        for (std::size_t i = 0; i < l->lines.size(); ++i) {
            // The separator goes before each line but the first: "a", "b" gives "a\nb", while an
            // empty list gives an empty text.
            if (i) joined += '\n';
            joined += l->lines[i];
        }
        return joined;
    }
    return std::to_string(std::get<WindowID>(value).id);
}

std::optional<std::string> ScriptVariableValue::lineAt(std::int64_t n) const {
    // Must precede the unsigned cast, which would turn -1 into a huge index.
    if (n < 0) return std::nullopt;
    auto index = static_cast<std::size_t>(n);
    if (auto* s = std::get_if<String>(&value)) {
        auto pieces = scripttext::splitLines(std::string_view(s->text));
        if (index < pieces.size()) return pieces[index];
        return std::nullopt;
    }
    if (auto* l = std::get_if<Lines>(&value)) {
        if (index < l->lines.size()) return l->lines[index];
        return std::nullopt;
    }
    if (n == 0) return std::to_string(std::get<WindowID>(value).id);
    return std::nullopt;
}

} // namespace movlark
