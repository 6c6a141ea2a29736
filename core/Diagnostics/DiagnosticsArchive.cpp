/*
 * Builds the diagnostics archive a user can export: logs, a system description and a dump of the
 * preferences with sensitive values masked. The text functions only return strings; writeBundle()
 * takes two of them, gathers everything in a temporary staging folder and passes that to
 * zipDirectory(). There the archive is completed in memory, written to a part file and renamed
 * over the destination, so a failure at any earlier step leaves the old file alone. Missing logs
 * or preferences are tolerated, while failures in staging, zipping or writing are thrown.
 */
#include "Diagnostics/DiagnosticsArchive.hpp"

#include "Diagnostics/LogFolder.hpp"
#include "Foundation/PartFile.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "Foundation/Uuid.hpp"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

namespace movlark::Diagnostics {
namespace {

namespace fs = std::filesystem;

// MemTotal of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t physicalMemoryBytes() {
    std::ifstream in("/proc/meminfo");
    std::string name;
    std::uint64_t kibibytes = 0;
    std::string unit;
    // Reads name, number and unit as triples. A line without a unit would put the triples out of
    // step, but MemTotal is the first line of the file, so it is found before that matters.
    while (in >> name >> kibibytes >> unit) {
        if (name == "MemTotal:") return kibibytes * 1024;
    }
    return 0;
}

// The locale as the user set it for messages, in the usual identifier form ("en_US",
// "sr_RS@latin"): the codeset is not part of a locale's identity.
std::string localeIdentifier() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string locale = value;
        const std::size_t dot = locale.find('.');
        if (dot != std::string::npos) {
            const std::size_t at = locale.find('@', dot);
            // Cuts from the dot up to the modifier, or to the end when there is none: in
            // "sr_RS.UTF-8@latin" the dot is at 5 and the "@" at 11, so six characters go and
            // "sr_RS@latin" remains.
            locale.erase(dot, at == std::string::npos ? std::string::npos : at - dot);
        }
        return locale;
    }
    return "C";
}

// A stored value as "settings.txt" shows it.
std::string describe(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        std::array<char, 64> text{};
        // to_chars gives the shortest text that reads back as the same number, so 1.0 shows as "1"
        // where dump() would give "1.0".
        auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value.get<double>());
        return error == std::errc() ? std::string(text.data(), end) : value.dump();
    }
    // Bytes are recognised by shape: an object whose single member is a "base64" string. With a
    // second member it is printed as ordinary JSON.
    if (value.is_object() && value.size() == 1 && value.contains("base64") && value["base64"].is_string())
        return "<binary data>";
    // With the replace handler, invalid UTF-8 inside the value becomes a replacement character;
    // the default handler would throw and end the whole dump.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, because buffered text may reach the disk only here and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out)
        throw std::runtime_error("Could not write " + path.filename().string() + ": " + std::strerror(errno));
}

// Removes the staging folder on every way out; an error of that removal is ignored.
class StagingFolder {
public:
    StagingFolder() : path_(TempFolder::privateFolder() / ("Movlark-Diagnostics-" + makeUUIDString())) {
        std::error_code error;
        // create_directory() returns false without an error when the folder exists. That counts as
        // failure too, so the destructor's remove_all() can only hit a folder made by this object.
        if (!fs::create_directory(path_, error) || error)
            throw std::runtime_error("Could not create the folder " + path_.string() + ": " +
                                     (error ? error.message() : std::string("it exists already")));
        created_ = true;
    }
    ~StagingFolder() {
        if (!created_) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool created_ = false;
};

// Frees an archive without writing it, for the ways out on which zip_close() has not succeeded.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::string zipMessage(zip_error_t* error) {
    return zip_error_strerror(error);
}

// The archive of `files` (flat entries under their names) as bytes, built in memory.
std::string zipBytes(const std::vector<fs::path>& files) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty growable buffer takes the place of a file. It is declared before the archive, so on
    // an exception the archive is destroyed first.
    std::unique_ptr<zip_source_t, ZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) throw std::runtime_error("Could not start the archive: " + zipMessage(&error));
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        // Copied first, since the text belongs to the error object that the next line clears.
        std::string message = zipMessage(&error);
        zip_error_fini(&error);
        throw std::runtime_error("Could not start the archive: " + message);
    }
    // A successful open hands the caller's reference to the archive. This adds one for `buffer`,
    // without which zip_close() would free the bytes before they are read back.
    zip_source_keep(buffer.get()); // the archive now shares it; we read it after zip_close

    for (const fs::path& file : files) {
        // Only names the file, from offset 0 to its end; the contents are read in zip_close(), so
        // the files must exist until then.
        zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, -1);
        if (!source)
            throw std::runtime_error("Could not add " + file.filename().string() +
                                     " to the archive: " + zip_strerror(archive.get()));
        if (zip_file_add(archive.get(), file.filename().c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add() takes over the source only on success; after a failure it is still
            // ours to free.
            zip_source_free(source);
            throw std::runtime_error("Could not add " + file.filename().string() +
                                     " to the archive: " + zip_strerror(archive.get()));
        }
    }
    // A failed zip_close() leaves the archive allocated, so the error text can still be read and
    // ZipDiscard then frees it.
    if (zip_close(archive.get()) != 0)
        throw std::runtime_error(std::string("Could not write the archive: ") + zip_strerror(archive.get()));
    archive.release(); // zip_close freed it

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size may be used only if its valid bit is set, and the source is opened last, so a
    // failed stat leaves nothing to close.
    if (zip_source_stat(buffer.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(buffer.get()) != 0)
        throw std::runtime_error("Could not read the archive back from memory");
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        throw std::runtime_error("Could not read the archive back from memory");
    return bytes;
}

