#include "Processing/TitleCardRenderer.hpp"

#include "Platform/ScriptText.hpp"

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace movlark {

namespace {

// Code points that count as white space or line breaks when a colour text is trimmed.
bool isWhiteSpaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point starting at `i` and its length in bytes; an invalid byte reads as itself (and is
// never white space).
std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > s.size()) return {0xFFFD, 1};
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    return {value, length};
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty()) {
        auto [c, length] = codePointAt(s, 0);
        if (!isWhiteSpaceOrNewline(c)) break;
        s.remove_prefix(length);
    }
    while (!s.empty()) {
        // Step back to the start of the last code point (at most four bytes).
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        auto [c, length] = codePointAt(s, start);
        if (start + length != s.size() || !isWhiteSpaceOrNewline(c)) break;
        s.remove_suffix(length);
    }
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// duration × fps as a whole number of frames, at least 1; none when it is not a finite number
// that fits the 64-bit range.
std::optional<std::int64_t> frameCount(double duration, int fps) {
    double product = duration * fps;
    if (!std::isfinite(product) || product >= 9.2e18 || product <= -9.2e18) return std::nullopt;
    return std::max<std::int64_t>(static_cast<std::int64_t>(product), 1);
}

} // namespace

Color TitleCardRenderer::parseHexColor(std::string_view text) {
    const Color black{0, 0, 0, 1};
    std::string_view digits = trimmed(text);
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (scripttext::graphemeCount(digits) != 6) return black;
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = hexDigit(c);
        if (digit < 0) break; // read as far as the hexadecimal digits reach
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

std::vector<ProcessedFrame> TitleCardRenderer::renderFrames(const std::string& title,
                                                            const std::optional<std::string>& subtitle,
                                                            double duration, int fps, int width, int height,
                                                            const Color& bgColor, const Color& fgColor,
                                                            const Color& subtitleColor, double fontSize) {
    if (fps < 1) return {};
    std::optional<std::int64_t> count = frameCount(duration, fps);
    if (!count) return {};
    std::optional<Canvas> canvas = Canvas::create(width, height);
    if (!canvas) return {};
    canvas->fillRect({0, 0, double(width), double(height)}, bgColor);

    // Typographic bounds of a line relative to its baseline origin: (0, -descent, width, height).
    const Font titleFont{"HelveticaNeue-Bold", fontSize, std::nullopt};
    const TextMetrics titleLine = Canvas::measureText(title, titleFont);
    const double tw = titleLine.width, th = titleLine.height, oy = -titleLine.descent;

    const Font subtitleFont{"HelveticaNeue", fontSize * 0.5, std::nullopt};
    const TextMetrics subtitleLine = subtitle ? Canvas::measureText(*subtitle, subtitleFont) : TextMetrics{};
    const double sw = subtitleLine.width, sh = subtitleLine.height;

    const double titleX = (width - tw) / 2;
    const double titleY = subtitle ? (th + sh + kSubtitleGap + height) / 2 - th + oy : (height - th) / 2 + oy;
    canvas->drawText(title, {titleX, titleY}, titleFont, fgColor);
    if (subtitle)
        canvas->drawText(*subtitle, {(width - sw) / 2, titleY - kSubtitleGap - sh}, subtitleFont,
                         subtitleColor);

    Image card = canvas->makeImage();
    if (!card) return {};
    try {
        // Every frame shares the one picture.
        return std::vector<ProcessedFrame>(static_cast<std::size_t>(*count),
                                           ProcessedFrame{card, 1.0 / fps, {}});
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
}

} // namespace movlark
