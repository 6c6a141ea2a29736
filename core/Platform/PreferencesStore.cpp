#include "Platform/PreferencesStore.hpp"

#include "Foundation/PartFile.hpp"
#include "Platform/Base64.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace movlark {

namespace {

using json = nlohmann::json;

// One lock for every store in the process: two stores may name the same file.
std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

std::filesystem::path configHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return config;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".config";
    return std::filesystem::current_path() / ".config";
}

std::string timestampForName() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves an unreadable file aside under a name no earlier one has, and logs where it went. False
// when it could not be moved: it is then still in place and must not be written over.
bool keepAside(const std::filesystem::path& path, const std::string& reason) {
    const std::string base = path.filename().string() + ".malformed-" + timestampForName();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const std::filesystem::path aside = path.parent_path() / name;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            log::error("Movlark: preferences file " + path.string() + " unreadable (" + reason + "); kept as " +
                       name);
            return true;
        }
        if (errno != EEXIST) break;
    }
    log::error("Movlark: preferences file " + path.string() + " unreadable (" + reason +
               "); could not move it aside: " + std::strerror(errno));
    return false;
}

// JSON cannot hold an infinite or undefined number, yet such values reach files: literals too
// large for a double ("1e999"), and the NaN / Infinity / -Infinity that some JSON writers emit.
// The parser would reject the whole file for one of them; instead each becomes null, a value that
// every getter reads as absent, and the rest of the suite stays usable.
std::string withNonFiniteNumbersAsNull(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, text.size());
            out.append(text, start, i - start);
        } else if (c == '-' || (c >= '0' && c <= '9') || c == 'N' || c == 'I') {
            const std::size_t start = i++;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                                       text[i] == '+' || text[i] == '-'))
                ++i;
            const std::string token = text.substr(start, i - start);
            const bool named = token == "NaN" || token == "Infinity" || token == "-Infinity";
            const bool numeric = !named && token.find_first_not_of("-+0123456789.eE") == std::string::npos;
            if (named || (numeric && std::isinf(std::strtod(token.c_str(), nullptr)))) out += "null";
            else out += token;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The members of a JSON object text as they are written: each key (decoded) with the exact text
// of its value. The text has already been parsed as an object, so it is well formed.
std::map<std::string, std::string> memberTexts(const std::string& text) {
    std::map<std::string, std::string> members;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    const auto skipString = [&] {
        for (++i; i < text.size() && text[i] != '"'; ++i)
            if (text[i] == '\\') ++i;
        ++i;
    };
    skipBlanks();
    if (i >= text.size() || text[i] != '{') return members;
    ++i;
    for (;;) {
        skipBlanks();
        if (i >= text.size() || text[i] != '"') return members;
        const std::size_t keyStart = i;
        skipString();
        const std::string key = json::parse(text.substr(keyStart, i - keyStart)).get<std::string>();
        skipBlanks();
        ++i; // ':'
        skipBlanks();
        const std::size_t valueStart = i;
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                skipString();
                if (depth == 0) break;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (depth == 0) break;
                if (--depth == 0) {
                    ++i;
                    break;
                }
            }
            if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) break;
            ++i;
        }
        members[key] = text.substr(valueStart, i - valueStart);
        skipBlanks();
        if (i >= text.size() || text[i] != ',') return members;
        ++i;
    }
}

// A suite as read: its values, and the text each member had in the file, so that a value the
// program never set is written back with the very bytes it had (a 20-digit integer stays one,
// rather than becoming the nearest double).
struct Suite {
    json values = json::object();
    std::map<std::string, std::string> texts;
};

// What identifies one version of the file: a write by anyone changes at least one of these (ours
// always the inode, as it renames a new file into place).
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static std::optional<FileVersion> of(const std::filesystem::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return FileVersion{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const FileVersion& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// A suite read earlier, with the version of the file it came from. File times have a coarse
// tick: a file rewritten in place within one tick at the same size looks unchanged. So a file
// modified less than a second before it was read is read again at the next lookup, until it has
// settled; a file this process wrote (a new inode, renamed into place) is known as it is.
struct CachedSuite {
    FileVersion version;
    bool settled = false;
    Suite suite;
};

bool settledWhenRead(const FileVersion& version) {
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(version.modified.tv_sec) +
            std::chrono::nanoseconds(version.modified.tv_nsec)));
    return modified < std::chrono::system_clock::now() - std::chrono::seconds(1);
}

