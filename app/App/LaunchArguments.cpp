/*
 * Splits the kernel's record of the command line at the zero byte that ends each argument, then
 * drops the program name.
 */
#include "App/LaunchArguments.hpp"

#include <fstream>
#include <iterator>

namespace movlark::LaunchArguments {

std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return {};
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        // Two zero bytes in a row give an empty string, so arguments passed as empty keep their
        // place in the list.
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

} // namespace movlark::LaunchArguments
