/*
 * Turns one colon-separated text step, such as spotlight:10:20:300:200:0.7, into the frame
 * transform it names. makeDemoEffectStep picks a branch by the word before the first colon, cuts
 * the step with pieces and reads the arguments through StepArgs, which reports a missing or
 * malformed one as a UsageError showing the expected form. Piece 0 is the name, so arguments count
 * from 1. An unknown name yields null instead of an error, which the caller has to check for.
 */
#include "DemoEffectSteps.hpp"

#include "Command.hpp"
#include "Processing/BackgroundFill.hpp"
#include "Processing/ElementHighlight.hpp"
#include "Processing/FauxBrowserChrome.hpp"
#include "Processing/FauxTitleBar.hpp"
#include "Processing/SpotlightEffect.hpp"
#include "Processing/TitleBarCropper.hpp"
#include "Processing/ZoomTransform.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace movlark::dev {

// Each form appears here and again in its branch below, where it serves the error message; change
// both together.
const char* const kDemoEffectStepsUsage =
    "titlebar-crop[:HEIGHT[:SCALE]], titlebar[:HEIGHT[:SCALE[:TITLE]]], background:RRGGBB, "
    "spotlight:X:Y:W:H[:DIM], spotlight-shift:X:Y:W:H:X2:Y2:W2:H2:SECONDS, dim:LEVEL, "
    "highlight:outline|glow|box:X:Y:W:H[:START[:SECONDS]], element-zoom:SCALE:X:Y:W:H[:START[:SECONDS]], "
    "browser[:SCALE[:URL]], browser-typing:SCALE:START:SECONDS:URL";

namespace {

// End time for annotations that should hold for the whole animation, however long it is.
constexpr double kForever = std::numeric_limits<double>::infinity();

// The step cut at its colons; `keepRestFrom` joins everything from that piece on into one (an
// address or a title may hold colons).
std::vector<std::string> pieces(const std::string& step, std::size_t keepRestFrom) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        // With keepRestFrom 3, "titlebar:28:1:Notes: today" gives "titlebar", "28", "1" and
        // "Notes: today". Steps without free text pass 99, more pieces than any of them takes, so
        // surplus arguments stay separate and atMost can count them.
        if (parts.size() == keepRestFrom) {
            parts.push_back(step.substr(start));
            break;
        }
        const std::size_t colon = step.find(':', start);
        // Empty pieces are kept: "titlebar::2" has an empty height, which is then refused as a
        // number and not replaced by the default.
        parts.push_back(step.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return parts;
}

// Reads the pieces of one step by position and keeps the whole step and its form for the error
// text. The getters without a fallback make an argument required; the "Or" ones make it optional.
class StepArgs {
public:
    // The form is kept as a bare pointer, so it must outlive this object; the callers pass string
    // literals.
    StepArgs(const std::string& step, std::vector<std::string> parts, const char* form)
        : step_(step), parts_(std::move(parts)), form_(form) {}

    // Leaves out the name. pieces returns at least one piece, so the subtraction can't wrap below
    // zero.
    std::size_t count() const { return parts_.size() - 1; }
    bool has(std::size_t i) const { return i < parts_.size(); }
    const std::string& text(std::size_t i) const {
        if (!has(i)) fail();
        return parts_[i];
    }
    double number(std::size_t i) const {
        const std::string& t = text(i);
        try {
            std::size_t used = 0;
            const double value = std::stod(t, &used);
            // Trailing characters, infinity and NaN fall through to fail(), as do the exceptions
            // stod throws for text that isn't a number or is out of range.
            if (used == t.size() && std::isfinite(value)) return value;
        } catch (const std::exception&) {
        }
        fail();
    }
    // The fallback stands in only for an argument that is absent; one that is present but
    // malformed still fails.
    double numberOr(std::size_t i, double fallback) const { return has(i) ? number(i) : fallback; }
    int whole(std::size_t i) const {
        const double value = number(i);
        // 28.5 is refused, not rounded, and the limit keeps the cast to int within range.
        if (value != std::floor(value) || std::fabs(value) > 100000) fail();
        return static_cast<int>(value);
    }
    int wholeOr(std::size_t i, int fallback) const { return has(i) ? whole(i) : fallback; }
    Rect rect(std::size_t first) const {
        return {number(first), number(first + 1), number(first + 2), number(first + 3)};
    }
    // Catches surplus arguments only; missing ones are caught by text() when they are read.
    void atMost(std::size_t arguments) const {
        if (count() > arguments) fail();
    }
    // Being noreturn lets number() end without a return value and lets callers go on as if their
    // check had passed.
    [[noreturn]] void fail() const { throw UsageError("'" + step_ + "': write " + form_); }

private:
    std::string step_;
    std::vector<std::string> parts_;
    const char* form_;
};

} // namespace

