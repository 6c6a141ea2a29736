#include "Driving/CDPDriver.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/JSONWriter.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/WebSocketCDPTransport.hpp"

#include <chrono>
#include <cmath>
#include <thread>

namespace movlark {

namespace {

using Clock = std::chrono::steady_clock;

// The lookup: expects `sel`, leaves the element or null in `el`. A "text=" selector matches the
// first link, button, input, element with a role or label whose trimmed text (or value)
// contains the text, case-sensitively; failing that the first such span, div or list item.
const char* const kLookup = "var el;\n"
                            "if (sel.indexOf('text=')===0){\n"
                            "  var t=sel.slice(5);\n"
                            "  var find=function(q){\n"
                            "    var all=document.querySelectorAll(q);\n"
                            "    for (var i=0;i<all.length;i++){\n"
                            "      if ((all[i].innerText||all[i].value||'').trim().indexOf(t)>=0) return all[i];\n"
                            "    }\n"
                            "    return null;\n"
                            "  };\n"
                            "  el = find('a,button,input,[role],label') || find('span,div,li') || null;\n"
                            "} else { el=document.querySelector(sel); }";

std::string opening(const std::string& selector) {
    return "(function(){\n  var sel=" + CDPDriver::scriptString(selector) + ";\n  " + kLookup + "\n";
}

// Shortest decimal that reads back as the same double, whole numbers with ".0".
std::string zoomValue(double z) {
    std::string text = JSONWriter::number(z);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void sleepUnlessCancelled(double secondsToSleep) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secondsToSleep));
    while (Clock::now() < until) {
        CurrentTask::checkCancelled();
        std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
    }
    CurrentTask::checkCancelled();
}

std::optional<double> numberMember(const JSONValue::Object& object, const char* key) {
    auto member = object.find(key);
    return member == object.end() ? std::nullopt : member->second.numberValue();
}

// Runs a script that waits in the page (a promise) and answers nothing of interest; a page that
// cannot answer costs nothing but the wait. Only a cancellation gets through.
void awaitPage(CDPConnection& connection, const char* promise, double timeoutSeconds) {
    try {
        connection.send("Runtime.evaluate", JSONValue::Object{{"expression", promise}, {"awaitPromise", true}},
                        timeoutSeconds);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
}

// The browser answers a dispatched mouse event before the page has handled it. One animation
// frame in the page (input is handled before a frame's callbacks; at most 0.2 s) lets the click
// take effect before whatever the caller does next, such as typing into the focused field through
// the keyboard.
void settleInput(CDPConnection& connection) {
    awaitPage(connection,
              "new Promise(function(r){requestAnimationFrame(function(){setTimeout(r,0);});setTimeout(r,200);})", 1.0);
}

// A page that has not drawn its first frame yet drops synthetic pointer input without a trace:
// a browser still starting on a busy machine can have the document (so the element) well before
// it draws, and a click then would reach nothing. Waits for two animation frames (the second
// comes once the first is drawn), for ten seconds at most: a page that never draws (a hidden
// tab) is clicked all the same.
void awaitDrawnFrame(CDPConnection& connection) {
    awaitPage(connection,
              "new Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(function(){r(true);});});"
              "setTimeout(function(){r(false);},10000);})",
              11.0);
}

} // namespace

// ---- Scripts ----

std::string CDPDriver::scriptString(std::string_view text) {
    std::string literal = JSONWriter::quoted(text);
    // U+2028 and U+2029 end a line in older script grammars; escape them so the literal stays
    // one token everywhere.
    std::string out;
    out.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal.compare(i, 3, "\u2028") == 0) {
            out += "\\u2028";
            i += 2;
        } else if (literal.compare(i, 3, "\u2029") == 0) {
            out += "\\u2029";
            i += 2;
        } else {
            out += literal[i];
        }
    }
    return out;
}

std::string CDPDriver::selectorText(const ElementQuery& query) {
    switch (query.kind) {
    case ElementTargetKind::text: return "text=" + query.value;
    case ElementTargetKind::css: return query.value;
    case ElementTargetKind::role: break;
    }
    throw DemoDriverError::unsupported("role: targets are AX-only; use css: or text: in a browser session");
}

std::string CDPDriver::resolveScript(const std::string& selector) {
    return opening(selector) + "  if(!el) return null;\n"
                               "  var r=el.getBoundingClientRect();\n"
                               "  return {x:r.left,y:r.top,w:r.width,h:r.height};\n"
                               "})()";
}

std::string CDPDriver::fillScript(const std::string& selector, const std::string& text) {
    return opening(selector) + "  if(!el) return false;\n" + "  el.focus();el.value=" + scriptString(text) +
           ";\n"
           "  el.dispatchEvent(new Event('input',{bubbles:true}));\n"
           "  el.dispatchEvent(new Event('change',{bubbles:true}));return true;\n"
           "})()";
}

