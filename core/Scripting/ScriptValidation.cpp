// ScriptEngine::validate: the checks a script gets without running it.
#include "Scripting/ScriptEngine.hpp"

#include "Platform/ScriptText.hpp"
#include "Scripting/PacePreset.hpp"
#include "Driving/ScriptError.hpp"
#include "Scripting/ScriptParser.hpp"

#include "Foundation/FileBytes.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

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

} // namespace

std::string ScriptEngine::readScriptFile(const std::string& file) {
    try {
        return readRegularFileText(file, maximumScriptBytes);
    } catch (const FileReadError& failure) {
        throw std::runtime_error("The script file '" + file + "' could not be read: " + failure.cause());
    }
}

namespace {

std::string presetNames() {
    std::string names;
    for (PacePreset preset : allPacePresets)
        names += (names.empty() ? "" : ", ") + std::string(rawValue(preset));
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
    const std::vector<LocatedInstruction> instructions = ScriptParser().parse(source);
    const auto count = static_cast<std::int64_t>(instructions.size());

    std::set<std::string> boundNames;
    OutputSettingsCheck outputSettings;
    bool sawRecord = false;
    bool earlyRender = false;
    for (std::size_t index = 0; index < instructions.size(); ++index) {
        const ScriptInstruction& instruction = instructions[index].instruction();
        const std::string lineText = std::to_string(instructions[index].line());

        if (auto* set = instruction.as<I::Set>()) {
            // Literals are checked as written: no interpolation happens before a run.
            auto* text = set->value.as<ScriptValue::String>();
            if (set->key == "pace" && text && !fromRawValue<PacePreset>(text->text))
                print("Warning: line " + lineText + ": unknown pace preset '" + text->text +
                      "' (expected: " + presetNames() + ")");
            std::optional<std::string> literal;
            if (text) literal = text->text;
            if (auto* number = set->value.as<ScriptValue::Number>())
                literal = scripttext::formatNumber(number->value);
            if (literal) validateBooleanSetting(set->key, *literal, instructions[index].line());
            outputSettings.see(instruction, instructions[index].line());
        }
        if (auto name = boundName(instruction)) boundNames.insert(*name);
        if (auto* record = instruction.as<I::Record>()) {
            const ScriptValue* window = recordedWindow(*record);
            auto* variable = window ? window->as<ScriptValue::Variable>() : nullptr;
            if (variable && !boundNames.contains(variable->name))
                print("Warning: line " + lineText + ": $" + variable->name + " used before definition");
            sawRecord = true;
        }
        if (instruction.is<I::Render>() && index + 1 < instructions.size()) earlyRender = true;
    }
    if (quiet_) return count;

    bool explicitRender = false;
    if (earlyRender || (!instructions.empty() && instructions.back().instruction().is<I::Render>())) {
        for (std::size_t index = 0; index < instructions.size(); ++index) {
            if (!instructions[index].instruction().is<I::Render>()) continue;
            if (index + 1 < instructions.size())
                print("Warning: line " + std::to_string(instructions[index + 1].line()) +
                      ": unreachable code after 'render' on line " +
                      std::to_string(instructions[index].line()));
            break; // later renders add no further warning
        }
        explicitRender = true;
    }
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
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(file), error)) throw ScriptError::fileNotFound(file);
    std::string text = readScriptFile(file);
    if (!scripttext::isValidUTF8(text))
        throw std::runtime_error("The script file '" + file + "' is not valid UTF-8 text");
    return validate(text);
}

} // namespace movlark
