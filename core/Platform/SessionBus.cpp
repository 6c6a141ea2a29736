/*
 * Finds the session bus address from the environment, touching the file system only to check the
 * fallback socket.
 */
#include "Platform/SessionBus.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace movlark {

std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        // stat follows symbolic links, so a link to a socket counts.
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return {};
}

} // namespace movlark
