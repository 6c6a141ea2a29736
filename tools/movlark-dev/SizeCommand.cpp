#include "Command.hpp"

#include "Processing/SizeSpec.hpp"
#include "Processing/SizeSpecError.hpp"

#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Parses a size text: prints "WxH" and exits 0, or prints the error's message exactly as the user
// would see it on standard error and exits 1.
int runSize(const Args& args) {
    const std::string text = args.positionalAt(0, "TEXT");
    try {
        const SizeSpec size = SizeSpec::parse(text);
        std::cout << size.width << "x" << size.height << "\n";
        return 0;
    } catch (const SizeSpecError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}

const Registration registration({"size", "size TEXT", {}, runSize});

} // namespace
} // namespace movlark::dev
