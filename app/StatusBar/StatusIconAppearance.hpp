#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingPhase.hpp"
#include "Settings/PreferenceValues.hpp"

#include <string>

namespace movlark {

// The tint of the tray icon: none draws it in the panel's own text colour.
enum class StatusTint { none, green, orange, red };

// What the tray icon shows in one recording phase.
struct StatusIconAppearance {
    // "tray" for the program's own picture, else the symbol's name ("record.circle.fill", …).
    std::string image;
    StatusTint tint = StatusTint::none;
    std::string toolTip;
    // What a screen reader says: the tool tip's text, or the bare product name when idle.
    std::string accessibleText;

    friend bool operator==(const StatusIconAppearance&, const StatusIconAppearance&) = default;

    static constexpr const char* kTrayImage = "tray";

    // The phase's row; idle has two, the second while a newer command-line tool is known. The
    // encoding row names `format`, the one being encoded ("Movlark — Encoding WebP").
    static StatusIconAppearance forPhase(RecordingPhase phase, bool hasCLIUpdate,
                                         OutputFormat format = OutputFormat::gif);
    // While a stop and save waits for its save dialog and moves the file: the encoding's picture,
    // and "Movlark — Saving" (the encoding is over by then).
    static StatusIconAppearance forSaving();
    // The encoding text with the progress (0…1) as whole percent: "Movlark — Encoding GIF (42%)".
    static std::string encodingToolTip(double progress, OutputFormat format = OutputFormat::gif);
    // The icon's edge in points (pixels at scale 1): small 14, regular 18, large 22.
    static int pointSize(IconSize size);
};

} // namespace movlark
