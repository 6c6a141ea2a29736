// ScriptEngine::validate: the checks a script gets without running it.
#include "Scripting/ScriptEngine.hpp"

#include "Driving/DemoDriver.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/ScriptError.hpp"
#include "Platform/ScriptText.hpp"
#include "Scripting/PacePreset.hpp"
#include "Scripting/ScriptContext.hpp"
#include "Scripting/ScriptDriverCalls.hpp"
#include "Scripting/ScriptInstruction.hpp"
#include "Scripting/ScriptParser.hpp"
#include "Scripting/ScriptValue.hpp"
#include "Scripting/SpotlightTarget.hpp"
#include "Scripting/WindowTarget.hpp"

#include "Foundation/FileBytes.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace movlark {

namespace {

using I = ScriptInstruction;

std::optional<std::string> boundName(const ScriptInstruction& instruction) {
    if (auto* i = instruction.as<I::CaptureWindow>()) return i->bindTo;
    if (auto* i = instruction.as<I::Run>()) return i->bindTo;
    if (auto* i = instruction.as<I::Browser>()) return i->bindTo;
    if (auto* i = instruction.as<I::Target>()) return i->bindTo;
    return std::nullopt;
}

// The window value of a `record` of a window or a window crop.
const ScriptValue* recordedWindow(const I::Record& record) {
    if (auto* window = record.target.as<RecordTarget::Window>()) return &window->window;
    if (auto* crop = record.target.as<RecordTarget::WindowCrop>()) return &crop->window;
    return nullptr;
}

// Whether the text holds a "$name" that a run replaces with a variable's value.
bool namesVariable(const std::string& text) {
    const std::u32string chars = scripttext::decodeUTF8(text);
    for (std::size_t i = 0; i + 1 < chars.size(); ++i)
        if (chars[i] == U'$' && (chars[i + 1] == U'_' || scripttext::isLetterOrNumber(chars[i + 1])))
            return true;
    return false;
}

// A value the run reads as a number, read as the run reads it when that is known before the run:
// a text that reads as no number is refused in the run's words ("Expected number, got '2s'").
// Nothing for a variable, or a text with a variable in it.
std::optional<double> literalNumber(const ScriptValue& value, std::int64_t line) {
    if (auto* number = value.as<ScriptValue::Number>()) return number->value;
    auto* text = value.as<ScriptValue::String>();
    if (!text || namesVariable(text->text)) return std::nullopt;
    static const ScriptContext noVariables;
    return noVariables.resolveDouble(value, line);
}

// The values of a statement that its run reads as numbers, in the order it reads them; a
// `record`'s are checkRecordedArea's.
std::vector<const ScriptValue*> numberValues(const ScriptInstruction& instruction) {
    if (auto* i = instruction.as<I::Click>()) {
        if (i->x && i->y) return {&*i->x, &*i->y};
        return {};
    }
    if (auto* i = instruction.as<I::Move>()) return {&i->x, &i->y};
    if (auto* i = instruction.as<I::Cursor>()) return {&i->x, &i->y};
    if (auto* i = instruction.as<I::Tap>()) return {&i->x, &i->y};
    if (auto* i = instruction.as<I::Wait>()) return {&i->seconds};
    if (auto* i = instruction.as<I::WaitForIdle>()) return {&i->seconds};
    if (auto* i = instruction.as<I::Resize>()) return {&i->width, &i->height};
    if (auto* i = instruction.as<I::CaptureWindow>()) {
        if (auto* byID = i->target.as<WindowTarget::WindowID>()) return {&byID->id};
        return {};
    }
    const SpotlightTarget* target = nullptr;
    const ScriptValue* duration = nullptr;
    if (auto* i = instruction.as<I::Spotlight>()) target = &i->target, duration = &i->duration;
    if (auto* i = instruction.as<I::SpotlightShift>()) target = &i->target, duration = &i->duration;
    if (!target) return {};
    if (auto* region = target->as<SpotlightTarget::Region>())
        return {duration, &region->x, &region->y, &region->width, &region->height};
    return {duration};
}

} // namespace

void ScriptEngine::DemoSessionCheck::see(const ScriptInstruction& instruction, std::int64_t line) {
    if (instruction.is<I::Target>() || instruction.is<I::Browser>()) opened = true;
    // A session's engine is written in its statement: `browser safari` and `target` sessions
    // drive the page through the accessibility tree, which has no address to change.
    if (auto* browser = instruction.as<I::Browser>()) chrome = browser->engine == "chrome";
    if (instruction.is<I::Target>()) chrome = false;
    if (opened && !chrome && instruction.is<I::Navigate>())
        throw ScriptError::runtimeError(line, DemoDriverError::unsupported(DemoDriver::navigateNeedsChrome).description());
    if (opened) return;
    if (instruction.is<I::ClickTarget>() || instruction.is<I::Fill>() || instruction.is<I::MoveTo>() ||
        instruction.is<I::WaitFor>() || instruction.is<I::Highlight>() || instruction.is<I::Zoom>() ||
        instruction.is<I::Navigate>())
        throw ScriptError::runtimeError(line, noDemoSessionMessage);
}

