#include "Command.hpp"

#include "Types/VersionUtils.hpp"

#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Prints whether A is a newer version than B.
int runVersionCompare(const Args& args) {
    if (args.positional().size() != 2) throw UsageError("takes exactly two versions");
    std::cout << (VersionUtils::isVersion(args.positional()[0], args.positional()[1]) ? "true" : "false")
              << "\n";
    return 0;
}

const Registration registration(
    {"version-compare", "version-compare A B   (prints true when A is newer than B)", {}, runVersionCompare});

} // namespace
} // namespace movlark::dev
