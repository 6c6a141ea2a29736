/*
 * Runs or checks a demo script on behalf of a tool call and shapes the outcome as JSON. Execution
 * settles on one script file, writing inline source to a temporary one first, hands its path to a
 * run callback, then measures the output and records it in the session. Validation goes straight
 * to an engine and turns failures into a result instead of a tool error. Cancellation passes
 * through both paths unchanged, so every catch-all around engine work that can be cancelled has a
 * CancellationError handler before it.
 */
#include "MCP/Tools/ScriptTools.hpp"

#include "Foundation/CurrentTask.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/ToolArguments.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ExceptionText.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/RemoveOnExit.hpp"
#include "Platform/ScriptText.hpp"
#include "Platform/TempFolder.hpp"
#include "Foundation/Uuid.hpp"
#include "Scripting/ScriptEngine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace movlark::ScriptTools {

namespace {

using ToolArguments::objectSchema;
using ToolArguments::property;

constexpr const char* kMissingSource = "Either 'script' (inline source) or 'file' (path) is required";
constexpr double kBytesPerMegabyte = 1048576.0;
// Fresh names before giving up on a folder where every one is taken (which means something else
// is wrong there).
constexpr int kNameAttempts = 8;

// Reads the whole file and checks it is UTF-8 text; the cause in the exception otherwise.
void checkReadable(const std::string& file) {
    // The text is read only for its checks and then dropped; the run receives the path and opens
    // the file itself.
    const std::string text = readRegularFileText(file, ScriptEngine::maximumScriptBytes);
    if (!scripttext::isValidUTF8(text)) throw std::runtime_error(file + ": not valid UTF-8 text");
}

// write() may accept only part of the buffer, so the loop resumes at the first unwritten byte: if
// 6 of 10 bytes go out, the next call starts at offset 6 with 4 left. Empty text makes no call at
// all.
void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A signal arriving before anything was written is no failure, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "writing the script");
        written += static_cast<std::size_t>(n);
    }
}

std::string runOnFreshEngine(const std::string& file, bool preview) {
    ScriptEngine engine(/*quiet=*/true, /*profile=*/false);
    return engine.execute(file, preview);
}

// Neither source is listed as required, because the schema cannot say "one of the two"; the
// handlers enforce that with kMissingSource.
JSONValue sourceSchema(bool withPreview) {
    JSONValue::Object properties{{"script", property("string", "Inline .mvlk script source code")},
                                 {"file", property("string", "Path to a .mvlk script file")}};
    if (withPreview)
        properties.emplace("preview", property("boolean", "Render a quick low-res preview (10fps, 400px)"));
    return objectSchema(std::move(properties));
}

} // namespace

const MCPToolDefinition& executeScriptDefinition() {
    static const MCPToolDefinition definition(
        "execute_script",
        "Execute a .mvlk script to generate a GIF demo. Provide either inline script source or a file path.",
        sourceSchema(true));
    return definition;
}

const MCPToolDefinition& validateScriptDefinition() {
    static const MCPToolDefinition definition(
        "validate_script",
        "Validate a .mvlk script without executing it. Returns syntax errors and warnings.",
        sourceSchema(false));
    return definition;
}

std::filesystem::path writeTemporaryScript(const std::string& source) {
    const std::filesystem::path folder = TempFolder::privateFolder();
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path path =
            folder /
            (std::string(temporaryScriptPrefix) + makeUUIDString().substr(0, 8) + temporaryScriptExtension);
        UniqueFd fd;
        try {
            fd = TempFolder::createExclusive(path);
        } catch (const std::system_error& error) {
            // Only a name collision earns another try. Attempts 1 to 7 loop round with a fresh
            // name, while a collision on the 8th, or any other error, reaches the caller.
            if (error.code() == std::errc::file_exists && attempt < kNameAttempts) continue;
            throw;
        }
        try {
            writeAll(fd.get(), source);
        } catch (...) {
            // The caller never learns the path when this throws, so the partial file has to be
            // removed here. The error_code overload keeps a failed removal from replacing the
            // original exception.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            throw;
        }
        return path;
    }
}