std::shared_ptr<const FrameTransform> makeDemoEffectStep(const std::string& step, int width, int height) {
    const std::string name = step.substr(0, step.find(':'));
    const Rect window{0, 0, double(width), double(height)};

    if (name == "titlebar-crop") {
        const StepArgs a(step, pieces(step, 99), "titlebar-crop[:HEIGHT[:SCALE]]");
        a.atMost(2);
        return std::make_shared<TitleBarCropper>(a.wholeOr(1, 28), a.numberOr(2, 1));
    }
    if (name == "titlebar") {
        const StepArgs a(step, pieces(step, 3), "titlebar[:HEIGHT[:SCALE[:TITLE]]]");
        // Unlike titlebar-crop, the scale must be whole here. No atMost is needed, since
        // everything after the third colon belongs to the title.
        return std::make_shared<FauxTitleBar>(a.wholeOr(1, 28), a.wholeOr(2, 1), a.has(3) ? a.text(3) : "");
    }
    if (name == "background") {
        const StepArgs a(step, pieces(step, 99), "background:RRGGBB");
        a.atMost(1);
        return std::make_shared<BackgroundFill>(std::string_view(a.text(1)));
    }
    if (name == "spotlight") {
        const StepArgs a(step, pieces(step, 99), "spotlight:X:Y:W:H[:DIM]");
        a.atMost(5);
        // One annotation from time 0 without end; the dim level is 0.5 when left out.
        return std::make_shared<SpotlightEffect>(
            std::vector<EffectAnnotation>{{EffectAnnotation::Spotlight{a.rect(1)}, 0, kForever}},
            a.numberOr(5, 0.5));
    }
    if (name == "spotlight-shift") {
        const StepArgs a(step, pieces(step, 99), "spotlight-shift:X:Y:W:H:X2:Y2:W2:H2:SECONDS");
        a.atMost(9);
        // The first rectangle takes arguments 1 to 4 and the second 5 to 8. SECONDS has no
        // default, because number() fails when it is missing.
        return std::make_shared<SpotlightEffect>(
            std::vector<EffectAnnotation>{
                {EffectAnnotation::SpotlightShift{a.rect(1), a.rect(5)}, 0, a.number(9)}},
            0.5);
    }
    if (name == "dim") {
        const StepArgs a(step, pieces(step, 99), "dim:LEVEL");
        a.atMost(1);
        return std::make_shared<SpotlightEffect>(
            std::vector<EffectAnnotation>{{EffectAnnotation::Dim{a.number(1)}, 0, kForever}}, 0.5);
    }
    if (name == "highlight") {
        const StepArgs a(step, pieces(step, 99), "highlight:outline|glow|box:X:Y:W:H[:START[:SECONDS]]");
        a.atMost(7);
        const std::optional<HighlightStyle> style = fromRawValue<HighlightStyle>(a.text(1));
        // fail() doesn't return, so the style is known to be present when it is dereferenced
        // below.
        if (!style) a.fail();
        // The style is argument 1, which moves the rectangle to 2 to 5.
        // "highlight:glow:10:20:100:40:1" starts at 1 and takes the default of 2 seconds.
        const DemoVisualEvent event{DemoVisualEvent::Highlight{*style}, a.rect(2), a.numberOr(6, 0),
                                    a.numberOr(7, 2)};
        return std::make_shared<ElementHighlight>(std::vector<DemoVisualEvent>{event}, window, 1.0);
    }
    if (name == "element-zoom") {
        const StepArgs a(step, pieces(step, 99), "element-zoom:SCALE:X:Y:W:H[:START[:SECONDS]]");
        a.atMost(7);
        // Laid out like highlight with the scale in place of the style, but the default length is
        // 1 second.
        const DemoVisualEvent event{DemoVisualEvent::Zoom{a.number(1), ZoomMode::digital}, a.rect(2),
                                    a.numberOr(6, 0), a.numberOr(7, 1)};
        return std::make_shared<ZoomTransform>(std::vector<DemoVisualEvent>{event}, window, 1.0);
    }
    if (name == "browser") {
        // Cutting stops at piece 2, so colons inside the address stay part of it. The scale comes
        // before the address in the step but after it in the constructor.
        const StepArgs a(step, pieces(step, 2), "browser[:SCALE[:URL]]");
        return std::make_shared<FauxBrowserChrome>(FauxChromeStyle::faux, a.has(2) ? a.text(2) : "",
                                                   a.numberOr(1, 1));
    }
    if (name == "browser-typing") {
        // All four arguments are required. The address comes last so that its colons can be kept,
        // and it goes in as the typed text while the fixed address stays empty.
        const StepArgs a(step, pieces(step, 4), "browser-typing:SCALE:START:SECONDS:URL");
        return std::make_shared<FauxBrowserChrome>(FauxChromeStyle::faux, "", a.number(1), a.text(4),
                                                   a.number(2), a.number(3));
    }
    // No branch matched the name.
    return nullptr;
}

} // namespace movlark::dev
