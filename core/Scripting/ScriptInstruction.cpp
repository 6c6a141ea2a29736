/*
 * Turns a script instruction into text in two forms: the command word that starts its statement,
 * and a diagnostic line with the case name and its fields. Both public functions at the end hand
 * the instruction's variant to std::visit with a stateless visitor, which picks the overload for
 * the case held. The diagnostic visitor chains calls on a small builder that handles the
 * punctuation, and first flattens window, record and spotlight targets into one string with the
 * describe() helpers. Nothing here changes the instruction or looks up a variable.
 */
#include "Scripting/ScriptInstruction.hpp"

#include "Platform/ScriptText.hpp"

namespace movlark {

namespace {

using I = ScriptInstruction;

// std::visit needs an overload for each alternative of ScriptInstruction::Case, so a new case does
// not compile until it has a line here and one in Describe. These are the dashed words of the
// script language, while Describe uses the camel-case names of the cases.
struct Label {
    std::string operator()(const I::Set&) const { return "set"; }
    std::string operator()(const I::Open&) const { return "open"; }
    std::string operator()(const I::CaptureWindow&) const { return "capture-window"; }
    std::string operator()(const I::Record&) const { return "record"; }
    std::string operator()(const I::Type&) const { return "type"; }
    std::string operator()(const I::Click&) const { return "click"; }
    std::string operator()(const I::Tap&) const { return "tap"; }
    std::string operator()(const I::Move&) const { return "move"; }
    std::string operator()(const I::Cursor&) const { return "cursor"; }
    std::string operator()(const I::Scroll&) const { return "scroll"; }
    std::string operator()(const I::Key&) const { return "key"; }
    std::string operator()(const I::Wait&) const { return "wait"; }
    std::string operator()(const I::WaitForIdle&) const { return "wait-for-idle"; }
    std::string operator()(const I::Run&) const { return "run"; }
    std::string operator()(const I::Spotlight&) const { return "spotlight"; }
    std::string operator()(const I::SpotlightShift&) const { return "spotlight-shift"; }
    std::string operator()(const I::Focus&) const { return "focus"; }
    std::string operator()(const I::Resize&) const { return "resize"; }
    std::string operator()(const I::Intro&) const { return "intro"; }
    std::string operator()(const I::Outro&) const { return "outro"; }
    std::string operator()(const I::DismissDialog&) const { return "dismiss-dialog"; }
    std::string operator()(const I::ClickButtonInDialog&) const { return "click-button-in-dialog"; }
    std::string operator()(const I::SetBackground&) const { return "set-background"; }
    std::string operator()(const I::Target&) const { return "target"; }
    std::string operator()(const I::ClickTarget&) const { return "click"; }
    std::string operator()(const I::Fill&) const { return "fill"; }
    std::string operator()(const I::MoveTo&) const { return "move-to"; }
    std::string operator()(const I::WaitFor&) const { return "wait-for"; }
    std::string operator()(const I::Browser&) const { return "browser"; }
    std::string operator()(const I::Navigate&) const { return "navigate"; }
    std::string operator()(const I::Highlight&) const { return "highlight"; }
    std::string operator()(const I::Zoom&) const { return "zoom"; }
    std::string operator()(const I::ZoomOut&) const { return "zoom-out"; }
    std::string operator()(const I::Stop&) const { return "stop"; }
    std::string operator()(const I::ClearFx&) const { return "clear-fx"; }
    std::string operator()(const I::Remain&) const { return "remain"; }
    std::string operator()(const I::Render&) const { return "render"; }
    std::string operator()(const I::Clear&) const { return "clear"; }
};

// Builds "case(field: value, …)".
class Fields {
public:
    // Holds only the case name at first; the opening parenthesis waits for the first field that is
    // really added.
    explicit Fields(std::string name) : text_(std::move(name)) {}
    // The other overloads end here, so this is the one place that writes punctuation and counts.
    // The old count decides the separator: 0 gives "(", anything later gives ", ". The value goes
    // in as it stands, with no quotes or escapes, so a caller that wants quotes must put them in.
    Fields& add(const char* name, const std::string& value) {
        text_ += (count_++ == 0 ? "(" : ", ");
        text_ += name;
        text_ += ": ";
        text_ += value;
        return *this;
    }
    Fields& add(const char* name, const ScriptValue& value) { return add(name, value.debugDescription()); }
    Fields& add(const char* name, double value) { return add(name, scripttext::formatNumber(value)); }
    // The explicit std::string matters: a bare string literal converts to bool more readily than
    // to std::string, so without it this overload would call itself without end. For the same
    // reason, never pass a literal as a value to add().
    Fields& add(const char* name, bool value) { return add(name, std::string(value ? "true" : "false")); }
    // The argument must really be a std::int64_t. A plain int converts equally well to double,
    // bool and std::int64_t, so such a call would be ambiguous.
    Fields& add(const char* name, std::int64_t value) { return add(name, std::to_string(value)); }
    // Works for an enumeration that has a rawValue() function; the result is made a std::string so
    // that it reaches the string overload.
    template <class E> Fields& addEnum(const char* name, E value) {
        return add(name, std::string(rawValue(value)));
    }
    // An absent value leaves the field out altogether and does not count, so the next field
    // present still opens the parenthesis. A Click without coordinates therefore begins
    // "click(button: ".
    Fields& add(const char* name, const std::optional<ScriptValue>& value) {
        return value ? add(name, *value) : *this;
    }
    // For names of variables, not their contents: a bindTo holding "win" prints as "$win", and an
    // absent one is left out.
    Fields& addName(const char* name, const std::optional<std::string>& value) {
        return value ? add(name, "$" + *value) : *this;
    }
    // Closes the parenthesis only if one was opened. A DismissDialog with neither app nor button
    // gives just "dismissDialog".
    std::string str() const { return count_ == 0 ? text_ : text_ + ")"; }

private:
    std::string text_;
    // Fields written so far, not fields offered: absent optionals do not raise it.
    int count_ = 0;
};

// Whatever is not an AppName is taken to be a WindowID, and that pointer is used without a test. A
// further kind of target needs its own branch before the last line.
std::string describe(const WindowTarget& target) {
    if (auto* app = target.as<WindowTarget::AppName>()) return "app " + app->app.debugDescription();
    return "id " + target.as<WindowTarget::WindowID>()->id.debugDescription();
}

// Tries the kinds in turn and treats what is left as a Simulator, so a new kind must be tested
// before that point. The numbers of a region or crop are separated by spaces, in the order x, y,
// w, h; a crop puts its window first. A simulator without a device is the bare word.
std::string describe(const RecordTarget& target) {
    if (auto* w = target.as<RecordTarget::Window>()) return "window " + w->window.debugDescription();
    if (auto* r = target.as<RecordTarget::Region>())
        return "region " + r->x.debugDescription() + " " + r->y.debugDescription() + " " +
               r->w.debugDescription() + " " + r->h.debugDescription();
    if (auto* c = target.as<RecordTarget::WindowCrop>())
        return "crop " + c->window.debugDescription() + " " + c->x.debugDescription() + " " +
               c->y.debugDescription() + " " + c->w.debugDescription() + " " + c->h.debugDescription();
    auto* s = target.as<RecordTarget::Simulator>();
    return s->device ? "simulator " + s->device->debugDescription() : std::string("simulator");
}

// A region lists x, y, width and height. Otherwise the target is a line of a command's output:
// variable "out" with lineIndex 2 gives "stdout $out[2]", the index printed as stored.
std::string describe(const SpotlightTarget& target) {
    if (auto* r = target.as<SpotlightTarget::Region>())
        return "region " + r->x.debugDescription() + " " + r->y.debugDescription() + " " +
               r->width.debugDescription() + " " + r->height.debugDescription();
    auto* s = target.as<SpotlightTarget::Stdout>();
    return "stdout $" + s->variable + "[" + std::to_string(s->lineIndex) + "]";
}

// Fields appear in the order of the add() calls. Names follow the case, not the command word, so
// Click and ClickTarget can be told apart here although they share a label.
struct Describe {
    std::string operator()(const I::Set& i) const {
        return Fields("set").add("key", i.key).add("value", i.value).str();
    }
    std::string operator()(const I::Open& i) const { return Fields("open").add("app", i.app).str(); }
    std::string operator()(const I::CaptureWindow& i) const {
        return Fields("captureWindow").add("target", describe(i.target)).addName("bindTo", i.bindTo).str();
    }
    // Built in steps because duration and audio are optionals of types other than ScriptValue, so
    // they are tested and unwrapped here. With both absent and a simulator without a device, the
    // result is "record(target: simulator, continues: false)".
    std::string operator()(const I::Record& i) const {
        Fields f("record");
        f.add("target", describe(i.target));
        if (i.duration) f.add("duration", *i.duration);
        f.add("continues", i.continues);
        if (i.audio) f.addEnum("audio", *i.audio);
        return f.str();
    }
    // Shows the charDelay stored in the instruction. When explicitDelay is false, the delay used
    // at run time may be another one, so read the two fields together.
    std::string operator()(const I::Type& i) const {
        return Fields("type")
            .add("text", i.text)
            .add("pressEnter", i.pressEnter)
            .add("charDelay", i.charDelay)
            .add("explicitDelay", i.explicitDelay)
            .str();
    }
    std::string operator()(const I::Click& i) const {
        return Fields("click").add("x", i.x).add("y", i.y).addEnum("button", i.button).str();
    }
    std::string operator()(const I::Tap& i) const { return Fields("tap").add("x", i.x).add("y", i.y).str(); }
    std::string operator()(const I::Move& i) const {
        return Fields("move").add("x", i.x).add("y", i.y).add("duration", i.duration).str();
    }
    std::string operator()(const I::Cursor& i) const {
        return Fields("cursor").add("x", i.x).add("y", i.y).str();
    }
    std::string operator()(const I::Scroll& i) const {
        return Fields("scroll").addEnum("direction", i.direction).add("ticks", i.ticks).str();
    }
    // The modifiers are joined into one bracketed string, with a comma before each but the first:
    // "cmd" and "shift" give "[cmd, shift]". An empty list still prints as "[]", unlike an absent
    // optional, which drops its field.
    std::string operator()(const I::Key& i) const {
        std::string modifiers = "[";
        for (std::size_t k = 0; k < i.modifiers.size(); ++k)
            modifiers += (k ? ", " : "") + i.modifiers[k];
        return Fields("key").add("name", i.name).add("modifiers", modifiers + "]").str();
    }
    std::string operator()(const I::Wait& i) const { return Fields("wait").add("seconds", i.seconds).str(); }
    std::string operator()(const I::WaitForIdle& i) const {
        return Fields("waitForIdle").add("seconds", i.seconds).str();
    }
    std::string operator()(const I::Run& i) const {
        return Fields("run").add("command", i.command).addName("bindTo", i.bindTo).str();
    }
    // The duration is a ScriptValue here and in SpotlightShift, so its own debugDescription()
    // shapes it; in cases such as Move it is a plain double and goes through formatNumber().
    std::string operator()(const I::Spotlight& i) const {
        return Fields("spotlight").add("target", describe(i.target)).add("duration", i.duration).str();
    }
    std::string operator()(const I::SpotlightShift& i) const {
        return Fields("spotlightShift").add("target", describe(i.target)).add("duration", i.duration).str();
    }
    std::string operator()(const I::Focus& i) const { return Fields("focus").add("app", i.app).str(); }
    std::string operator()(const I::Resize& i) const {
        return Fields("resize").add("width", i.width).add("height", i.height).str();
    }
    std::string operator()(const I::Intro& i) const {
        return Fields("intro")
            .add("title", i.title)
            .add("subtitle", i.subtitle)
            .add("duration", i.duration)
            .str();
    }
    std::string operator()(const I::Outro& i) const {
        return Fields("outro")
            .add("title", i.title)
            .add("subtitle", i.subtitle)
            .add("duration", i.duration)
            .str();
    }
    std::string operator()(const I::DismissDialog& i) const {
        return Fields("dismissDialog").add("app", i.app).add("button", i.button).str();
    }
    std::string operator()(const I::ClickButtonInDialog& i) const {
        return Fields("clickButtonInDialog").add("app", i.app).add("button", i.button).str();
    }
    std::string operator()(const I::SetBackground& i) const {
        return Fields("setBackground").add("color", i.color).str();
    }
    std::string operator()(const I::Target& i) const {
        return Fields("target")
            .add("app", i.app)
            .add("windowMatch", i.windowMatch)
            .addName("bindTo", i.bindTo)
            .str();
    }
    std::string operator()(const I::ClickTarget& i) const {
        return Fields("clickTarget").add("query", i.query).addEnum("button", i.button).str();
    }
    std::string operator()(const I::Fill& i) const {
        return Fields("fill").add("query", i.query).add("text", i.text).add("pressEnter", i.pressEnter).str();
    }
    std::string operator()(const I::MoveTo& i) const { return Fields("moveTo").add("query", i.query).str(); }
    std::string operator()(const I::WaitFor& i) const {
        return Fields("waitFor").add("query", i.query).add("timeout", i.timeout).str();
    }
    // The engine is a plain string and prints without quotes, while the url is a ScriptValue and
    // prints in that type's own form.
    std::string operator()(const I::Browser& i) const {
        return Fields("browser").add("engine", i.engine).add("url", i.url).addName("bindTo", i.bindTo).str();
    }
    std::string operator()(const I::Navigate& i) const {
        return Fields("navigate").add("url", i.url).add("showTyping", i.showTyping).str();
    }
    std::string operator()(const I::Highlight& i) const {
        return Fields("highlight")
            .add("query", i.query)
            .add("duration", i.duration)
            .addEnum("style", i.style)
            .str();
    }
    std::string operator()(const I::Zoom& i) const {
        return Fields("zoom")
            .add("query", i.query)
            .add("scale", i.scale)
            .add("duration", i.duration)
            .addEnum("mode", i.mode)
            .str();
    }
    std::string operator()(const I::ZoomOut& i) const {
        return Fields("zoomOut").add("duration", i.duration).str();
    }
    // This case and the four after it hold no data, so the name alone is the whole text, the same
    // form Fields::str() gives when no field was added.
    std::string operator()(const I::Stop&) const { return "stop"; }
    std::string operator()(const I::ClearFx&) const { return "clearFx"; }
    std::string operator()(const I::Remain&) const { return "remain"; }
    std::string operator()(const I::Render&) const { return "render"; }
    std::string operator()(const I::Clear&) const { return "clear"; }
};

} // namespace

std::string ScriptInstruction::commandLabel() const {
    return std::visit(Label{}, value);
}

// Meant for people to read, not to be parsed back: plain strings such as a Set key go in
// unescaped, so a comma or parenthesis inside one looks like punctuation.
std::string ScriptInstruction::debugDescription() const {
    return std::visit(Describe{}, value);
}

} // namespace movlark
