/*
 * Turns a crash payload into short identifiers that group similar crashes. Each diagnostic yields
 * a signal name, an exception name and the innermost frames of one stack; the frame texts are
 * joined and hashed into the bucket. The helpers take possibly null pointers into the parsed JSON
 * and answer with null, empty or fallback values, so malformed input falls through without a check
 * at each step.
 */
#include "Diagnostics/CrashBucketer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace movlark::CrashBucketer {
namespace {

using nlohmann::json;

// Keys use the payload's numbering, not Linux's: CrashCapture turns SIGBUS into 10 before writing,
// and a raw Linux 7 would be named SIGEMT here.
const std::map<int64_t, std::string>& signalNames() {
    static const std::map<int64_t, std::string> names = {
        {1, "SIGHUP"},   {2, "SIGINT"},  {3, "SIGQUIT"},  {4, "SIGILL"},   {5, "SIGTRAP"},
        {6, "SIGABRT"},  {7, "SIGEMT"},  {8, "SIGFPE"},   {9, "SIGKILL"},  {10, "SIGBUS"},
        {11, "SIGSEGV"}, {12, "SIGSYS"}, {13, "SIGPIPE"}, {15, "SIGTERM"},
    };
    return names;
}

const std::map<int64_t, std::string>& exceptionNames() {
    static const std::map<int64_t, std::string> names = {
        {1, "EXC_BAD_ACCESS"},     {2, "EXC_BAD_INSTRUCTION"}, {3, "EXC_ARITHMETIC"}, {4, "EXC_EMULATION"},
        {5, "EXC_SOFTWARE"},       {6, "EXC_BREAKPOINT"},      {7, "EXC_SYSCALL"},    {8, "EXC_MACH_SYSCALL"},
        {9, "EXC_RPC_ALERT"},      {10, "EXC_CRASH"},          {11, "EXC_RESOURCE"},  {12, "EXC_GUARD"},
        {13, "EXC_CORPSE_NOTIFY"},
    };
    return names;
}

std::string lookUp(const std::map<int64_t, std::string>& table, std::optional<int64_t> number,
                   const char* prefix) {
    // No number at all gives "unknown", while a number outside the table keeps its value: signal
    // 14 becomes "signal_14".
    if (!number) return "unknown";
    const auto found = table.find(*number);
    return found != table.end() ? found->second : prefix + std::to_string(*number);
}

// The result points into `object` and is valid only while that lives. A key holding JSON null
// still gives a non-null pointer.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isNonEmptyArrayOfObjects(const json* value) {
    if (!value || !value->is_array() || value->empty()) return false;
    for (const json& element : *value)
        if (!element.is_object()) return false;
    return true;
}

} // namespace

std::vector<Info> buckets(std::string_view payloadJSON) {
    // The last argument turns exceptions off, so bad input comes back as a discarded value.
    const json payload = json::parse(payloadJSON, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) return {};
    const json* diagnostics = member(payload, "crashDiagnostics");
    if (!diagnostics || !diagnostics->is_array()) return {};
    for (const json& element : *diagnostics)
        if (!element.is_object()) return {};
    std::vector<Info> result;
    for (const json& element : *diagnostics)
        result.push_back(bucket(element));
    return result;
}

Info bucket(const json& crashDiagnostic) {
    // Static, so `metadata` can point at it when the real member is missing or not an object.
    static const json emptyObject = json::object();
    const json* metadata = member(crashDiagnostic, "diagnosticMetaData");
    if (!metadata || !metadata->is_object()) metadata = &emptyObject;
    Info info;
    info.signal = signalName(intValue(member(*metadata, "signal")));
    info.threadState = exceptionName(intValue(member(*metadata, "exceptionType")));
    const json* tree = member(crashDiagnostic, "callStackTree");
    info.frames = deepestFrames(tree && tree->is_object() ? tree : nullptr, 3);
    if (info.frames.empty()) {
        info.bucket = "unknown";
    } else {
        std::string joined;
        // Frames "a+1" and "b+2" are hashed as "a+1|b+2". Any change to the separator, the order
        // or the frame texts gives existing crashes new identifiers.
        for (const std::string& frame : info.frames)
            joined += (joined.empty() ? "" : "|") + frame;
        info.bucket = shortHash(joined);
    }
    return info;
}

