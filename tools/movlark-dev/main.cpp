#include "Command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>

namespace movlark::dev {

namespace {
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> commands;
    return commands;
}
} // namespace

void registerCommand(Command command) { registry()[command.name] = std::move(command); }

Args::Args(std::vector<std::string> words, std::vector<std::string> flagNames) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            std::string name = w.substr(2);
            if (auto eq = name.find('='); eq != std::string::npos) {
                options_[name.substr(0, eq)] = name.substr(eq + 1);
            } else if (std::find(flagNames.begin(), flagNames.end(), name) != flagNames.end()) {
                flags_.push_back(name);
            } else {
                if (i + 1 >= words.size()) throw UsageError("--" + name + " needs a value");
                options_[name] = words[++i];
            }
        } else {
            positional_.push_back(w);
        }
    }
}

std::string Args::positionalAt(std::size_t i, const std::string& what) const {
    if (i >= positional_.size()) throw UsageError("missing " + what);
    return positional_[i];
}
bool Args::flag(const std::string& name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}
std::optional<std::string> Args::option(const std::string& name) const {
    auto it = options_.find(name);
    if (it == options_.end()) return std::nullopt;
    return it->second;
}
std::string Args::required(const std::string& name) const {
    auto value = option(name);
    if (!value) throw UsageError("missing --" + name);
    return *value;
}
std::string Args::optionOr(const std::string& name, const std::string& fallback) const {
    return option(name).value_or(fallback);
}
long long Args::integer(const std::string& name) const {
    std::string text = required(name);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError("--" + name + " takes a whole number, not '" + text + "'");
    return value;
}
long long Args::integerOr(const std::string& name, long long fallback) const {
    return option(name) ? integer(name) : fallback;
}
double Args::number(const std::string& name) const {
    std::string text = required(name);
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw UsageError("--" + name + " takes a number, not '" + text + "'");
}
double Args::numberOr(const std::string& name, double fallback) const {
    return option(name) ? number(name) : fallback;
}
std::pair<int, int> Args::size(const std::string& name) const {
    std::string text = required(name);
    auto x = text.find('x');
    int w = 0, h = 0;
    if (x != std::string::npos) {
        auto r1 = std::from_chars(text.data(), text.data() + x, w);
        auto r2 = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
        if (r1.ec == std::errc() && r1.ptr == text.data() + x && r2.ec == std::errc() &&
            r2.ptr == text.data() + text.size() && w > 0 && h > 0)
            return {w, h};
    }
    throw UsageError("--" + name + " takes WxH, not '" + text + "'");
}

} // namespace movlark::dev

int main(int argc, char** argv) {
    using namespace movlark::dev;
    auto& commands = registry();
    if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
        std::cout << "usage: movlark-dev COMMAND [ARGS…]\n";
        for (const auto& [name, command] : commands) std::cout << "  " << command.usage << "\n";
        return argc < 2 ? 2 : 0;
    }
    auto it = commands.find(argv[1]);
    if (it == commands.end()) {
        std::cerr << "movlark-dev: unknown command '" << argv[1] << "' (try movlark-dev help)\n";
        return 2;
    }
    try {
        Args args(std::vector<std::string>(argv + 2, argv + argc), it->second.flagNames);
        return it->second.run(args);
    } catch (const UsageError& e) {
        std::cerr << "movlark-dev " << it->first << ": " << e.what() << "\nusage: " << it->second.usage << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "movlark-dev " << it->first << ": " << e.what() << "\n";
        return 1;
    }
}
