#include "Encoding/PartFile.hpp"

#include "Platform/Uuid.hpp"

#include <string>

namespace movlark::PartFile {

std::filesystem::path pathBeside(const std::filesystem::path& destination) {
    std::string name = ".";
    name.append(destination.filename().string()).append(".").append(makeUUIDString()).append(".part");
    return destination.parent_path() / name;
}

void moveIntoPlace(const std::filesystem::path& part, const std::filesystem::path& destination) {
    std::filesystem::rename(part, destination);
}

void discard(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace movlark::PartFile