std::vector<std::string> deepestFrames(const json* callStackTree, std::size_t limit) {
    if (!callStackTree || !callStackTree->is_object() || callStackTree->empty()) return {};
    const json* stacks = member(*callStackTree, "callStacks");
    if (!isNonEmptyArrayOfObjects(stacks)) return {};
    // The first stack stands in unless a later one is attributed; only a JSON true counts, not 1
    // or "true", and the first such stack wins.
    const json* chosen = &stacks->front();
    for (const json& stack : *stacks) {
        const json* attributed = member(stack, "threadAttributed");
        if (!stack.empty() && attributed && attributed->is_boolean() && attributed->get<bool>()) {
            chosen = &stack;
            break;
        }
    }
    if (chosen->empty()) return {};
    const json* roots = member(*chosen, "callStackRootFrames");
    if (!isNonEmptyArrayOfObjects(roots)) return {};

    std::vector<std::string> chain;
    const json* frame = &roots->front();
    chain.push_back(signature(*frame));
    // CrashCapture nests each inner frame in its caller's "subFrames", so walking down leads to
    // the crash site. The walk stops at the first missing, empty or malformed list and keeps the
    // frames gathered so far.
    for (;;) {
        if (frame->empty()) break;
        const json* subFrames = member(*frame, "subFrames");
        if (!isNonEmptyArrayOfObjects(subFrames)) break;
        frame = &subFrames->front();
        chain.push_back(signature(*frame));
    }
    // Cuts from the outer end: with a limit of 3, a chain of five loses its first two frames.
    if (chain.size() > limit) chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(limit));
    return chain;
}

std::string signature(const json& frame) {
    const json* name = member(frame, "binaryName");
    std::optional<int64_t> offset = intValue(member(frame, "offsetIntoBinaryTextSegment"));
    // CrashCapture leaves out the name and offset of a frame it could not map to a file, which
    // then reads "?+address". Such an absolute address can differ between runs, so equal crashes
    // may land in different buckets.
    if (!offset) offset = intValue(member(frame, "address"));
    return (name && name->is_string() ? name->get<std::string>() : std::string("?")) + "+" +
           std::to_string(offset.value_or(0));
}

std::string shortHash(std::string_view text) {
    // This start value and the multiplier below differ from standard 32-bit FNV-1a, so a stock
    // implementation would not reproduce the identifiers.
    uint32_t h = 0x739d0383u;
    for (const char c : text)
        h = (h ^ static_cast<uint8_t>(c)) * 0x1b3u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    return hex;
}

std::string signalName(std::optional<int64_t> number) {
    return lookUp(signalNames(), number, "signal_");
}

std::string exceptionName(std::optional<int64_t> number) {
    return lookUp(exceptionNames(), number, "exc_");
}

std::optional<int64_t> intValue(const json* value) {
    if (!value) return std::nullopt;
    // The library also reports unsigned values as integers, and it parses non-negative literals as
    // unsigned, so those are left to the range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        const uint64_t u = value->get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value->is_number_float()) {
        // Truncation comes before the range test: -2.7 becomes -2.
        const double d = std::trunc(value->get<double>());
        // Outside the signed 64-bit range (or not finite) has no integer value.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<int64_t>(d);
    }
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        // Rejects a second sign; otherwise "+-5" would lose its plus and be read as -5.
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
        // Parse with the sign attached so INT64_MIN still fits.
        const std::string signedText = (negative ? "-" : "") + std::string(digits);
        int64_t result = 0;
        const auto [end, error] =
            std::from_chars(signedText.data(), signedText.data() + signedText.size(), result);
        // The whole text must be consumed, so "12abc" gives none rather than 12, as does a number
        // too large for 64 bits.
        if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

} // namespace movlark::CrashBucketer
