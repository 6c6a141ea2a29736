/*
 * Turns a recording phase into what the tray icon shows. A table gives each phase its picture,
 * tint, text key and English fallback, and forPhase() makes localized texts of that row. The
 * saving and progress variants start from the encoding row and change only its texts. Nothing is
 * kept between calls.
 */
#include "StatusBar/StatusIconAppearance.hpp"

#include "Shell/Localizer.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace movlark {

namespace {

// Holds bare pointers to string literals and constants, so a row is copied freely and owns
// nothing.
struct AppearanceRow {
    const char* image;
    StatusTint tint;
    const char* key;
    const char* english;
};

// Each text's dash is an em dash with a space on each side.
AppearanceRow rowFor(RecordingPhase phase, bool hasCLIUpdate) {
    switch (phase) {
    case RecordingPhase::idle:
        if (hasCLIUpdate)
            return {StatusIconAppearance::kTrayImage, StatusTint::orange, "statusBar.status.cliUpdate",
                    "Movlark \u2014 CLI update available"};
        return {StatusIconAppearance::kTrayImage, StatusTint::none, "statusBar.status.ready",
                "Movlark \u2014 Ready"};
    case RecordingPhase::selecting:
        return {"viewfinder", StatusTint::none, "statusBar.status.selecting",
                "Movlark \u2014 Selecting region"};
    case RecordingPhase::ready:
        return {"viewfinder.rectangular", StatusTint::green, "statusBar.status.ready.selection",
                "Movlark \u2014 Ready to record"};
    case RecordingPhase::countdown:
        return {"timer", StatusTint::orange, "statusBar.status.countdown", "Movlark \u2014 Starting soon"};
    case RecordingPhase::recording:
        return {"record.circle.fill", StatusTint::red, "statusBar.status.recording",
                "Movlark \u2014 Recording"};
    case RecordingPhase::paused:
        return {"pause.circle.fill", StatusTint::orange, "statusBar.status.paused", "Movlark \u2014 Paused"};
    case RecordingPhase::encoding:
        return {"gearshape.2", StatusTint::none, "statusBar.status.encoding", "Movlark \u2014 Encoding GIF"};
    }
    // Only a value outside the listed phases gets here. It is shown as idle, and the recursion
    // ends there because the idle case returns.
    return rowFor(RecordingPhase::idle, hasCLIUpdate);
}

} // namespace

StatusIconAppearance StatusIconAppearance::forPhase(RecordingPhase phase, bool hasCLIUpdate,
                                                    OutputFormat format) {
    const AppearanceRow row = rowFor(phase, hasCLIUpdate);
    StatusIconAppearance appearance;
    appearance.image = row.image;
    appearance.tint = row.tint;
    // The encoding text names the format, so its fallback is put together here and the row's own
    // English text goes unused.
    appearance.toolTip =
        phase == RecordingPhase::encoding
            ? Localizer::formatText(row.key, format, "Movlark \u2014 Encoding " + std::string(label(format)))
            : Localizer::text(row.key, row.english);
    // With a command-line tool update known, the idle tool tip mentions it while the accessible
    // text stays the bare name.
    appearance.accessibleText = phase == RecordingPhase::idle ? "Movlark" : appearance.toolTip;
    return appearance;
}

StatusIconAppearance StatusIconAppearance::forSaving() {
    StatusIconAppearance appearance = forPhase(RecordingPhase::encoding, false);
    // Both texts must be replaced, as forPhase() has already copied the encoding tool tip into the
    // accessible one.
    appearance.toolTip = Localizer::text("statusBar.status.saving", "Movlark \u2014 Saving");
    appearance.accessibleText = appearance.toolTip;
    return appearance;
}

std::string StatusIconAppearance::encodingToolTip(double progress, OutputFormat format) {
    // Whole-number part, as the truncation of a non-negative value; anything odd reads as 0.
    const double percent = progress * 100.0;
    // 0.429 gives 42; NaN, infinity and negative values give 0. The cap keeps the conversion to
    // long in range; it is no limit at 100, so 1.5 reads as 150.
    const long whole = std::isfinite(percent) && percent > 0 ? static_cast<long>(std::min(percent, 1e9)) : 0;
    return forPhase(RecordingPhase::encoding, false, format).toolTip + " (" + std::to_string(whole) + "%)";
}

int StatusIconAppearance::pointSize(IconSize size) {
    switch (size) {
    case IconSize::small:
        return 14;
    case IconSize::large:
        return 22;
    case IconSize::regular:
        break;
    }
    // Shared by `regular` and any value outside the enum.
    return 18;
}

} // namespace movlark
