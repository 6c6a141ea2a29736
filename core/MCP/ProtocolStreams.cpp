#include "MCP/ProtocolStreams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace movlark {

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A copy of `fd` at descriptor 3 or above, closed on exec.
UniqueFd duplicateCloseOnExec(int fd, const char* what) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!copy) throwErrno(what);
    return copy;
}

// dup2 that retries when interrupted.
bool replaceDescriptor(int from, int to) {
    while (::dup2(from, to) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace

ProtocolStreams ProtocolStreams::take() {
    // Whatever stdio still buffers belongs to the old standard output.
    std::fflush(stdout);
    UniqueFd input = duplicateCloseOnExec(STDIN_FILENO, "standard input");
    UniqueFd output = duplicateCloseOnExec(STDOUT_FILENO, "standard output");

    UniqueFd nullInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullInput) throwErrno("/dev/null");
    // Without a standard error, output goes to /dev/null as well.
    UniqueFd nullOutput;
    int diagnostics = STDERR_FILENO;
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) {
        nullOutput.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!nullOutput) throwErrno("/dev/null");
        diagnostics = nullOutput.get();
    }
    if (!replaceDescriptor(nullInput.get(), STDIN_FILENO)) throwErrno("standard input");
    if (!replaceDescriptor(diagnostics, STDOUT_FILENO)) {
        const int error = errno;
        replaceDescriptor(input.get(), STDIN_FILENO);
        throw std::system_error(error, std::generic_category(), "standard output");
    }
    return ProtocolStreams(std::move(input), std::move(output));
}

} // namespace movlark
