/*
 * Builds the program's version strings from macros set at build time, and describes the operating
 * system from os-release and uname, with a fallback for each piece that is empty or unavailable.
 */
#include "Platform/AppInfo.hpp"

#include <fstream>
#include <string_view>
#include <sys/utsname.h>

namespace movlark::AppInfo {
namespace {

// The value of KEY=VALUE in an os-release file, its shell-style quotes removed; empty when absent.
std::string osReleaseValue(const char* file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The length test makes line[key.size()] a valid index, and requiring '=' there rejects
        // longer keys that merely begin with this one.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string value = line.substr(key.size() + 1);
        // At least two characters are needed, or a lone quote would count as both opening and
        // closing.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept, so \" becomes "; a backslash
            // at the very end stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        return unescaped;
    }
    return {};
}

} // namespace

std::string shortVersion() {
    std::string version = MOVLARK_VERSION;
    return version.empty() ? "unknown" : version;
}

std::string buildNumber() {
    std::string build = MOVLARK_BUILD_NUMBER;
    return build.empty() ? "0" : build;
}

std::string versionText() {
    return shortVersion() + " (" + buildNumber() + ")";
}

std::string osVersion() {
    std::string pretty = osReleaseValue("/etc/os-release", "PRETTY_NAME");
    // Also reached when the first file exists but its value is empty.
    if (pretty.empty()) pretty = osReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
    struct utsname names {};
    std::string kernel = ::uname(&names) == 0 ? std::string("Linux ") + names.release : std::string("Linux");
    return pretty.empty() ? kernel : pretty + " (" + kernel + ")";
}

} // namespace movlark::AppInfo
