/*
 * Collects one timing row for each recorded statement and turns the rows into an aligned text
 * table. `record` works out the frame figures when a row is added, `reportText` measures the
 * labels first and then lays out the columns, and `printReport` writes that text to standard
 * error.
 */
#include "Scripting/ScriptProfiler.hpp"

#include "Platform/ScriptText.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace movlark {

namespace {

// The length of the heading COMMAND, so the heading still lines up when the labels are shorter.
constexpr std::size_t minimumLabelWidth = 7;

std::string format(const char* pattern, double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace

void ScriptProfiler::record(std::string label, double elapsed, const RecordedSegment* newSegment) {
    Row row{std::move(label), elapsed, std::nullopt, std::nullopt};
    if (newSegment) {
        const auto& frames = newSegment->frames;
        row.frames = static_cast<std::int64_t>(frames.size());
        // N frames span N - 1 intervals: 61 frames over 2 seconds give 60 / 2 = 30. With fewer
        // than two frames, or no time between first and last, the rate stays empty and prints as
        // "-".
        if (frames.size() >= 2 && frames.back().timestamp > frames.front().timestamp)
            row.avgFPS = static_cast<double>(frames.size() - 1) /
                         (frames.back().timestamp - frames.front().timestamp);
    }
    rows_.push_back(std::move(row));
}

std::string ScriptProfiler::reportText() const {
    if (rows_.empty()) return {};
    using scripttext::padLeft;
    using scripttext::padRight;
    std::size_t width = minimumLabelWidth;
    // Counts graphemes, not bytes, so accented labels do not widen the column.
    for (const auto& row : rows_)
        width = std::max(width, scripttext::graphemeCount(row.label));

    std::vector<std::string> lines{"", "Profile:"};
    lines.push_back("  " + padRight("COMMAND", width) + "  " + padLeft("ELAPSED", 9) + "  " +
                    padLeft("FRAMES", 7) + "  " + padLeft("AVG FPS", 8));
    double total = 0;
    for (const auto& row : rows_) {
        total += row.elapsed;
        std::string frames = row.frames ? std::to_string(*row.frames) : "-";
        std::string rate = row.avgFPS ? format("%.1f", *row.avgFPS) : "-";
        lines.push_back("  " + padRight(row.label, width) + "  " + padLeft(format("%.3fs", row.elapsed), 9) +
                        "  " + padLeft(frames, 7) + "  " + padLeft(rate, 8));
    }
    lines.push_back("  " + padRight("TOTAL", width) + "  " + padLeft(format("%.3fs", total), 9));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes between lines; as the first line is empty, the report starts with a
        // blank line.
        if (i) text += '\n';
        text += lines[i];
    }
    return text + "\n";
}

void ScriptProfiler::printReport() const {
    std::string text = reportText();
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) { // one write call unless the pipe takes it in pieces
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        // Other errors end the output quietly, so a closed standard error does not fail the run.
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace movlark
