/*
 * Turns the benchmark's command-line flags into options, or refuses them as a whole. parse() finds
 * each flag by its prefix and converts the value with strict helpers, so one bad value gives no
 * options instead of a silent default. Without a region or output flag, the struct's own defaults
 * stay in place.
 */
#include "App/CaptureBenchmarkOptions.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace movlark {

namespace {

// The result is a view into the strings of `args`, so it must not outlive them. An argument that
// is just the prefix gives an empty view, which is different from none.
std::optional<std::string_view> firstValue(const std::vector<std::string>& args, std::string_view prefix) {
    for (const std::string& arg : args) {
        if (std::string_view(arg).starts_with(prefix)) return std::string_view(arg).substr(prefix.size());
    }
    return std::nullopt;
}

// The whole text as a floating-point number ("inf" and "nan" parse; callers test finiteness).
std::optional<double> parseDouble(std::string_view text) {
    // An explicit plus sign is a number too ("+3"); from_chars only takes the minus.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit: "3s" yields 3 but leaves `at` on
    // the "s", so it is refused. A number too large for a double sets `error`.
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// With HOME set to /home/a, "~/out" becomes /home/a/out. "~bob/out" is kept as written, and so is
// "~/out" when HOME is unset or empty.
std::filesystem::path expandTilde(std::string_view value) {
    if (value == "~" || value.starts_with("~/")) {
        if (const char* home = std::getenv("HOME"); home && *home) {
            return std::filesystem::path(std::string(home) + std::string(value.substr(1)));
        }
    }
    return std::filesystem::path(std::string(value));
}

} // namespace

bool CaptureBenchmarkOptions::isRequested(const std::vector<std::string>& args) {
    return firstValue(args, kSecondsPrefix).has_value();
}

std::optional<CaptureBenchmarkOptions> CaptureBenchmarkOptions::parse(const std::vector<std::string>& args) {
    CaptureBenchmarkOptions options;
    std::optional<std::string_view> seconds = firstValue(args, kSecondsPrefix);
    if (!seconds) return std::nullopt;
    std::optional<double> value = parseDouble(*seconds);
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    options.seconds = *value;

    if (std::optional<std::string_view> region = firstValue(args, kRegionPrefix)) {
        std::optional<Rect> rect = parseRegion(*region);
        if (!rect) return std::nullopt;
        options.region = *rect;
    }
    if (std::optional<std::string_view> output = firstValue(args, kOutputPrefix)) {
        if (output->empty()) return std::nullopt;
        options.output = expandTilde(*output);
    }
    return options;
}

std::optional<Rect> CaptureBenchmarkOptions::parseRegion(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t comma = text.find(',');
        // At the last piece `comma` is npos, so this takes all the remaining text. Empty pieces
        // are kept: "1,2,3,4," gives five and fails the count below.
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (pieces.size() != 4) return std::nullopt;
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        std::optional<double> number = parseDouble(trimSpacesAndTabs(pieces[i]));
        if (!number || !std::isfinite(*number)) return std::nullopt;
        numbers[i] = *number;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string CaptureBenchmarkOptions::formatSeconds(double seconds) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Whole numbers can come out without a point, as "3", and get ".0" here. Text with an
    // exponent, "inf" and "nan" already hold one of these characters and stay as they are.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

} // namespace movlark
