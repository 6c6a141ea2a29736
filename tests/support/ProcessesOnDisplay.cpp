#include "support/ProcessesOnDisplay.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace movlark::test {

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
        if (display && environment.find(std::string("DISPLAY=") + display + '\0') != std::string::npos)
            found.insert(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

} // namespace movlark::test