std::string CDPDriver::zoomScript(const ElementQuery& query, double scale) {
    const double z = std::isfinite(scale) ? std::max(scale, 0.1) : 1.0;
    if (z <= 1) return "document.body.style.zoom='1';";
    const std::string setZoom = "document.body.style.zoom='" + zoomValue(z) + "';";
    std::string_view value = query.value;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty() || query.kind == ElementTargetKind::role) return setZoom;
    return setZoom + "\n" + opening(selectorText(query)) +
           "  if(el) el.scrollIntoView({block:'center',inline:'center'});\n"
           "})();";
}

std::string CDPDriver::listScript(int limit) {
    return "(function(){\n"
           "  var out=[]; var all=document.querySelectorAll('a,button,input,textarea,select,[role],[onclick]');\n"
           "  for (var i=0;i<all.length && out.length<" +
           std::to_string(limit) +
           ";i++){\n"
           "    var el=all[i]; var r=el.getBoundingClientRect();\n"
           "    if (r.width<=0||r.height<=0) continue;\n"
           "    var txt=(el.innerText||el.value||el.getAttribute('aria-label')||'').trim().slice(0,80);\n"
           "    var sel=el.id?('#'+CSS.escape(el.id)):el.tagName.toLowerCase();\n"
           "    out.push({role:el.tagName.toLowerCase(),text:txt,selector:'css:'+sel,\n"
           "              x:r.left,y:r.top,w:r.width,h:r.height});\n"
           "  }\n"
           "  return {elements:out};\n"
           "})()";
}

// ---- Life ----

std::unique_ptr<CDPDriver> CDPDriver::connect(ChromeLauncher::Session session) {
    auto connection = std::make_unique<CDPConnection>(std::make_unique<WebSocketCDPTransport>(session.webSocketURL()));
    connection->start();
    connection->send("Page.enable");
    connection->send("Runtime.enable");
    return std::make_unique<CDPDriver>(std::move(connection), std::move(session));
}

CDPDriver::CDPDriver(std::unique_ptr<CDPConnection> connection, ChromeLauncher::Session session)
    : connection_(std::move(connection)), session_(std::move(session)), chromePID_(session_.pid()) {}

CDPDriver::~CDPDriver() { CDPDriver::close(); }

void CDPDriver::close() {
    std::lock_guard lock(closeMutex_);
    if (connection_) connection_->close();
    session_.end(2);
}

std::optional<CDPCalibration> CDPDriver::calibration() const {
    std::lock_guard lock(calibrationMutex_);
    return calibration_;
}

// ---- Operations ----

bool CDPDriver::awaitPageLoaded(const std::string& url, double timeoutSeconds) {
    if (!connection_) return true;
    const std::string loaded = "(function(){return {loaded:document.readyState==='complete'&&"
                               "(location.href!=='about:blank'||" +
                               scriptString(url) + "==='about:blank')};})()";
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    for (;;) {
        try {
            const double left = std::max(seconds(deadline - Clock::now()), 0.1);
            const JSONValue::Object state = evaluate(loaded, std::min(left, 2.0));
            auto member = state.find("loaded");
            if (member != state.end() && member->second.boolValue() == std::optional<bool>(true)) break;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // The document is being replaced while the page loads: ask the next one.
        }
        if (Clock::now() >= deadline) return false;
        sleepUnlessCancelled(std::min(0.05, seconds(deadline - Clock::now())));
    }
    awaitDrawnFrame(*connection_);
    return true;
}

JSONValue::Object CDPDriver::evaluate(const std::string& script, double timeoutSeconds) {
    JSONValue::Object reply = connection_->send(
        "Runtime.evaluate", JSONValue::Object{{"expression", script}, {"returnByValue", true}}, timeoutSeconds);
    auto result = reply.find("result");
    const JSONValue* value = result == reply.end() ? nullptr : result->second.find("value");
    if (!value || !value->objectPointer()) throw DemoDriverError::notFound("element not found");
    return *value->objectPointer();
}

CDPGeometry::Resolved CDPDriver::resolveGeometry(const ElementQuery& query, double timeoutSeconds) {
    const std::string selector = selectorText(query);
    try {
        JSONValue::Object box = evaluate(resolveScript(selector), timeoutSeconds);
        return CDPGeometry::resolve(box, calibration());
    } catch (const DemoDriverError& error) {
        // The page only says that nothing matched; the user needs to hear what was looked for.
        if (error.kind() == DemoDriverError::Kind::notFound) throw DemoDriverError::notFound(query.value);
        throw;
    }
}

ElementRect CDPDriver::resolveTarget(const ElementQuery& query) { return {resolveGeometry(query).screenRect}; }

