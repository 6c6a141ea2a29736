#include "support/ProcessesOnDisplay.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace movlark::test {

namespace {

// Whether the process sees the X servers this test sees. A display ":N" is reached through the
// network namespace's abstract socket and the mount namespace's /tmp/.X11-unix: a process in other
// namespaces (another suite run beside this one in containers of its own) with the same DISPLAY
// talks to another server. A namespace that cannot be read counts as the same.
bool sharesOurDisplays(const std::filesystem::path& process) {
    for (const char* kind : {"ns/net", "ns/mnt"}) {
        std::error_code ours, theirs;
        const auto own = std::filesystem::read_symlink(std::filesystem::path("/proc/self") / kind, ours);
        const auto other = std::filesystem::read_symlink(process / kind, theirs);
        if (!ours && !theirs && own != other) return false;
    }
    return true;
}

} // namespace

std::set<pid_t> processesOnDisplay(const std::string& command) {
    namespace fs = std::filesystem;
    const char* display = std::getenv("DISPLAY");
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text != command) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string statText((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        if (statText.find(") Z") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ");
        std::string environment((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        if (display && environment.find(std::string("DISPLAY=") + display + '\0') != std::string::npos &&
            sharesOurDisplays(entry.path()))
            found.insert(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

} // namespace movlark::test
