#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/FrameTransform.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace movlark {

// Shows keyboard shortcuts and special keys (Return, Tab, Esc, F1–F12, arrows) as a dark rounded
// badge with the key combination ("Shift+Super+4") centred near the bottom of the frame for
// `badgeDuration` seconds, fading out over the last `fadeOutDuration`. Ordinary typing, with or
// without Shift, shows nothing. Key codes and modifier masks are the virtual key codes and event
// flag masks of the recorded key-down events.
class KeystrokeBadge : public FrameTransform {
public:
    static constexpr uint64_t shiftMask = 0x20000;
    static constexpr uint64_t controlMask = 0x40000;
    static constexpr uint64_t optionMask = 0x80000;
    static constexpr uint64_t commandMask = 0x100000;

    struct Keystroke {
        double timestamp = 0; // capture clock
        std::string displayText;
    };

    // Where one badge goes on a frame, in canvas pixels (y up).
    struct BadgeLayout {
        Font font;
        Rect badge;         // the rounded rectangle (corner radius 8)
        Point textBaseline; // the text's baseline origin
    };

    KeystrokeBadge() = default;

    double badgeDuration() const { return badgeDuration_; }
    double fadeOutDuration() const { return fadeOutDuration_; }

    // The name shown for a key code (67 keys of the ANSI layout); none for every other code.
    static std::optional<std::string_view> keyName(uint16_t keyCode);
    static const std::map<uint16_t, std::string>& keyCodeNames();
    // The codes that get a badge without a modifier: Return, Tab, Esc, F1–F12 and the arrows.
    static const std::set<uint16_t>& specialKeys();

    // The modifiers present, named as on a PC keyboard in the order Shift, Ctrl, Alt, Super, then
    // the key's name ("?" when it has none), joined by "+" ("Shift+Ctrl+T").
    static std::string displayText(uint16_t keyCode, uint64_t modifiers);
    // Key-downs with Control, Option or Command, and special keys with any modifiers.
    static std::vector<Keystroke> extractKeystrokes(const std::vector<InputEvent>& events);

    // "HelveticaNeue-Bold" at 3% of the frame width, kept within 14...32 pixels.
    static Font badgeFont(int frameWidth);
    // A badge for text of the given metrics on a frame `frameWidth` pixels wide: 12 pixels of
    // padding beside the text, 8 above and below, centred across, 20 pixels above the bottom edge.
    static BadgeLayout layout(int frameWidth, const TextMetrics& text);

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;

private:
    double badgeDuration_ = 0.6;
    double fadeOutDuration_ = 0.2;
};

} // namespace movlark