// The suites read so far, by path. Guarded by storeLock(). A lookup costs one stat while the file
// stays as it was.
std::map<std::filesystem::path, CachedSuite>& cache() {
    static std::map<std::filesystem::path, CachedSuite> suites;
    return suites;
}

const Suite& emptySuite() {
    static const Suite empty;
    return empty;
}

// The suite in the file; empty when the file is missing or unreadable (which is then moved
// aside). Null when an unreadable file could not be moved aside: readers see an empty suite,
// writers leave the file alone. Call with storeLock() held; the suite stays valid while it is.
const Suite* load(const std::filesystem::path& path) {
    const std::optional<FileVersion> version = FileVersion::of(path);
    if (version) {
        auto cached = cache().find(path);
        if (cached != cache().end() && cached->second.settled && cached->second.version == *version)
            return &cached->second.suite;
    }
    cache().erase(path);
    const auto unreadable = [&](const std::string& reason) -> const Suite* {
        if (keepAside(path, reason)) return &emptySuite();
        return nullptr;
    };
    std::string text;
    try {
        text = readRegularFileText(path, PreferencesStore::maximumFileBytes);
    } catch (const FileReadError& failure) {
        // No file (or no folder for it): an empty suite.
        if (failure.code() == std::errc::no_such_file_or_directory ||
            failure.code() == std::errc::not_a_directory)
            return &emptySuite();
        // Something stands there that we cannot or will not read (no permission, a pipe, a file
        // far larger than preferences ever are): keep it, and carry on as if the suite were empty.
        return unreadable(failure.cause());
    }
    // The parser would take a NUL byte for the end of the text and quietly drop what follows:
    // such a file is damaged like any other that is no JSON.
    if (std::size_t at = text.find('\0'); at != std::string::npos)
        return unreadable("a NUL byte at byte " + std::to_string(at + 1) + " is not JSON");
    try {
        const std::string finite = withNonFiniteNumbersAsNull(text);
        Suite suite;
        suite.values = json::parse(finite);
        if (!suite.values.is_object()) return unreadable("not a JSON object");
        suite.texts = memberTexts(finite);
        // Kept under the version seen before the read: a change made meanwhile shows as newer.
        if (!version) return &emptySuite(); // gone since: nothing to keep it under
        CachedSuite& entry = cache()[path];
        entry = CachedSuite{*version, settledWhenRead(*version), std::move(suite)};
        return &entry.suite;
    } catch (const json::exception& e) {
        return unreadable(e.what());
    }
}

const json* find(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The file's text: the layout of a two-space pretty print, with each member the program did not
// change in the text it had when read. `texts` becomes the text of each member as written. A
// member is unchanged when it equals the value `read` holds for it: `read` was parsed from (or
// written as) exactly the kept texts, so no kept text is parsed again, which for a suite holding
// megabytes (a long recording library) would cost more than the write itself.
std::string serialise(const Suite& suite, const Suite& read, std::map<std::string, std::string>& texts) {
    texts.clear();
    if (suite.values.empty()) return "{}\n";
    std::string text = "{\n";
    bool first = true;
    for (const auto& [key, value] : suite.values.items()) {
        if (!first) text += ",\n";
        first = false;
        text += "  " + json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": ";
        const auto kept = read.texts.find(key);
        const json* before = find(read.values, key);
        std::string member;
        if (kept != read.texts.end() && before && *before == value) {
            member = kept->second;
        } else {
            // Invalid UTF-8 in a text is written as U+FFFD rather than losing the whole write.
            member = value.dump(2, ' ', false, json::error_handler_t::replace);
            for (std::size_t at = member.find('\n'); at != std::string::npos; at = member.find('\n', at + 3))
                member.replace(at, 1, "\n  ");
        }
        text += member;
        texts[key] = std::move(member);
    }
    return text + "\n}\n";
}

void ensureFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
}

void save(const std::filesystem::path& path, const Suite& suite, const Suite& read) {
    try {
        ensureFolder(path.parent_path());
        std::map<std::string, std::string> texts;
        const std::string text = serialise(suite, read, texts);
        const std::filesystem::path part = PartFile::pathBeside(path);
        PartFile::Guard guard(part);
        UniqueFd file = PartFile::create(part, 0600);
        PartFile::writeAll(file, text, part);
        PartFile::flushAndClose(file, part);
        PartFile::moveIntoPlace(part, path);
        guard.release();
        // Make the rename itself durable.
        UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) ::fsync(folder.get());
        // What was written is what the next lookup would read.
        if (const std::optional<FileVersion> version = FileVersion::of(path))
            cache()[path] = CachedSuite{*version, true, Suite{suite.values, std::move(texts)}};
    } catch (const std::exception& e) {
        log::error("Movlark: could not write preferences file " + path.string() + ": " + e.what());
    }
}