JSONValue executeScript(const JSONValue& params, SessionContext& context) {
    return executeScript(params, context, runOnFreshEngine);
}

// Bad arguments and failed runs leave as MCPToolError, while CancellationError keeps its type so
// that the caller can tell a cancelled call from a broken script.
JSONValue executeScript(const JSONValue& params, SessionContext& context,
                        const std::function<std::string(const std::string& file, bool preview)>& run) {
    const bool preview = ToolArguments::boolean(params, "preview").value_or(false);
    std::optional<std::string> script = ToolArguments::string(params, "script");
    std::optional<std::string> file = ToolArguments::string(params, "file");

    if (!script) {
        if (!file) throw MCPToolError(kMissingSource);
        // The error_code overload of absolute() does not throw, which keeps a path that cannot be
        // resolved out of the exception route here.
        std::error_code error;
        if (isMissing(std::filesystem::absolute(*file, error)))
            throw MCPToolError("File not found: " + echoed(*file));
        try {
            checkReadable(*file);
        } catch (const std::exception& failure) {
            throw MCPToolError(std::string("Failed to read file: ") + failure.what());
        }
    }

    std::string output;
    if (file) {
        // Given both, the file runs and the inline text is ignored.
        try {
            // The order of the handlers matters: the catch-all below would otherwise turn a
            // cancellation into an ordinary "Script execution failed" message.
            output = run(*file, preview);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            throw MCPToolError("Script execution failed: " + describeCurrentException());
        }
    } else {
        std::filesystem::path temporary;
        try {
            // The size is checked before anything is written, so an oversized script leaves no
            // file behind.
            ScriptEngine::checkScriptSize(script->size());
            temporary = writeTemporaryScript(*script);
        } catch (...) {
            throw MCPToolError("Script execution failed: " + describeCurrentException());
        }
        // Declared ahead of the run so that its scope covers both a normal return and every throw
        // below.
        RemoveOnExit removal(temporary);
        try {
            output = run(temporary.string(), preview);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            throw MCPToolError("Script execution failed: " + describeCurrentException());
        }
    }

    // A relative output path is resolved against the process's working directory, so the recorded
    // and returned paths stay meaningful on their own.
    const std::string path = std::filesystem::absolute(output).string();
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    // An output whose size cannot be read is still recorded and returned, with size 0, since the
    // run itself succeeded.
    const int64_t size = error ? 0 : static_cast<int64_t>(bytes);
    context.addRecentOutput({path, size, "", std::chrono::system_clock::now()});
    // Megabytes here are binary: 524288 bytes are reported as 0.5.
    return JSONValue::object({{"path", path}, {"size_mb", static_cast<double>(size) / kBytesPerMegabyte}});
}

JSONValue validateScript(const JSONValue& params, SessionContext&) {
    const ScriptEngine engine(/*quiet=*/true, /*profile=*/false);
    // An invalid script is a normal answer to this tool, so callers must look at "valid" rather
    // than expect an exception. "warnings" is an empty array in both result shapes.
    auto invalid = [](const std::string& error) {
        return JSONValue::object({{"valid", false}, {"error", error}, {"warnings", JSONValue::Array{}}});
    };
    std::optional<std::string> script = ToolArguments::string(params, "script");
    std::optional<std::string> file = ToolArguments::string(params, "file");
    if (!script && !file) return invalid(kMissingSource);
    try {
        const int64_t count = script ? engine.validate(*script) : engine.validateFile(*file);
        return JSONValue::object(
            {{"valid", true}, {"instruction_count", count}, {"warnings", JSONValue::Array{}}});
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        return invalid(describeCurrentException());
    }
}

} // namespace movlark::ScriptTools
