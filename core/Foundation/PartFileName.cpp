/*
 * Makes, recognises and sweeps the hidden names of part files. partFilePathBeside and
 * isPartFileName must agree on the shape, since removeStalePartFiles deletes by name, narrowed by
 * file type, owner and age. A change to the suffix has to be made both in kSuffix and in the
 * literal partFilePathBeside appends.
 */
#include "Foundation/PartFileName.hpp"

#include "Foundation/Uuid.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace movlark {

namespace {

constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kUUIDLength = 36;

} // namespace

bool isPartFileName(const std::string& name) {
    // "." + at least one character + "." + UUID + ".part"
    if (name.size() < 1 + 1 + 1 + kUUIDLength + kSuffix.size() || name.front() != '.' ||
        !name.ends_with(kSuffix))
        return false;
    // Counted from the end, because the destination's name may hold dots itself:
    // ".a.gif.<UUID>.part" has 48 characters, so the UUID starts at 48 - 5 - 36 = 7, after the dot
    // at 6.
    const std::size_t uuidStart = name.size() - kSuffix.size() - kUUIDLength;
    return name[uuidStart - 1] == '.' && isUUIDString(name.substr(uuidStart, kUUIDLength));
}

void removeStalePartFiles(const std::filesystem::path& folder, std::chrono::seconds age) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
    if (error) return;
    const auto cutoff = std::chrono::system_clock::now() - age;
    const uid_t self = ::geteuid();
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return;
        if (!isPartFileName(entries->path().filename().string())) continue;
        struct stat info {};
        if (::lstat(entries->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != self)
            continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (written < cutoff) ::unlink(entries->path().c_str());
    }
}

// "out/a.gif" gives "out/.a.gif.<UUID>.part"; a bare "a.gif" has an empty parent, so the result
// stays relative to the current folder.
std::filesystem::path partFilePathBeside(const std::filesystem::path& destination) {
    std::string name = ".";
    name.append(destination.filename().string()).append(".").append(makeUUIDString()).append(".part");
    return destination.parent_path() / name;
}

} // namespace movlark
