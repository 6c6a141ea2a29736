/*
 * Moves whole files between disk and memory in binary mode and lists folders, for tests that
 * compare exact contents. Nothing is kept between calls: each opens its own stream, which closes
 * on return.
 */
#include "support/TestFiles.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace movlark::test {

namespace fs = std::filesystem;

std::vector<uint8_t> readFileBytes(const fs::path& path) {
    // Opening at the end makes tellg() give the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // One read of the whole file: going through it a character at a time takes minutes for the
    // sanitized binaries some tests compare.
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot size " + path.string());
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after it was sized ends the read early and throws; an empty one passes
    // with no bytes.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void writeFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace movlark::test
