#pragma once

#include "Processing/RecordedSegment.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Per-statement timing of a script run: one row per statement, with the frame count and the
// average frame rate of the segment a statement recorded. Used only by the task running the
// script; rows are never removed, so a second run on the same engine adds to the report.
class ScriptProfiler {
public:
    struct Row {
        std::string label;                  // the statement's command label
        double elapsed = 0;                 // wall-clock seconds
        std::optional<std::int64_t> frames; // frames of the recorded segment
        std::optional<double> avgFPS;       // (frames - 1) / (last - first timestamp), when defined
        friend bool operator==(const Row&, const Row&) = default;
    };

    ScriptProfiler() = default;

    // `newSegment`: the segment the statement finished recording, or none.
    void record(std::string label, double elapsed, const RecordedSegment* newSegment = nullptr);

    const std::vector<Row>& rows() const { return rows_; }

    // The fixed-width report, ending in a line feed; empty when there are no rows.
    std::string reportText() const;
    // Writes reportText() to standard error in one write; nothing when there are no rows.
    void printReport() const;

private:
    std::vector<Row> rows_;
};

} // namespace movlark
