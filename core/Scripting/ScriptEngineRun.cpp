// ScriptEngine::execute: a script run from its text to the output path.
#include "Scripting/ScriptEngine.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/InterruptGuard.hpp"
#include "Platform/Log.hpp"
#include "Platform/PermissionTexts.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/InputSimulator.hpp"
#include "Driving/ScriptError.hpp"
#include "Scripting/ScriptInstruction.hpp"
#include "Scripting/ScriptParser.hpp"
#include "Scripting/ScriptValue.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <unistd.h>

namespace movlark {

namespace {

using I = ScriptInstruction;

// Statements that find their targets by element and so need Accessibility.
bool drivesByElement(const ScriptInstruction& instruction) {
    if (auto* browser = instruction.as<I::Browser>()) return browser->engine == "safari";
    return instruction.is<I::Target>() || instruction.is<I::ClickTarget>() || instruction.is<I::Fill>() ||
           instruction.is<I::MoveTo>() || instruction.is<I::WaitFor>() || instruction.is<I::Highlight>() ||
           instruction.is<I::Zoom>();
}

} // namespace

std::string ScriptEngine::execute(const std::string& file, bool preview) {
    if (isMissing(std::filesystem::path(file))) throw ScriptError::fileNotFound(file);
    previewMode = preview;
    std::string text = readScriptFile(file);
    if (!scripttext::isValidUTF8(text))
        throw std::runtime_error("The script file '" + file + "' is not valid UTF-8 text");
    return execute(text);
}

std::string ScriptEngine::execute(const std::string& source) {
    checkScriptSize(source.size());
    const std::vector<LocatedInstruction> instructions = ScriptParser().parse(source);
    print("Parsed " + std::to_string(instructions.size()) + " instructions");
    // An output that cannot be written as asked fails here, not after the whole demo was recorded.
    if (!previewMode) {
        OutputSettingsCheck outputSettings;
        for (const LocatedInstruction& statement : instructions)
            outputSettings.see(statement.instruction(), statement.line());
        checkLiteralOutputsWritable(instructions);
    }
    ensurePlatform();
    preflightPermissions(instructions);
    // An element statement that no session comes before fails here, before anything opens.
    DemoSessionCheck demoSession;
    for (const LocatedInstruction& statement : instructions)
        demoSession.see(statement.instruction(), statement.line());
    InterruptGuard interrupts(shouldStop);
    return run(instructions);
}

std::vector<bool> ScriptEngine::shellRunsBeforeWrites(const std::vector<LocatedInstruction>& instructions) {
    std::vector<bool> result(instructions.size(), false);
    bool runAhead = false;
    for (std::size_t index = instructions.size(); index-- > 0;) {
        const ScriptInstruction& instruction = instructions[index].instruction();
        if (instruction.is<I::Render>())
            runAhead = false;
        else if (instruction.is<I::Run>())
            runAhead = true;
        result[index] = runAhead;
    }
    return result;
}

bool ScriptEngine::shellRunMayMakeOutputFolder() const {
    return statementIndex < shellRunBeforeWrite.size() && shellRunBeforeWrite[statementIndex];
}

void ScriptEngine::checkLiteralOutputsWritable(const std::vector<LocatedInstruction>& instructions) {
    const std::vector<bool> runBeforeWrite = shellRunsBeforeWrites(instructions);
    for (std::size_t index = 0; index < instructions.size(); ++index) {
        const LocatedInstruction& statement = instructions[index];
        // A shell command may make the folder: an output set after one is checked when its `set`
        // runs, or before its first recording, once no shell command can come before its writing.
        if (statement.instruction().is<I::Run>()) return;
        auto* set = statement.instruction().as<I::Set>();
        if (!set || set->key != "output" || runBeforeWrite[index]) continue;
        auto* text = set->value.as<ScriptValue::String>();
        if (text && text->text.find('$') == std::string::npos) checkOutputWritable(text->text, statement.line());
    }
}

void ScriptEngine::preflightPermissions(const std::vector<LocatedInstruction>& instructions) {
    PermissionProbe& permissions = *platform_.permissions;
    if (!permissions.screenRecordingGranted())
        throw ScriptError::unavailable(PermissionTexts::screenCaptureUnavailable);
    if (quiet_ || permissions.accessibilityTrusted()) return;
    // One line says what is missing and how to get it; a script that drives by element is told
    // that it needs it.
    bool elementDriven = false;
    for (const LocatedInstruction& statement : instructions)
        elementDriven = elementDriven || drivesByElement(statement.instruction());
    if (elementDriven)
        print(std::string("Warning: This script drives apps by element, and ") +
              PermissionTexts::accessibilityBusUnreachable + ". " + PermissionTexts::accessibilityBusFix +
              " Then re-run.");
    else
        print(std::string("Warning: Accessibility is not available: ") + PermissionTexts::accessibilityBusUnreachable +
              ". Input simulation may not work. " + PermissionTexts::accessibilityBusFix);
}

std::string ScriptEngine::run(const std::vector<LocatedInstruction>& instructions) {
    std::string outputPath;
    shellRunBeforeWrite = shellRunsBeforeWrites(instructions);
    statementIndex = 0;
    scriptSendsInput = std::any_of(instructions.begin(), instructions.end(), [](const LocatedInstruction& s) {
        const ScriptInstruction& i = s.instruction();
        return i.is<I::Type>() || i.is<I::Key>() || i.is<I::Click>() || i.is<I::Move>() ||
               i.is<I::Scroll>() || i.is<I::Clear>();
    });
    try {
        for (; statementIndex < instructions.size(); ++statementIndex) {
            const LocatedInstruction& statement = instructions[statementIndex];
            if (stopRequested()) {
                print("\nInterrupted.");
                break;
            }
            // A cancelled caller ends the run here too, not only in the next sleep.
            CurrentTask::checkCancelled();
            const std::size_t segmentsBefore = context_.segments.size();
            const double startedAt = platform_.clock->now();
            try {
                executeInstruction(statement);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                // A stopped run keeps nothing, whatever error the stop made the statement end with.
                if (CurrentTask::isCancelled()) throw CancellationError();
                const std::exception_ptr failure = locatedFailure(statement.line());
                keepRecordingAfterFailure(statement);
                std::rethrow_exception(failure);
            }
            if (profiler_) {
                const bool recorded = context_.segments.size() > segmentsBefore;
                profiler_->record(statement.instruction().commandLabel(), platform_.clock->now() - startedAt,
                                  recorded ? &context_.segments.back() : nullptr);
            }
        }
        // An interrupt that cut the last statement short ends the run as one before a statement does.
        if (statementIndex == instructions.size() && stopRequested()) print("\nInterrupted.");

        shellRunBeforeWrite.clear();
        const std::size_t segmentsBefore = context_.segments.size();
        stopActiveRecording(0);
        if (profiler_ && context_.segments.size() > segmentsBefore)
            profiler_->record("stop", 0, &context_.segments.back());

        if (renderCalled) {
            // What the last `render` wrote, even when a later `set output` changed the setting.
            outputPath = renderedOutputPath ? *renderedOutputPath : context_.settings.at("output");
        } else {
            if (context_.segments.empty()) throw ScriptError::runtimeError(0, "No segments recorded");
            outputPath = writeOutput();
        }
    } catch (...) {
        cleanUpAfterFailure();
        throw;
    }

    if (context_.boolSetting("cleanup", true)) {
        print("Cleaning up...");
        closeScriptWindows();
    }
    closeCDPDriver();
    if (profiler_) profiler_->printReport();
    return outputPath;
}

std::exception_ptr ScriptEngine::locatedFailure(std::int64_t line) {
    try {
        throw;
    } catch (const ScriptError& error) {
        return std::make_exception_ptr(error.atLine(line));
    } catch (const InputNotDelivered& error) {
        // A window that closes hands the keyboard focus on before the window manager drops it
        // from its list: the simulator can meet the lost focus before the typing's own look at
        // the window does. The close is the cause the user needs to hear.
        if (std::optional<std::string> closed = closedWindowMessage())
            return std::make_exception_ptr(ScriptError::runtimeError(line, *closed));
        return std::make_exception_ptr(ScriptError::runtimeError(line, describeWithCauses(error)));
    } catch (const std::exception& error) {
        // Services below the engine (recorders, the display, the sound server) throw their own
        // errors; the user still needs to know which statement met them.
        return std::make_exception_ptr(ScriptError::runtimeError(line, describeWithCauses(error)));
    } catch (...) {
        return std::current_exception();
    }
}

void ScriptEngine::keepRecordingAfterFailure(const LocatedInstruction& failed) {
    try {
        stopActiveRecording(failed.line());
        // A failed `render` already tried to write; trying again would only fail again.
        if (renderCalled || context_.segments.empty() || failed.instruction().is<ScriptInstruction::Render>())
            return;
        writeOutput();
    } catch (...) {
        // The statement's error is what the run reports; this one is only told.
        const std::string why = describeCurrentException();
        log::warning("MovlarkCore: ScriptEngine: the recording before the failure was not written: " + why);
        print("Warning: the recording made before the failure could not be written: " + why);
    }
}

void ScriptEngine::closeScriptWindows() {
    // A run that was stopped still closes everything: the closing's own waits must not end at once.
    const CurrentTask::Scope uncancelled{std::stop_token()};
    windowManager->cleanupScriptWindows();
}

void ScriptEngine::cleanUpAfterFailure() {
    // A stopped run ends as a failed one: its clean-up runs to its end.
    const CurrentTask::Scope uncancelled{std::stop_token()};
    // A failed run keeps nothing of the page, so its zoom resets need not finish.
    stopZoomResets();
    cleanupActiveRecording();
    try {
        if (context_.boolSetting("cleanup", true)) closeScriptWindows();
    } catch (...) {
        // Closing the script's windows never fails by contract; the statement's error is what the
        // caller must see.
    }
}

} // namespace movlark
