// ScriptEngine operations whose subsystems are not built yet: demo sessions, element statements
// and zoom. Each fails with a runtime error naming
// its statement; they move out of this file as they are built.
#include "Scripting/ScriptEngine.hpp"

#include "Scripting/ScriptError.hpp"

namespace movlark {

namespace {

[[noreturn]] void notBuilt(const std::string& label, std::int64_t line) {
    throw ScriptError::runtimeError(line, "'" + label + "' is not built yet");
}

} // namespace

void ScriptEngine::executeTarget(const ScriptValue&, const std::optional<ScriptValue>&,
                                 const std::optional<std::string>&, std::int64_t line) {
    notBuilt("target", line);
}

void ScriptEngine::executeBrowser(const std::string&, const ScriptValue&, const std::optional<std::string>&,
                                  std::int64_t line) {
    notBuilt("browser", line);
}

void ScriptEngine::executeNavigate(const ScriptValue&, bool, std::int64_t line) {
    notBuilt("navigate", line);
}

void ScriptEngine::executeClickTarget(const ScriptValue&, MouseButtonType, std::int64_t line) {
    notBuilt("click", line);
}

void ScriptEngine::executeFill(const ScriptValue&, const ScriptValue&, bool, std::int64_t line) {
    notBuilt("fill", line);
}

void ScriptEngine::executeMoveTo(const ScriptValue&, std::int64_t line) {
    notBuilt("move-to", line);
}

void ScriptEngine::executeWaitFor(const ScriptValue&, double, std::int64_t line) {
    notBuilt("wait-for", line);
}

// Without element drivers there is never a demo session.
void ScriptEngine::executeHighlight(const ScriptValue&, double, HighlightStyle, std::int64_t line) {
    throw ScriptError::runtimeError(line, "No active demo session - call `target` first");
}

void ScriptEngine::executeZoom(const ScriptValue&, double, double, ZoomMode, std::int64_t line) {
    notBuilt("zoom", line);
}

void ScriptEngine::executeZoomOut(double, std::int64_t line) {
    notBuilt("zoom-out", line);
}

} // namespace movlark
