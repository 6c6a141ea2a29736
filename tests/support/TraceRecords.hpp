#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace movlark::test {

// The records of one event in an application's trace file (one JSON object a line), in order.
// Lines that do not parse (a record being written) are skipped.
std::vector<nlohmann::json> traceRecords(const std::filesystem::path& traceFile, const std::string& event);

} // namespace movlark::test
