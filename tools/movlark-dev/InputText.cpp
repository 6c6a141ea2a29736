/*
 * Reads a command's whole input into memory under one byte limit, and reports a failed read of
 * either source as a std::runtime_error.
 */
#include "InputText.hpp"

#include "Foundation/FileBytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace movlark::dev {

std::string readInputText(const std::string& path, std::uintmax_t maxBytes) {
    if (path != "-") {
        try {
            return readRegularFileText(path, maxBytes);
        } catch (const FileReadError& failure) {
            throw std::runtime_error("cannot read '" + path + "': " + failure.cause());
        }
    }
    std::string text;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        // A signal can interrupt the read before any data arrives; that is no failure, so it is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
        if (got == 0) return text;
        // Checked before the append, so the text never grows past the limit. Input of exactly
        // maxBytes passes.
        if (text.size() + static_cast<std::size_t>(got) > maxBytes)
            throw std::runtime_error("standard input is larger than the " + describeByteCount(maxBytes) +
                                     " allowed");
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

} // namespace movlark::dev
