/*
 * Publishes the splash's current phase label for interface tests by filling a part file and moving
 * it over the final path.
 */
#include "Permissions/SplashPhaseFile.hpp"

#include "Foundation/PartFile.hpp"
#include "Platform/TempFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace movlark::SplashPhaseFile {

std::filesystem::path path() {
    return TempFolder::privateFolder() / "movlark_splash_phase.txt";
}

void write(std::string_view label) {
    try {
        const std::filesystem::path destination = path();
        const std::filesystem::path part = PartFile::pathBeside(destination);
        PartFile::Guard guard(part);
        UniqueFd fd = PartFile::create(part);
        ::fchmod(fd.get(), 0600);
        std::size_t written = 0;
        // Continues after a short write, so a label is never moved into place half written.
        while (written < label.size()) {
            ssize_t n = ::write(fd.get(), label.data() + written, label.size() - written);
            if (n < 0 && errno == EINTR) continue;
            // Leaves before the move, with the guard still armed, so readers keep the previous
            // label.
            if (n <= 0) return;
            written += static_cast<std::size_t>(n);
        }
        PartFile::flushAndClose(fd, part);
        PartFile::moveIntoPlace(part, destination);
        guard.release();
    } catch (...) {
        // A missing label only slows an interface test down; the splash goes on.
    }
}

} // namespace movlark::SplashPhaseFile
