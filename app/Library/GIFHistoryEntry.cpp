/*
 * Converts one library entry between its struct form and its stored JSON object. Writing puts the
 * members into an ordered object; reading checks each required member's presence and kind through
 * small helpers that throw with the member's name. GIFHistoryManager's decode catches that throw
 * per object, so one bad entry is counted as skipped and the rest still load. Dates pass through a
 * pair of conversions that shift between the Unix epoch and the 2001 one.
 */
#include "Library/GIFHistoryEntry.hpp"

#include "Platform/Base64.hpp"
#include "Foundation/Uuid.hpp"

#include <cmath>
#include <stdexcept>

namespace movlark {

namespace {

// 2001-01-01 00:00:00 UTC, the epoch of stored dates, in seconds after the Unix epoch.
constexpr double kReferenceEpochUnixSeconds = 978307200.0;

// Raising only a to f is enough because fromJSON calls this after the text has passed as a UUID.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The reference points into `object`, which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw std::runtime_error(std::string("missing \"") + key + "\"");
    return *found;
}

// A number written as 640.0 parses as floating-point and is refused, though its value is whole.
int64_t integerMember(const nlohmann::json& value, const char* key) {
    if (value.is_number_integer()) return value.get<int64_t>();
    throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
}

// Integers pass too: a stored 3 reads as 3.0.
double numberMember(const nlohmann::json& value, const char* key) {
    if (!value.is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw std::runtime_error(std::string("\"") + key + "\" is not finite");
    return number;
}

const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

} // namespace

// Dates before 2001 come out negative; 2001-01-02 00:00:00 UTC gives 86400.0.
double GIFHistoryEntry::referenceSeconds(std::chrono::system_clock::time_point date) {
    const std::chrono::duration<double> sinceUnix = date.time_since_epoch();
    return sinceUnix.count() - kReferenceEpochUnixSeconds;
}

// The cast cuts off whatever is finer than the clock's tick, so a date may not survive a round
// trip through text exactly.
std::chrono::system_clock::time_point GIFHistoryEntry::fromReferenceSeconds(double seconds) {
    const std::chrono::duration<double> sinceUnix(seconds + kReferenceEpochUnixSeconds);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceUnix));
}

nlohmann::ordered_json GIFHistoryEntry::toJSON() const {
    // The ordered type keeps insertion order, so equal lists encode to equal bytes; changeEntries
    // relies on that to skip a save that changes nothing.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["filename"] = filename;
    object["createdAt"] = referenceSeconds(createdAt);
    object["bookmarkData"] = Base64::encode(bookmarkData);
    object["fileSize"] = fileSize;
    if (duration) object["duration"] = *duration;
    if (pixelWidth) object["pixelWidth"] = *pixelWidth;
    if (pixelHeight) object["pixelHeight"] = *pixelHeight;
    return object;
}

GIFHistoryEntry GIFHistoryEntry::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw std::runtime_error("not an object");
    GIFHistoryEntry entry;
    const nlohmann::json& id = member(object, "id");
    // The kind is tested first because get<std::string>() on another kind throws the JSON
    // library's own exception, not std::runtime_error.
    if (!id.is_string() || !isUUIDString(id.get<std::string>()))
        throw std::runtime_error("\"id\" is not a UUID");
    // Ids are compared as plain text elsewhere, so both spellings of a UUID must become one.
    entry.id = upper(id.get<std::string>());
    const nlohmann::json& filename = member(object, "filename");
    if (!filename.is_string()) throw std::runtime_error("\"filename\" is not a string");
    entry.filename = filename.get<std::string>();
    entry.createdAt = fromReferenceSeconds(numberMember(member(object, "createdAt"), "createdAt"));
    const nlohmann::json& bookmark = member(object, "bookmarkData");
    if (!bookmark.is_string()) throw std::runtime_error("\"bookmarkData\" is not a string");
    std::optional<std::vector<uint8_t>> bytes = Base64::decode(bookmark.get<std::string>());
    if (!bytes) throw std::runtime_error("\"bookmarkData\" is not Base64");
    entry.bookmarkData = std::move(*bytes);
    entry.fileSize = integerMember(member(object, "fileSize"), "fileSize");
    if (const nlohmann::json* value = optionalMember(object, "duration"))
        entry.duration = numberMember(*value, "duration");
    if (const nlohmann::json* value = optionalMember(object, "pixelWidth"))
        entry.pixelWidth = integerMember(*value, "pixelWidth");
    if (const nlohmann::json* value = optionalMember(object, "pixelHeight"))
        entry.pixelHeight = integerMember(*value, "pixelHeight");
    return entry;
}

} // namespace movlark