std::string ScriptEngine::readScriptFile(const std::string& file) {
    try {
        return readRegularFileText(file, maximumScriptBytes);
    } catch (const FileReadError& failure) {
        throw std::runtime_error("The script file '" + file + "' could not be read: " + failure.cause());
    }
}

namespace {

const std::string& presetNames() {
    static const std::string names = [] {
        std::string joined;
        for (PacePreset preset : allPacePresets)
            joined += (joined.empty() ? "" : ", ") + std::string(rawValue(preset));
        return joined;
    }();
    return names;
}

} // namespace

void ScriptEngine::checkScriptSize(std::size_t bytes) {
    if (bytes > maximumScriptBytes)
        throw std::runtime_error("The script is larger than the " + describeByteCount(maximumScriptBytes) +
                                 " allowed (" + std::to_string(bytes) + " bytes)");
}

std::int64_t ScriptEngine::validate(std::string_view source) const {
    checkScriptSize(source.size());
    // The statements are checked as they are parsed, none kept: what is remembered of them is
    // what the summary needs. Warnings wait for the end of parsing, since a script that does not
    // parse prints nothing.
    std::vector<std::string> warnings;
    std::int64_t count = 0;
    std::set<std::string> boundNames;
    OutputSettingsCheck outputSettings;
    DemoSessionCheck demoSession;
    bool sawRecord = false;
    std::optional<std::int64_t> firstRenderLine, lineAfterFirstRender;
    // The first statement the checks refuse; it counts only when the whole script parses.
    std::exception_ptr refusal;
    ScriptParser().parseEach(source, [&](LocatedInstruction&& statement) {
        if (refusal) return;
        try {
            const ScriptInstruction& instruction = statement.instruction();
            const std::int64_t line = statement.line();
            const std::string lineText = std::to_string(line);
            ++count;
            if (firstRenderLine && !lineAfterFirstRender) lineAfterFirstRender = line;
            if (instruction.is<I::Render>() && !firstRenderLine) firstRenderLine = line;

            if (auto* set = instruction.as<I::Set>()) {
                // Literals are checked as written: no interpolation happens before a run.
                auto* text = set->value.as<ScriptValue::String>();
                if (set->key == "pace" && text && !fromRawValue<PacePreset>(text->text))
                    warnings.push_back("Warning: line " + lineText + ": unknown pace preset '" + text->text +
                                       "' (expected: " + presetNames() + ")");
                std::optional<std::string> literal;
                if (text) literal = text->text;
                if (auto* number = set->value.as<ScriptValue::Number>())
                    literal = scripttext::formatNumber(number->value);
                // A text naming a variable is no number yet: a setting read as seconds leaves it
                // to the run ("$delay"); the others check it as written, as they always have.
                if (text && namesVariable(text->text) && secondsSettings().contains(set->key))
                    literal.reset();
                if (literal) checkSettingValue(set->key, *literal, line);
                outputSettings.see(instruction, line);
            }
            demoSession.see(instruction, line);
            if (auto name = boundName(instruction)) boundNames.insert(*name);
            for (const ScriptValue* value : numberValues(instruction))
                literalNumber(*value, line);
            if (auto* record = instruction.as<I::Record>()) {
                checkRecordDuration(record->duration, line);
                checkRecordedArea(
                    record->target, [&](const ScriptValue& value) { return literalNumber(value, line); },
                    line);
                const ScriptValue* window = recordedWindow(*record);
                auto* variable = window ? window->as<ScriptValue::Variable>() : nullptr;
                if (variable && !boundNames.contains(variable->name))
                    warnings.push_back("Warning: line " + lineText + ": $" + variable->name +
                                       " used before definition");
                sawRecord = true;
            }
        } catch (...) {
            refusal = std::current_exception();
        }
    });
    if (!quiet_)
        for (const std::string& warning : warnings)
            print(warning);
    // A refused statement: the warnings before it are printed, no summary.
    if (refusal) std::rethrow_exception(refusal);
    if (quiet_) return count;

    // A render that is not the last statement leaves code after it unreachable; later renders
    // add no further warning.
    const bool explicitRender = firstRenderLine.has_value();
    if (lineAfterFirstRender)
        print("Warning: line " + std::to_string(*lineAfterFirstRender) + ": unreachable code after 'render' on line " +
              std::to_string(*firstRenderLine));
    if (!sawRecord) print("Warning: script has no 'record' commands");
    print("Valid: " + std::to_string(count) + " instructions");
    if (explicitRender) print("  Explicit render: yes");
    if (!boundNames.empty()) {
        std::string names;
        for (const auto& name : boundNames)
            names += (names.empty() ? "$" : ", $") + name;
        print("  Variables: " + names);
    }
    return count;
}

std::int64_t ScriptEngine::validateFile(const std::string& file) const {
    if (isMissing(std::filesystem::path(file))) throw ScriptError::fileNotFound(file);
    std::string text = readScriptFile(file);
    if (!scripttext::isValidUTF8(text))
        throw std::runtime_error("The script file '" + file + "' is not valid UTF-8 text");
    return validate(text);
}

} // namespace movlark
