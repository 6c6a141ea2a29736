#pragma once

#include <filesystem>
#include <system_error>

namespace movlark {

// Removes a file (a temporary script, a screenshot) however the scope that made it ends; a failed
// removal is ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::filesystem::path path_;
};

} // namespace movlark
