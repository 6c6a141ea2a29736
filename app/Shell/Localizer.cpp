/*
 * Looks up texts in a fixed table and records what it hands out. The lookups differ in their
 * fallback, the key itself or the caller's default, and then pass through serve(), which notes the
 * text under its key and returns a copy. The table is not changed once built and needs no lock;
 * the record of served texts is shared between threads and is guarded by its mutex.
 */
#include "Shell/Localizer.hpp"

#include "Shell/Trace.hpp"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace movlark::Localizer {

namespace {
// Both views of an entry point at string literals, which last as long as the program, so the map
// owns no text. It is built on the first call.
const std::unordered_map<std::string_view, std::string_view>& table() {
    static const std::unordered_map<std::string_view, std::string_view> entries = {
        {"settings.loopCount.infinite", "Infinite"},
        {"settings.loopCount.once", "Once"},
        {"settings.loopCount.three", "3 Times"},
        {"settings.recording.maxDuration.unlimited", "Unlimited"},
        {"settings.recording.maxDuration.30s", "30 seconds"},
        {"settings.recording.maxDuration.1m", "1 minute"},
        {"settings.recording.maxDuration.2m", "2 minutes"},
        {"settings.recording.maxDuration.5m", "5 minutes"},
        {"settings.recording.maxDuration.10m", "10 minutes"},
        {"settings.recording.inactivityTimeout.disabled", "Disabled"},
        {"settings.recording.inactivityTimeout.5s", "5 seconds"},
        {"settings.recording.inactivityTimeout.10s", "10 seconds"},
        {"settings.recording.inactivityTimeout.30s", "30 seconds"},
        {"settings.recording.inactivityTimeout.1m", "1 minute"},
        {"settings.recording.countdownDelay.none", "None"},
        {"settings.recording.countdownDelay.3s", "3 seconds"},
        {"settings.recording.countdownDelay.5s", "5 seconds"},
        {"settings.recording.countdownDelay.10s", "10 seconds"},
        {"settings.iconSize.small", "Small"},
        {"settings.iconSize.regular", "Regular"},
        {"settings.iconSize.large", "Large"},
        {"settings.iconColor.automatic", "Automatic"},
        {"settings.iconColor.blue", "Blue"},
        {"settings.iconColor.green", "Green"},
        {"settings.iconColor.purple", "Purple"},
        {"settings.iconColor.orange", "Orange"},
        {"settings.iconColor.red", "Red"},
        {"home.layout.grid", "Grid"},
        {"home.layout.list", "List"},
        {"settings.reduceMotion.system", "Follow System"},
        {"settings.reduceMotion.reduced", "Reduce Motion"},
        {"settings.reduceMotion.full", "Full Motion"},
        {"notification.title.error", "Recording Error"},
        {"notification.title.gifCopied", "GIF Copied"},
        {"notification.title.gifSaved", "GIF Saved"},
        {"clipboard.alert.saveFailed", "Failed to Save GIF"},
    };
    return entries;
}
struct Served {
    std::mutex mutex;
    std::map<std::string, std::string> texts;
};

Served& served() {
    static Served* instance = new Served(); // never destroyed: texts are looked up during exit
    return *instance;
}

// Returns an owned string, so the result stays valid after a key or default built on the fly is
// gone.
std::string serve(std::string_view key, std::string_view value) {
    std::string result(value);
    bool first = false;
    {
        Served& record = served();
        const std::lock_guard lock(record.mutex);
        // try_emplace() leaves an existing entry alone and tells whether the key is new. A known
        // key then gets the latest text, and a new one is marked for the trace.
        auto [it, inserted] = record.texts.try_emplace(std::string(key), result);
        if (!inserted) it->second = result;
        first = inserted;
    }
    // Outside the locked block, so that tracing does not hold up other threads' lookups.
    if (first && Trace::enabled()) Trace::record("text", {{"key", std::string(key)}, {"text", result}});
    return result;
}

} // namespace

std::string text(std::string_view key) {
    auto it = table().find(key);
    return serve(key, it == table().end() ? key : it->second);
}

std::string text(std::string_view key, std::string_view english) {
    auto it = table().find(key);
    return serve(key, it == table().end() ? english : it->second);
}

std::map<std::string, std::string> servedTexts() {
    Served& record = served();
    const std::lock_guard lock(record.mutex);
    // The copy is made before the lock is released, so the caller gets a consistent snapshot.
    return record.texts;
}

bool contains(std::string_view key) {
    return table().count(key) != 0;
}

std::string formatText(std::string_view key, OutputFormat format, std::string_view english) {
    if (format == OutputFormat::gif) return text(key, english);
    // For example, "clipboard.alert.saveFailed" gives the table's "Failed to Save GIF" for GIF;
    // for WebP the key becomes "clipboard.alert.saveFailed.webp", which the table lacks, so
    // `english` is returned.
    return text(std::string(key) + "." + std::string(rawValue(format)), english);
}

} // namespace movlark::Localizer