ElementRect CDPDriver::click(const ElementQuery& query) {
    awaitDrawnFrame(*connection_);
    CDPGeometry::Resolved resolved = resolveGeometry(query);
    // The pointer arrives before it presses, as a person's would: a page that has seen no pointer
    // yet can drop a press that no move preceded.
    connection_->send("Input.dispatchMouseEvent", JSONValue::Object{{"type", "mouseMoved"},
                                                                    {"x", resolved.pageCenter.x},
                                                                    {"y", resolved.pageCenter.y}});
    for (const char* type : {"mousePressed", "mouseReleased"})
        connection_->send("Input.dispatchMouseEvent", JSONValue::Object{{"type", type},
                                                                        {"x", resolved.pageCenter.x},
                                                                        {"y", resolved.pageCenter.y},
                                                                        {"button", "left"},
                                                                        {"clickCount", 1}});
    settleInput(*connection_);
    return {resolved.screenRect};
}

ElementRect CDPDriver::fill(const ElementQuery& query, const std::string& text) {
    CDPGeometry::Resolved resolved = resolveGeometry(query);
    JSONValue::Object reply = connection_->send(
        "Runtime.evaluate",
        JSONValue::Object{{"expression", fillScript(selectorText(query), text)}, {"returnByValue", true}});
    // The element can vanish between the lookup and the fill; the script then answers false.
    auto result = reply.find("result");
    const JSONValue* value = result == reply.end() ? nullptr : result->second.find("value");
    if (!value || value->boolValue() != std::optional<bool>(true))
        throw DemoDriverError::notFound(query.value);
    return {resolved.screenRect};
}

ElementRect CDPDriver::waitFor(const ElementQuery& query, double timeoutSeconds) {
    const double bounded = std::isnan(timeoutSeconds) ? 0 : std::min(timeoutSeconds, 1e7);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) throw DemoDriverError::notFound(query.value);
        try {
            return {resolveGeometry(query, std::min(seconds(deadline - now), CDPConnection::defaultTimeoutSeconds))
                        .screenRect};
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // Not there yet (or the attempt failed): try again until the deadline.
        }
        sleepUnlessCancelled(pollInterval);
    }
}

Rect CDPDriver::contentRegion() {
    if (auto calibrated = calibration()) return calibrated->contentRect();
    try {
        JSONValue::Object region =
            evaluate("(function(){return {x:window.screenX,y:window.screenY+(window.outerHeight-window.innerHeight),\n"
                     "w:window.innerWidth,h:window.innerHeight};})()");
        auto x = numberMember(region, "x"), y = numberMember(region, "y");
        auto w = numberMember(region, "w"), h = numberMember(region, "h");
        if (!x || !y || !w || !h) return {};
        return {*x, *y, *w, *h};
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

void CDPDriver::navigate(const std::string& url) { connection_->send("Page.navigate", JSONValue::Object{{"url", url}}); }

void CDPDriver::setViewport(int width, int height) {
    connection_->send("Emulation.setDeviceMetricsOverride", JSONValue::Object{{"width", width},
                                                                              {"height", height},
                                                                              {"deviceScaleFactor", 0},
                                                                              {"mobile", false}});
}

void CDPDriver::setRealZoom(const ElementQuery& query, double scale) {
    connection_->send("Runtime.evaluate", JSONValue::Object{{"expression", zoomScript(query, scale)}});
}

std::vector<DiscoveredElement> CDPDriver::listElements(int limit) {
    JSONValue::Object result = evaluate(listScript(limit));
    auto elements = result.find("elements");
    const JSONValue::Array* entries = elements == result.end() ? nullptr : elements->second.arrayPointer();
    if (!entries) return {};
    const std::optional<CDPCalibration> calibrated = calibration();
    std::vector<DiscoveredElement> found;
    for (const JSONValue& entry : *entries) {
        const JSONValue::Object* object = entry.objectPointer();
        if (!object) continue;
        auto role = object->find("role");
        if (role == object->end() || !role->second.stringValue()) continue;
        auto x = numberMember(*object, "x"), y = numberMember(*object, "y");
        auto w = numberMember(*object, "w"), h = numberMember(*object, "h");
        if (!x || !y || !w || !h) continue;
        DiscoveredElement element;
        element.role = *role->second.stringValue();
        if (auto text = object->find("text"); text != object->end() && text->second.stringValue())
            element.text = *text->second.stringValue();
        if (auto selector = object->find("selector"); selector != object->end() && selector->second.stringValue())
            element.selector = *selector->second.stringValue();
        element.rect = CDPGeometry::mapped({*x, *y, *w, *h}, calibrated);
        found.push_back(std::move(element));
    }
    return found;
}

void CDPDriver::calibrate(const Rect& windowFrame) {
    try {
        JSONValue::Object sizes =
            evaluate("(function(){return {ow:window.outerWidth,oh:window.outerHeight,ih:window.innerHeight};})()");
        auto ow = numberMember(sizes, "ow"), oh = numberMember(sizes, "oh"), ih = numberMember(sizes, "ih");
        if (!ow || !oh || !ih) return;
        if (auto made = CDPCalibration::make(windowFrame, *ow, *oh, *ih)) {
            std::lock_guard lock(calibrationMutex_);
            calibration_ = made;
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
}

} // namespace movlark