template <typename Edit> void modify(const std::filesystem::path& path, Edit edit) {
    std::lock_guard lock(storeLock());
    const Suite* loaded = load(path);
    if (!loaded) {
        log::error("Movlark: preferences not saved: " + path.string() + " is unreadable and could not be moved aside");
        return;
    }
    Suite suite = *loaded;
    edit(suite.values);
    save(path, suite, *loaded);
}

template <typename Read> auto read(const std::filesystem::path& path, std::string_view key, Read reader) {
    std::lock_guard lock(storeLock());
    const Suite* suite = load(path);
    const json* found = suite ? find(suite->values, key) : nullptr;
    return found ? reader(*found) : decltype(reader(*found))();
}

} // namespace

PreferencesStore::PreferencesStore(std::string suite) : path_(folder() / (suite + ".json")) {}

PreferencesStore::PreferencesStore(std::filesystem::path file, int) : path_(std::move(file)) {}

PreferencesStore PreferencesStore::atPath(std::filesystem::path file) {
    return PreferencesStore(std::move(file), 0);
}

std::filesystem::path PreferencesStore::folder() {
    return configHome() / "movlark";
}

bool PreferencesStore::contains(std::string_view key) const {
    return read(path_, key, [](const json&) { return true; });
}

std::vector<std::string> PreferencesStore::keys() const {
    std::lock_guard lock(storeLock());
    std::vector<std::string> names;
    if (const Suite* suite = load(path_))
        for (const auto& [name, value] : suite->values.items())
            names.push_back(name);
    return names;
}

std::optional<bool> PreferencesStore::boolean(std::string_view key) const {
    return read(path_, key, [](const json& v) -> std::optional<bool> {
        if (v.is_boolean()) return v.get<bool>();
        return std::nullopt;
    });
}

std::optional<int64_t> PreferencesStore::integer(std::string_view key) const {
    return read(path_, key, [](const json& v) -> std::optional<int64_t> {
        if (v.is_number_unsigned()) {
            const uint64_t n = v.get<uint64_t>();
            if (n > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
            return int64_t(n);
        }
        if (v.is_number_integer()) return v.get<int64_t>();
        return std::nullopt;
    });
}

std::optional<double> PreferencesStore::real(std::string_view key) const {
    return read(path_, key, [](const json& v) -> std::optional<double> {
        if (!v.is_number()) return std::nullopt;
        const double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    });
}

std::optional<std::string> PreferencesStore::string(std::string_view key) const {
    return read(path_, key, [](const json& v) -> std::optional<std::string> {
        if (v.is_string()) return v.get<std::string>();
        return std::nullopt;
    });
}

std::optional<std::vector<uint8_t>> PreferencesStore::bytes(std::string_view key) const {
    return read(path_, key, [](const json& v) -> std::optional<std::vector<uint8_t>> {
        if (!v.is_object() || v.size() != 1) return std::nullopt;
        const json* encoded = find(v, "base64");
        if (!encoded || !encoded->is_string()) return std::nullopt;
        return Base64::decode(encoded->get_ref<const std::string&>());
    });
}

void PreferencesStore::setBoolean(std::string_view key, bool value) {
    modify(path_, [&](json& object) { object[std::string(key)] = value; });
}

void PreferencesStore::setInteger(std::string_view key, int64_t value) {
    modify(path_, [&](json& object) { object[std::string(key)] = value; });
}

void PreferencesStore::setReal(std::string_view key, double value) {
    modify(path_, [&](json& object) {
        if (std::isfinite(value)) object[std::string(key)] = value;
        else object[std::string(key)] = nullptr;
    });
}

void PreferencesStore::setString(std::string_view key, std::string_view value) {
    modify(path_, [&](json& object) { object[std::string(key)] = std::string(value); });
}

void PreferencesStore::setBytes(std::string_view key, const std::vector<uint8_t>& value) {
    modify(path_, [&](json& object) { object[std::string(key)] = json{{"base64", Base64::encode(value)}}; });
}

void PreferencesStore::remove(std::string_view key) {
    modify(path_, [&](json& object) { object.erase(std::string(key)); });
}

void PreferencesStore::clear() {
    modify(path_, [](json& object) { object = json::object(); });
}

} // namespace movlark
