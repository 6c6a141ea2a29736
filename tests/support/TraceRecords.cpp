/*
 * Filters a trace file line by line; one that cannot be opened gives no records.
 */
#include "support/TraceRecords.hpp"

#include <fstream>

namespace movlark::test {

std::vector<nlohmann::json> traceRecords(const std::filesystem::path& traceFile, const std::string& event) {
    std::vector<nlohmann::json> found;
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);) {
        auto value = nlohmann::json::parse(line, nullptr, false);
        // A record without an "event" compares as null and is left out.
        if (!value.is_discarded() && value["event"] == event) found.push_back(value);
    }
    return found;
}

} // namespace movlark::test
