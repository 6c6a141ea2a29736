#pragma once

#include "Foundation/UniqueFd.hpp"

namespace movlark {

// The MCP server's own hold on the process's standard input and output. take() moves the two
// streams to new close-on-exec descriptors that only the transport uses, then puts /dev/null on
// descriptor 0 and a copy of standard error on descriptor 1: a child process inherits no
// protocol stream, and a stray print to standard output lands among the diagnostics instead of
// between two replies.
class ProtocolStreams {
public:
    // Call once, before any thread or child that could use descriptors 0 and 1. Throws
    // std::system_error when standard input or output is not open or a descriptor cannot be made;
    // the process's descriptors are then as they were.
    static ProtocolStreams take();

    int input() const { return input_.get(); }
    int output() const { return output_.get(); }

private:
    ProtocolStreams(UniqueFd input, UniqueFd output) : input_(std::move(input)), output_(std::move(output)) {}

    UniqueFd input_;
    UniqueFd output_;
};

} // namespace movlark