// write() may take fewer bytes than asked: if it takes 4 of 10, the next call starts at offset 4
// with 6 left. An interrupted call is repeated, other errors are thrown with the part file's path.
void writeAll(int fd, const std::string& bytes, const fs::path& part) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fs::filesystem_error("write", part, std::error_code(errno, std::generic_category()));
        written += static_cast<std::size_t>(n);
    }
}

} // namespace

fs::path logDirectory() {
    return LogFolder::path();
}

std::string appHeader() {
    return "Movlark " + AppInfo::versionText();
}

std::string machineArchitecture() {
    struct utsname names {};
    if (::uname(&names) != 0 || names.machine[0] == '\0') return "unknown";
    return names.machine;
}

std::string systemInfoText() {
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::string text;
    text += appHeader() + "\n";
    text += "OS: " + AppInfo::osVersion() + "\n";
    text += "Architecture: " + machineArchitecture() + "\n";
    // Shifting by 20 divides by 1048576 and rounds down, so 17179869184 bytes give 16384. An
    // unreadable memory size shows as 0, as does a failed processor count below.
    text += "Physical memory: " + std::to_string(physicalMemoryBytes() >> 20) + " MB\n";
    text += "Active processors: " + std::to_string(processors > 0 ? processors : 0) + "\n";
    text += "Locale: " + localeIdentifier() + "\n";
    text += std::string("Sandboxed: ") + (std::getenv("APP_SANDBOX_CONTAINER_ID") ? "true" : "false") + "\n";
    return text;
}

// Matches anywhere in the key, so "apiToken" is caught, and so is "keyboardLayout" through "key".
// New markers must be in lower case, because they are compared with the lowered key.
bool isSensitiveKey(std::string_view key) {
    std::string lower(key);
    // Taken as unsigned char because tolower() is undefined for negative values, which bytes of
    // non-ASCII keys can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* marker :
         {"key", "token", "secret", "email", "clientid", "bookmark", "password", "credential"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

std::string redactedDefaultsDump(const nlohmann::json& preferences) {
    std::vector<std::string> lines;
    if (preferences.is_object()) {
        // nlohmann keeps object keys in a std::map: byte order, which for UTF-8 is code-point order.
        for (const auto& [key, value] : preferences.items()) {
            if (isSensitiveKey(key))
                lines.push_back(key + " = <redacted>");
            else
                lines.push_back(key + " = " + describe(value));
        }
    }
    std::string text;
    // Line feeds go between the lines and one follows the last, so no lines at all still give a
    // single line feed.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text + "\n";
}

std::string redactedDefaultsDump() {
    nlohmann::json preferences = nlohmann::json::object();
    std::ifstream in(PreferencesStore::standard().path(), std::ios::binary);
    if (in) {
        // Parsing without exceptions yields a discarded value for malformed text. That is not an
        // object, so a damaged file is dumped like an empty one.
        preferences = nlohmann::json::parse(in, nullptr, false);
        if (!preferences.is_object()) preferences = nlohmann::json::object();
    }
    return redactedDefaultsDump(preferences);
}

std::string dateStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The stamp takes 17 characters and a terminator, well within the buffer.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
    return text;
}

std::string suggestedArchiveName() {
    return "Movlark-Diagnostics-" + dateStamp() + ".zip";
}

void writeBundle(const fs::path& destination, const std::string& systemInfo,
                 const std::string& settingsDump) {
    StagingFolder staging;
    std::error_code error;
    // A log folder that is missing or cannot be listed just ends the loop; the archive then holds
    // the two text files alone.
    for (fs::directory_iterator it(logDirectory(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& item = it->path();
        // Rotated logs such as "crash.1.log" end in ".log" too and are included.
        if (item.extension() != ".log") continue;
        // Regular files only: a link in the log folder is not followed out of it.
        std::error_code itemError;
        if (!it->is_regular_file(itemError) || it->is_symlink(itemError)) continue;
        fs::copy_file(item, staging.path() / item.filename(), itemError); // a failed copy is skipped
    }
    writeText(staging.path() / "system-info.txt", systemInfo);
    writeText(staging.path() / "settings.txt", settingsDump);
    // Must run while `staging` is alive, as its destructor deletes the files being zipped.
    zipDirectory(staging.path(), destination);
}

void zipDirectory(const fs::path& source, const fs::path& destination) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        std::error_code itemError;
        if (it->is_regular_file(itemError) && !it->is_symlink(itemError)) files.push_back(it->path());
    }
    // Unlike the log folder in writeBundle(), a source that cannot be listed is an error here,
    // since the archive would silently lack files.
    if (error)
        throw std::runtime_error("Could not read the folder " + source.string() + ": " + error.message());
    // Directory order is unspecified; sorting gives the entries a fixed order.
    std::sort(files.begin(), files.end());

    PartFile::checkReplaceable(destination);
    const std::string bytes = zipBytes(files);
    // Beside the destination, then renamed over it: until the archive is whole, whatever was at
    // the destination stays.
    const fs::path part = PartFile::pathBeside(destination);
    // Set up before the part file is created, so that a throw from any later step is covered;
    // released once the rename has succeeded.
    PartFile::Guard guard(part);
    UniqueFd fd = PartFile::create(part);
    writeAll(fd.get(), bytes, part);
    PartFile::flushAndClose(fd, part);
    PartFile::moveIntoPlace(part, destination);
    guard.release();
}

} // namespace movlark::Diagnostics
