/*
 * Mirrors the recording library to a JSON sidecar and reads it back, hiding failures from the
 * caller in both directions. write() builds the whole text in memory, then has the file at
 * writeURL() replaced; load() walks readCandidates() and returns the entries of the first file
 * that decode() accepts. The two directions choose their paths separately: the override changes
 * only where write() goes, the environment variable only where load() looks. The override is the
 * one piece of state kept between calls, and no lock guards it.
 */
#include "MCP/Resources/GIFLibraryStore.hpp"

#include "Foundation/PartFile.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"
#include "Foundation/UserHome.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace movlark::GIFLibraryStore {

namespace {

// An integer as the decoder requires one: a JSON number that is whole and in the 64-bit range.
std::int64_t requireInteger(const nlohmann::json& value, const char* key) {
    // The parser stores a non-negative integer as unsigned, so only that form can exceed the
    // signed range. Without the check, 9223372036854775808 would turn negative in the conversion.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw std::runtime_error(std::string("\"") + key + "\" is out of range");
        return value.get<std::int64_t>();
    }
    // Whole numbers written with a fraction or an exponent count as integers: 1e3 gives 1000,
    // while 2.5 is refused. The lower bound is inclusive because -2^63 fits in 64 signed bits; the
    // upper one is exclusive because 2^63 does not, though a double can hold it.
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (number == std::trunc(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    }
    throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
}

const nlohmann::json& requireMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw std::runtime_error(std::string("missing \"") + key + "\"");
    return *it;
}

std::string requireString(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = requireMember(object, key);
    if (!value.is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

// A function-local static, so it exists from its first use whatever the order of static
// initialization. The reference lets the setter assign through it.
std::optional<std::filesystem::path>& writeURLOverride() {
    static std::optional<std::filesystem::path> file;
    return file;
}

} // namespace

void setWriteURLOverride(std::optional<std::filesystem::path> file) {
    writeURLOverride() = std::move(file);
}

std::filesystem::path writeURL() {
    if (writeURLOverride()) return *writeURLOverride();
    return std::filesystem::path(userHomeFolder()) / ".movlark" / "history.json";
}

std::vector<std::filesystem::path> readCandidates() {
    if (const char* override = std::getenv("MOVLARK_HISTORY_FILE")) return {std::filesystem::path(override)};
    std::string home = userHomeFolder();
    return {
        std::filesystem::path(home) / ".movlark" / "history.json",
        std::filesystem::path(home + "/Library/Containers/com.movlark.Movlark/Data/.movlark/history.json")
            .lexically_normal(),
    };
}

void write(const std::vector<Entry>& entries) {
    std::string json;
    try {
        JSONValue::Array list;
        for (const Entry& entry : entries) {
            list.push_back(JSONValue::object({
                {"filename", entry.filename},
                {"path", entry.path},
                {"createdAt", ISO8601::format(entry.createdAt)},
                {"fileSize", entry.fileSize},
            }));
        }
        // Nothing on disk has been touched yet, so a failed date or encoding step can simply
        // return.
        json = JSONWriter::write(JSONValue::object({{"version", 1}, {"entries", JSONValue(std::move(list))}}),
                                 JSONLayout::pretty);
    } catch (const std::exception&) {
        return; // nothing to write
    }
    std::filesystem::path target = writeURL();
    // The result is not looked at here: if the folder could not be made, the replacement below
    // fails in its own try block and write() still returns normally.
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    try {
        // Mode 0600 lets the owner read and write and gives group and others no access.
        PartFile::replaceWith(target, json, 0600);
    } catch (const std::exception&) {
        // The previous file stays; the library carries on.
    }
}

Sidecar decode(std::string_view json) {
    JSONReader::refuseNulBytes(json);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        // The library's exceptions do not derive from std::runtime_error, so they are turned into
        // the type decode() promises.
        throw std::runtime_error(e.what());
    }
    if (!document.is_object()) throw std::runtime_error("the sidecar is not a JSON object");
    Sidecar sidecar;
    // The version must be present and whole, but its value is not compared with anything; the
    // shape of the entries alone decides whether the file is accepted.
    sidecar.version = requireInteger(requireMember(document, "version"), "version");
    const nlohmann::json& entries = requireMember(document, "entries");
    if (!entries.is_array()) throw std::runtime_error("\"entries\" is not an array");
    for (const nlohmann::json& item : entries) {
        if (!item.is_object()) throw std::runtime_error("an entry is not an object");
        Entry entry;
        entry.filename = requireString(item, "filename");
        entry.path = requireString(item, "path");
        std::optional<DateSeconds> created = ISO8601::parse(requireString(item, "createdAt"));
        if (!created) throw std::runtime_error("\"createdAt\" is not an internet date-time");
        entry.createdAt = *created;
        entry.fileSize = requireInteger(requireMember(item, "fileSize"), "fileSize");
        sidecar.entries.push_back(std::move(entry));
    }
    return sidecar;
}

std::vector<Entry> load() {
    for (const std::filesystem::path& candidate : readCandidates()) {
        try {
            // Returning from inside the loop means a valid sidecar with no entries also ends the
            // search. Only an exception moves on to the next candidate.
            return decode(readRegularFileText(candidate, kMaxStateFileBytes)).entries;
        } catch (const std::exception&) {
            // unreadable or undecodable: try the next place
        }
    }
    return {};
}

} // namespace movlark::GIFLibraryStore
