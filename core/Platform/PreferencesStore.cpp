#include "Platform/PreferencesStore.hpp"

#include "Encoding/PartFile.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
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

// The suite's object; empty when the file is missing or unreadable (which is then moved aside).
// None when an unreadable file could not be moved aside: readers see an empty suite, writers
// leave the file alone.
std::optional<json> load(const std::filesystem::path& path) {
    const auto unreadable = [&](const std::string& reason) -> std::optional<json> {
        if (keepAside(path, reason)) return json::object();
        return std::nullopt;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file (or no folder for it): an empty suite.
        if (errno == ENOENT || errno == ENOTDIR) return json::object();
        // Something stands there that we cannot read (a file without permission): keep it, and
        // carry on as if the suite were empty.
        return unreadable(std::strerror(errno));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return unreadable(std::strerror(error));
        }
        if (got == 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    try {
        json value = json::parse(withNonFiniteNumbersAsNull(text));
        if (!value.is_object()) return unreadable("not a JSON object");
        return value;
    } catch (const json::exception& e) {
        return unreadable(e.what());
    }
}

void ensureFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
}

void save(const std::filesystem::path& path, const json& value) {
    try {
        ensureFolder(path.parent_path());
        // Invalid UTF-8 in a text is written as U+FFFD rather than losing the whole write.
        const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        const std::filesystem::path part = PartFile::pathBeside(path);
        PartFile::Guard guard(part);
        UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            throw std::filesystem::filesystem_error("could not create the part file", part,
                                                    std::error_code(errno, std::generic_category()));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t wrote = ::write(file.get(), text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0)
                throw std::filesystem::filesystem_error("could not write", part,
                                                        std::error_code(errno, std::generic_category()));
            done += std::size_t(wrote);
        }
        PartFile::flushAndClose(file, part);
        PartFile::moveIntoPlace(part, path);
        guard.release();
        // Make the rename itself durable.
        UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) ::fsync(folder.get());
    } catch (const std::exception& e) {
        log::error("Movlark: could not write preferences file " + path.string() + ": " + e.what());
    }
}

const json* find(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <typename Edit> void modify(const std::filesystem::path& path, Edit edit) {
    std::lock_guard lock(storeLock());
    std::optional<json> value = load(path);
    if (!value) {
        log::error("Movlark: preferences not saved: " + path.string() + " is unreadable and could not be moved aside");
        return;
    }
    edit(*value);
    save(path, *value);
}

template <typename Read> auto read(const std::filesystem::path& path, std::string_view key, Read reader) {
    std::lock_guard lock(storeLock());
    const json value = load(path).value_or(json::object());
    const json* found = find(value, key);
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
    for (const auto& [name, value] : load(path_).value_or(json::object()).items()) names.push_back(name);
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
