#include "Platform/PreferencesStore.hpp"
#include "Platform/PreferencesWriteFailure.hpp"

#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Foundation/FileVersion.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Platform/Base64.hpp"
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
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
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
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

PreferencesStore::KeptAsideHandler& keptAsideHandler() {
    static PreferencesStore::KeptAsideHandler handler;
    return handler;
}

// Moves an unreadable file aside under a name no earlier one has, logs where it went and tells
// the handler. False when it could not be moved: it is then still in place and must not be
// written over. Only a change does this, under the file's lock: a reader leaves the file alone.
bool keepAside(const std::filesystem::path& path, const std::string& reason) {
    const std::string base = path.filename().string() + ".malformed-" + timestampForName();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const std::filesystem::path aside = path.parent_path() / name;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            log::error("Movlark: preferences file " + path.string() + " unreadable (" + reason +
                       "); kept as " + name);
            if (keptAsideHandler()) keptAsideHandler()(path, aside);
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
std::string withNonFiniteNumbersAsNull(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, text.size());
            out.append(text.substr(start, i - start));
        } else if (c == '-' || (c >= '0' && c <= '9') || c == 'N' || c == 'I') {
            const std::size_t start = i++;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                                       text[i] == '+' || text[i] == '-'))
                ++i;
            const std::string token(text.substr(start, i - start));
            const bool named = token == "NaN" || token == "Infinity" || token == "-Infinity";
            const bool numeric = !named && token.find_first_not_of("-+0123456789.eE") == std::string::npos;
            if (named || (numeric && std::isinf(std::strtod(token.c_str(), nullptr))))
                out += "null";
            else
                out += token;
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

// A suite read earlier, with the version of the file it came from. File times have a coarse
// tick: a file rewritten in place within one tick at the same size looks unchanged. So a file
// modified less than a second before it was read is read again at the next lookup, until it has
// settled; a file this process wrote (a new inode, renamed into place) is known as it is. The
// file read stays open: while it is, no later file can get its inode, so a new file of the same
// size written within the same tick by another process still differs in its inode.
//
// A file that could not be read is remembered too (`unreadable` holds the reason), so that
// readers log it once and do not read it again until it changes.
struct CachedSuite {
    FileVersion version;
    bool settled = false;
    Suite suite;
    std::optional<std::string> unreadable;
    std::shared_ptr<UniqueFd> pinned;
};

bool settledWhenRead(const FileVersion& version) {
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(version.modified.tv_sec) +
            std::chrono::nanoseconds(version.modified.tv_nsec)));
    return modified < std::chrono::system_clock::now() - std::chrono::seconds(1);
}

// The suites read so far, by path. Guarded by storeLock(). A lookup costs one stat while the file
// stays as it was. Only a few files are kept (a process uses one or two suites; tests make many).
std::map<std::filesystem::path, CachedSuite>& cache() {
    static std::map<std::filesystem::path, CachedSuite> suites;
    return suites;
}

CachedSuite& remember(const std::filesystem::path& path, CachedSuite entry) {
    constexpr std::size_t kKeptSuites = 8;
    if (cache().size() >= kKeptSuites && !cache().contains(path)) cache().clear();
    return cache()[path] = std::move(entry);
}

const Suite& emptySuite() {
    static const Suite empty;
    return empty;
}

// Files from this size on are mapped rather than copied: a library of thousands of entries.
constexpr std::uintmax_t kMapFromBytes = std::uintmax_t{1} << 20;

// Reads and parses the file open at `fd`; throws FileReadError or a reason in std::runtime_error.
Suite parse(const UniqueFd& fd) {
    // Through the descriptor, so that what is parsed is the very file whose version was taken.
    const FileContents contents =
        FileContents::read("/proc/self/fd/" + std::to_string(fd.get()), PreferencesStore::maximumFileBytes,
                           FileHeadCheck{}, kMapFromBytes);
    const std::string_view text(reinterpret_cast<const char*>(contents.bytes().data()), contents.size());
    // The parser would take a NUL byte for the end of the text and quietly drop what follows:
    // such a file is damaged like any other that is no JSON.
    if (std::size_t at = text.find('\0'); at != std::string_view::npos)
        throw std::runtime_error("a NUL byte at byte " + std::to_string(at + 1) + " is not JSON");
    try {
        const std::string finite = withNonFiniteNumbersAsNull(text);
        Suite suite;
        suite.values = json::parse(finite);
        if (!suite.values.is_object()) throw std::runtime_error("not a JSON object");
        suite.texts = memberTexts(finite);
        return suite;
    } catch (const json::exception& e) {
        throw std::runtime_error(e.what());
    }
}

