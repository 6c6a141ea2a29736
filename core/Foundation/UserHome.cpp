/*
 * Takes the home folder from the environment, or failing that from the password database, and
 * trims it so callers can append suffixes that start with a slash.
 */
#include "Foundation/UserHome.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace movlark {

std::string userHomeFolder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    // The size test also keeps back() off an empty string, the result when neither source names a
    // folder.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

} // namespace movlark
