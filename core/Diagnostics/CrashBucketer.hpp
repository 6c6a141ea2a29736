#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Sorts the crashes of one diagnostic payload (its JSON form, as CrashCapture writes it) into
// buckets: crashes whose three deepest frames of the attributed stack agree share a bucket
// identifier. Never fails: missing or malformed parts give the fallbacks below, an unreadable
// payload an empty list. Pure functions; any thread.
namespace CrashBucketer {

struct Info {
    std::string bucket;              // eight lower-case hex digits, or "unknown" without frames
    std::string signal;              // "SIGSEGV", "signal_14", or "unknown"
    std::string threadState;         // the exception's name: "EXC_BAD_ACCESS", "exc_42", "unknown"
    std::vector<std::string> frames; // at most three, outermost first, the crash site last

    bool operator==(const Info&) const = default;
};

// One Info per element of "crashDiagnostics", in order; empty when the bytes are not a JSON
// object, or "crashDiagnostics" is not an array of objects (one bad element spoils the lot).
std::vector<Info> buckets(std::string_view payloadJSON);

Info bucket(const nlohmann::json& crashDiagnostic);
// Follows the first root frame of the attributed stack (else the first stack) through the first
// of each "subFrames" and returns the last `limit` frame texts of that chain.
std::vector<std::string> deepestFrames(const nlohmann::json* callStackTree, std::size_t limit);
// "binaryName+offset" ("?" for a missing name; the offset falls back to "address", then 0).
std::string signature(const nlohmann::json& frame);
// 32-bit FNV-1a variant over the UTF-8 bytes, as eight lower-case hex digits.
std::string shortHash(std::string_view text);
std::string signalName(std::optional<int64_t> number);
std::string exceptionName(std::optional<int64_t> number);
// Integers as they are, finite floating-point numbers in range truncated toward zero, decimal
// strings with an optional sign; anything else (booleans included) none.
std::optional<int64_t> intValue(const nlohmann::json* value);

} // namespace CrashBucketer
} // namespace movlark
