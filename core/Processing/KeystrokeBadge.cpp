#include "Processing/KeystrokeBadge.hpp"

#include "Processing/FrameMarks.hpp"
#include "Processing/TimedEffectFrames.hpp"

#include <algorithm>
#include <optional>
#include <vector>
#include <variant>

namespace movlark {

const std::map<uint16_t, std::string>& KeystrokeBadge::keyCodeNames() {
    // Built once; the initialisation of a function-local static is thread-safe.
    static const std::map<uint16_t, std::string> names{
        {0, "A"},        {1, "S"},       {2, "D"},     {3, "F"},        {4, "H"},        {5, "G"},
        {6, "Z"},        {7, "X"},       {8, "C"},     {9, "V"},        {11, "B"},       {12, "Q"},
        {13, "W"},       {14, "E"},      {15, "R"},    {16, "Y"},       {17, "T"},       {18, "1"},
        {19, "2"},       {20, "3"},      {21, "4"},    {22, "6"},       {23, "5"},       {24, "="},
        {25, "9"},       {26, "7"},      {27, "-"},    {28, "8"},       {29, "0"},       {30, "]"},
        {31, "O"},       {32, "U"},      {33, "["},    {34, "I"},       {35, "P"},       {36, "Return"},
        {37, "L"},       {38, "J"},      {39, "'"},    {40, "K"},       {41, ";"},       {42, "\\"},
        {43, ","},       {44, "/"},      {45, "N"},    {46, "M"},       {47, "."},       {48, "Tab"},
        {49, "Space"},   {51, "Backspace"}, {53, "Esc"},  {122, "F1"},     {120, "F2"},     {99, "F3"},
        {118, "F4"},     {96, "F5"},     {97, "F6"},   {98, "F7"},      {100, "F8"},     {101, "F9"},
        {109, "F10"},    {103, "F11"},   {111, "F12"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"},
        {126, "\u2191"},
    };
    return names;
}

const std::set<uint16_t>& KeystrokeBadge::specialKeys() {
    static const std::set<uint16_t> keys{36,  48,  53,  122, 120, 99,  118, 96,  97, 98,
                                         100, 101, 109, 103, 111, 123, 124, 125, 126};
    return keys;
}

std::optional<std::string_view> KeystrokeBadge::keyName(uint16_t keyCode) {
    const auto& names = keyCodeNames();
    auto it = names.find(keyCode);
    if (it == names.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::string KeystrokeBadge::displayText(uint16_t keyCode, uint64_t modifiers) {
    // The names printed on a PC keyboard, in the order the desktop writes shortcuts (the hot key
    // field shows "Shift+Super+6" the same way): Command is the Super key, Option is Alt.
    static constexpr std::pair<uint64_t, std::string_view> names[] = {
        {shiftMask, "Shift"}, {controlMask, "Ctrl"}, {optionMask, "Alt"}, {commandMask, "Super"}};
    std::string text;
    for (const auto& [mask, name] : names) {
        if (!(modifiers & mask)) continue;
        text += name;
        text += '+';
    }
    text += keyName(keyCode).value_or("?");
    return text;
}

std::vector<KeystrokeBadge::Keystroke>
KeystrokeBadge::extractKeystrokes(const std::vector<InputEvent>& events) {
    std::vector<Keystroke> keystrokes;
    for (const InputEvent& event : events) {
        const auto* key = std::get_if<InputEvent::KeyDown>(&event.kind);
        if (!key) continue;
        const bool shortcut = key->modifiers & (controlMask | optionMask | commandMask);
        if (!shortcut && !specialKeys().contains(key->keyCode)) continue;
        keystrokes.push_back({event.timestamp, displayText(key->keyCode, key->modifiers)});
    }
    return keystrokes;
}

Font KeystrokeBadge::badgeFont(int frameWidth) {
    return Font{"HelveticaNeue-Bold", std::clamp(0.03 * frameWidth, 14.0, 32.0), std::nullopt};
}

KeystrokeBadge::BadgeLayout KeystrokeBadge::layout(int frameWidth, const TextMetrics& text) {
    // The line's typographic bounds: origin (0, -descent), size (width, height).
    const double boundsY = -text.descent;
    const double badgeWidth = text.width + 24;
    const Rect badge{(frameWidth - badgeWidth) / 2, 20, badgeWidth, text.height + 16};
    return {badgeFont(frameWidth), badge, Point{badge.x + 12, 28 - boundsY}};
}

std::vector<PlannedFrame> KeystrokeBadge::plan(const std::vector<TimestampedFrame>& frames,
                                               const FramePictures&, const std::vector<InputEvent>& events,
                                               int fps) const {
    const std::vector<Keystroke> keystrokes = extractKeystrokes(events);
    // Capture hands a frame over only when the picture changes: over a still window one frame
    // stands for seconds while badges come and go. Each badge is drawn for its whole time, so
    // the frames are cut where one appears or goes and all through its fade.
    std::vector<EffectSpan> spans;
    spans.reserve(keystrokes.size() * 2);
    for (const Keystroke& keystroke : keystrokes) {
        const double end = keystroke.timestamp + badgeDuration_;
        spans.push_back({keystroke.timestamp, end, false});
        spans.push_back({end - fadeOutDuration_, end, true});
    }
    // Unlike the natural delay, a last frame that does not know how long it lasts gets one
    // nominal frame time rather than the gap before it.
    std::vector<TimestampedFrame> timed = frames;
    if (!timed.empty() && !timed.back().duration) timed.back().duration = 1.0 / std::max(fps, 1);
    return planTimedEffects(timed, fps, spans, [this, keystrokes](double t) -> PlannedFrame::Draw {
        // The newest keystroke still on screen wins, so a new key replaces an older badge at once.
        std::optional<std::size_t> shown;
        for (std::size_t k = keystrokes.size(); k-- > 0;) {
            const double age = t - keystrokes[k].timestamp;
            if (age >= 0 && age < badgeDuration_) {
                shown = k;
                break;
            }
        }
        if (!shown) return {};
        const Keystroke& keystroke = keystrokes[*shown];
        const double age = t - keystroke.timestamp;
        const double opacity =
            age > badgeDuration_ - fadeOutDuration_ ? (badgeDuration_ - age) / fadeOutDuration_ : 1.0;
        return [text = keystroke.displayText, opacity](const Image& image) {
            if (!image) return image;
            const Font font = badgeFont(image.width());
            const BadgeLayout badge = layout(image.width(), Canvas::measureText(text, font));
            return drawMarksOnFrame(image, [&](Canvas& canvas) {
                canvas.fillRoundedRect(badge.badge, 8, Color{0, 0, 0, 0.75 * opacity});
                canvas.drawText(text, badge.textBaseline, font, Color{1, 1, 1, opacity});
            });
        };
    });
}

} // namespace movlark
