#pragma once

#include <string>
#include <string_view>

namespace movlark {

// Names of the files the command-line tool leaves beside its executable while it replaces itself.
struct UpdateArtifacts {
    static constexpr std::string_view previousBinaryName = ".movlark-previous";
    static constexpr std::string_view stagingPrefix = ".movlark-update-staging-";

    // The backup of the executable at `destination`: its folder + "/.movlark-previous" (a
    // relative destination is taken against the current folder).
    static std::string previousBinaryPath(std::string_view destination);
    // Whether a bare file name is a leftover backup or staging file (case-sensitive).
    static bool isStaleArtifact(std::string_view filename);
};

} // namespace movlark