// The suite in the file; empty when the file is missing or unreadable. An unreadable file stays
// where it is for a reader (logged once per version of it); for a change (`changing`, with the
// file's lock held) it is moved aside first. Null when an unreadable file could not be moved
// aside: the change must then leave the file alone. Call with storeLock() held; the suite stays
// valid while it is.
const Suite* load(const std::filesystem::path& path, bool changing) {
    const std::optional<FileVersion> seen = FileVersion::of(path);
    // The reason a reader was already given for this very file, so that it is not logged again.
    std::optional<std::string> told;
    if (seen) {
        auto cached = cache().find(path);
        if (cached != cache().end() && cached->second.version == *seen) told = cached->second.unreadable;
        if (cached != cache().end() && cached->second.settled && cached->second.version == *seen) {
            if (!cached->second.unreadable) return &cached->second.suite;
            if (!changing) return &emptySuite();
            const std::string reason = *cached->second.unreadable;
            cache().erase(cached);
            return keepAside(path, reason) ? &emptySuite() : nullptr;
        }
    }
    cache().erase(path);
    const auto unreadable = [&](const std::string& reason,
                                const std::optional<FileVersion>& version) -> const Suite* {
        if (changing) return keepAside(path, reason) ? &emptySuite() : nullptr;
        if (reason != told)
            log::error("Movlark: preferences file " + path.string() + " unreadable (" + reason +
                       "); left as it is until a setting changes");
        if (version) remember(path, CachedSuite{*version, settledWhenRead(*version), {}, reason, nullptr});
        return &emptySuite();
    };
    std::shared_ptr<UniqueFd> fd;
    std::optional<FileVersion> version;
    try {
        auto opened = openRegularFileWithin(path, PreferencesStore::maximumFileBytes);
        fd = std::make_shared<UniqueFd>(std::move(opened.first));
        struct stat info {};
        if (::fstat(fd->get(), &info) == 0) version = FileVersion::of(info);
        Suite suite = parse(*fd);
        // Gone or replaced since it was opened: what was read is still a whole suite, but it is
        // not kept under a version that no longer names it.
        if (!version || FileVersion::of(path) != version) {
            static thread_local Suite transient;
            transient = std::move(suite);
            return &transient;
        }
        return &remember(path, CachedSuite{*version, settledWhenRead(*version), std::move(suite),
                                           std::nullopt, std::move(fd)})
                    .suite;
    } catch (const FileReadError& failure) {
        // No file (or no folder for it): an empty suite.
        if (failure.code() == std::errc::no_such_file_or_directory ||
            failure.code() == std::errc::not_a_directory)
            return &emptySuite();
        // Something stands there that we cannot or will not read (no permission, a pipe, a file
        // far larger than preferences ever are): keep it, and carry on as if the suite were empty.
        if (!version) version = seen;
        return unreadable(failure.cause(), version);
    } catch (const std::bad_alloc&) {
        return unreadable("not enough memory to read it", version);
    } catch (const std::runtime_error& failure) {
        return unreadable(failure.what(), version);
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
std::string serialise(const json& values, const Suite& read, std::map<std::string, std::string>& texts) {
    texts.clear();
    if (values.empty()) return "{}\n";
    std::string text = "{\n";
    // The kept members are most of the text (a long library is megabytes): one allocation.
    std::size_t keptBytes = 0;
    for (const auto& [key, member] : read.texts)
        keptBytes += key.size() + member.size() + 8;
    text.reserve(keptBytes + 4096);
    bool first = true;
    for (const auto& [key, value] : values.items()) {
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
    text += "\n}\n";
    return text;
}

void ensureFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
}

// Why this thread's last update() could not write, as the system said it.
std::string& writeFailure() {
    thread_local std::string reason;
    return reason;
}

// Writes `values` over the file; `read` is the suite they were made from (its member texts are
// kept for members left as they were). False when the write failed (logged), with the system's
// reason ("No space left on device") in `failure` when one was given and the failure had one.
bool save(const std::filesystem::path& path, json values, const Suite& read, std::string* failure) {
    try {
        ensureFolder(path.parent_path());
        std::map<std::string, std::string> texts;
        const std::string text = serialise(values, read, texts);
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
        // What was written is what the next lookup would read (no one else writes while the
        // file's lock is held, so the file now there is this one).
        auto pinned = std::make_shared<UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat info {};
        if (*pinned && ::fstat(pinned->get(), &info) == 0)
            remember(path,
                     CachedSuite{
                         FileVersion{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim},
                         true, Suite{std::move(values), std::move(texts)}, std::nullopt, std::move(pinned)});
        else
            cache().erase(path);
        return true;
    } catch (const std::exception& e) {
        cache().erase(path);
        log::error("Movlark: could not write preferences file " + path.string() + ": " + e.what());
        if (const auto* system = dynamic_cast<const std::system_error*>(&e); system && failure)
            *failure = system->code().message();
        return false;
    }
}

// Every process that changes a file holds this lock on the hidden ".<name>.lock" beside it from
// reading the file to renaming the new one into place. The lock file itself is never removed
// (removing it would let two writers lock two different files). Where no lock can be had (a
// read-only folder, a file system without locks) the change goes ahead unlocked, as it would
// fail or stand alone there anyway; that is logged.
class WriterLock {
public:
    explicit WriterLock(const std::filesystem::path& path) {
        ensureFolder(path.parent_path());
        const std::filesystem::path file = path.parent_path() / ("." + path.filename().string() + ".lock");
        // No link is followed and nothing but a regular file is locked: a pipe or a link planted
        // there could otherwise make the lock wait forever or land on someone else's file.
        fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat info {};
        if (!fd_ || ::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            const int error = fd_ ? EINVAL : errno;
            log::error("Movlark: cannot lock preferences file " + path.string() + " (" + file.string() +
                       ": " + std::strerror(error) + "); changing it without the lock");
            fd_.reset();
            return;
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            log::error("Movlark: cannot lock preferences file " + path.string() + ": " +
                       std::strerror(errno) + "; changing it without the lock");
            fd_.reset();
            return;
        }
    }
    // Closing the descriptor lets the lock go.
    ~WriterLock() = default;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    UniqueFd fd_;
};

// `whileLocked` runs once the change is stored (or needed no write), before the locks go.
template <typename Change>
bool modify(const std::filesystem::path& path, Change change, const std::function<void()>& whileLocked = {},
            std::string* failure = nullptr) {
    std::lock_guard lock(storeLock());
    WriterLock writers(path);
    const Suite* loaded = load(path, true);
    if (!loaded) {
        log::error("Movlark: preferences not saved: " + path.string() +
                   " is unreadable and could not be moved aside");
        return false;
    }
    json values = loaded->values;
    change(values);
    if (values != loaded->values && !save(path, std::move(values), *loaded, failure)) return false;
    if (whileLocked) whileLocked();
    return true;
}

template <typename Read> auto read(const std::filesystem::path& path, std::string_view key, Read reader) {
    std::lock_guard lock(storeLock());
    const Suite* suite = load(path, false);
    const json* found = suite ? find(suite->values, key) : nullptr;
    return found ? reader(*found) : decltype(reader(*found))();
}

std::optional<bool> asBoolean(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

std::optional<int64_t> asInteger(const json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(n);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

std::optional<double> asReal(const json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::string> asString(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> asBytes(const json& v) {
    if (!v.is_object() || v.size() != 1) return std::nullopt;
    const json* encoded = find(v, "base64");
    if (!encoded || !encoded->is_string()) return std::nullopt;
    return Base64::decode(encoded->get_ref<const std::string&>());
}

json realValue(double value) {
    // A value that is not finite has no JSON form: null, which reads as absent.
    if (std::isfinite(value)) return value;
    return nullptr;
}

json bytesValue(const std::vector<uint8_t>& value) {
    return json{{"base64", Base64::encode(value)}};
}

template <typename Convert>
auto lookUp(const json& object, std::string_view key, Convert convert) -> decltype(convert(object)) {
    const json* found = find(object, key);
    return found ? convert(*found) : std::nullopt;
}

} // namespace

struct PreferencesStore::Edit::Values {
    json& object;
};

PreferencesStore::PreferencesStore(std::string suite) : path_(folder() / (suite + ".json")) {}

PreferencesStore::PreferencesStore(std::filesystem::path file, int) : path_(std::move(file)) {}

PreferencesStore PreferencesStore::atPath(std::filesystem::path file) {
    return PreferencesStore(std::move(file), 0);
}

std::filesystem::path PreferencesStore::folder() {
    return configHome() / "movlark";
}

PreferencesStore::KeptAsideHandler PreferencesStore::setKeptAsideHandler(KeptAsideHandler handler) {
    std::lock_guard lock(storeLock());
    return std::exchange(keptAsideHandler(), std::move(handler));
}

bool PreferencesStore::contains(std::string_view key) const {
    return read(path_, key, [](const json&) { return true; });
}

std::vector<std::string> PreferencesStore::keys() const {
    std::lock_guard lock(storeLock());
    std::vector<std::string> names;
    if (const Suite* suite = load(path_, false))
        for (const auto& [name, value] : suite->values.items())
            names.push_back(name);
    return names;
}

std::optional<bool> PreferencesStore::boolean(std::string_view key) const {
    return read(path_, key, asBoolean);
}

std::optional<int64_t> PreferencesStore::integer(std::string_view key) const {
    return read(path_, key, asInteger);
}

std::optional<double> PreferencesStore::real(std::string_view key) const {
    return read(path_, key, asReal);
}

std::optional<std::string> PreferencesStore::string(std::string_view key) const {
    return read(path_, key, asString);
}

std::optional<std::vector<uint8_t>> PreferencesStore::bytes(std::string_view key) const {
    return read(path_, key, asBytes);
}

void PreferencesStore::setBoolean(std::string_view key, bool value) {
    modify(path_, [&](json& object) { object[std::string(key)] = value; });
}

void PreferencesStore::setInteger(std::string_view key, int64_t value) {
    modify(path_, [&](json& object) { object[std::string(key)] = value; });
}

void PreferencesStore::setReal(std::string_view key, double value) {
    modify(path_, [&](json& object) { object[std::string(key)] = realValue(value); });
}

void PreferencesStore::setString(std::string_view key, std::string_view value) {
    modify(path_, [&](json& object) { object[std::string(key)] = std::string(value); });
}

void PreferencesStore::setBytes(std::string_view key, const std::vector<uint8_t>& value) {
    modify(path_, [&](json& object) { object[std::string(key)] = bytesValue(value); });
}

void PreferencesStore::remove(std::string_view key) {
    modify(path_, [&](json& object) { object.erase(std::string(key)); });
}

void PreferencesStore::clear() {
    modify(path_, [](json& object) { object = json::object(); });
}

bool PreferencesStore::update(const std::function<void(Edit&)>& change, const std::function<void()>& stored) {
    std::string& failure = writeFailure();
    failure.clear();
    return modify(
        path_,
        [&](json& object) {
            Edit::Values values{object};
            Edit edit(values);
            change(edit);
        },
        stored, &failure);
}

std::string lastPreferencesWriteFailure() {
    return writeFailure();
}

bool PreferencesStore::Edit::contains(std::string_view key) const {
    return find(values_.object, key) != nullptr;
}

std::optional<bool> PreferencesStore::Edit::boolean(std::string_view key) const {
    return lookUp(values_.object, key, asBoolean);
}

std::optional<int64_t> PreferencesStore::Edit::integer(std::string_view key) const {
    return lookUp(values_.object, key, asInteger);
}

std::optional<double> PreferencesStore::Edit::real(std::string_view key) const {
    return lookUp(values_.object, key, asReal);
}

std::optional<std::string> PreferencesStore::Edit::string(std::string_view key) const {
    return lookUp(values_.object, key, asString);
}

std::optional<std::vector<uint8_t>> PreferencesStore::Edit::bytes(std::string_view key) const {
    return lookUp(values_.object, key, asBytes);
}

void PreferencesStore::Edit::setBoolean(std::string_view key, bool value) {
    values_.object[std::string(key)] = value;
}

void PreferencesStore::Edit::setInteger(std::string_view key, int64_t value) {
    values_.object[std::string(key)] = value;
}

void PreferencesStore::Edit::setReal(std::string_view key, double value) {
    values_.object[std::string(key)] = realValue(value);
}

void PreferencesStore::Edit::setString(std::string_view key, std::string_view value) {
    values_.object[std::string(key)] = std::string(value);
}

void PreferencesStore::Edit::setBytes(std::string_view key, const std::vector<uint8_t>& value) {
    values_.object[std::string(key)] = bytesValue(value);
}

void PreferencesStore::Edit::remove(std::string_view key) {
    values_.object.erase(std::string(key));
}

void PreferencesStore::Edit::clear() {
    values_.object = json::object();
}

} // namespace movlark
