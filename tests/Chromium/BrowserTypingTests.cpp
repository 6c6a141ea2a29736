// X typing into a real, visible Chromium: the text a page field receives must be the text typed,
// repeated letters included, however late the browser gets to its events.
#include "Driving/CDPDriver.hpp"
#include "Driving/ChromeLauncher.hpp"
#include "Driving/ElementQuery.hpp"
#include "Driving/X11InputSimulator.hpp"

#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A field that, on Return, sends its value (and the keys the page saw, for the failure message)
// to /typed and empties itself. The body counts the keys the field saw and the values it sent, and
// a button's label logs the page's focus, pointer and frame events, so that a failure tells keys
// that never arrived from requests that never reached the server, and a lost click from lost keys.
const char* const kFieldPage = R"PAGE(<!doctype html><html><head><meta charset="utf-8"></head><body>
<input id="f" style="font-size:20px;width:600px"><br><button id="log">page</button>
<script>
var f=document.getElementById('f'), seen=[], keys=0, sent=0, log=document.getElementById('log');
function note(t){log.textContent+=' '+t;}
note(document.visibilityState+(document.hasFocus()?' focused':' unfocused'));
requestAnimationFrame(function(){note('frame');});
window.addEventListener('focus',function(){note('window-focus');});
window.addEventListener('blur',function(){note('window-blur');});
document.addEventListener('visibilitychange',function(){note(document.visibilityState);});
document.addEventListener('mousedown',function(e){note('down@'+e.clientX+','+e.clientY+':'+(e.target.id||e.target.tagName));});
f.addEventListener('focus',function(){note('field-focus');});
f.addEventListener('blur',function(){note('field-blur');});
f.addEventListener('keydown',function(e){
  seen.push(e.key+(e.repeat?'(r)':''));
  document.body.setAttribute('data-keys',++keys);
  if(e.key!=='Enter')return;
  e.preventDefault();
  document.body.setAttribute('data-sent',++sent);
  fetch('/typed?v='+encodeURIComponent(f.value)+'&keys='+encodeURIComponent(seen.join(' ')));
  f.value=''; seen=[];
});
</script></body></html>)PAGE";

// A query parameter of a request target, percent-decoded.
std::string queryValue(const std::string& target, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = target.find('?');
    while (at != std::string::npos) {
        ++at;
        if (target.compare(at, key.size(), key) == 0) {
            const std::size_t end = std::min(target.find('&', at), target.size());
            std::string value;
            for (std::size_t i = at + key.size(); i < end; ++i) {
                if (target[i] == '%' && i + 2 < end) {
                    value += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += target[i];
                }
            }
            return value;
        }
        at = target.find('&', at);
    }
    return {};
}

// Doubled letters, a shifted one, and characters the keyboard layout lacks, several times over
// in one browser: the browser must read each key as it was meant when it gets to it. The field is
// focused by the driver's click, which must reach a page that a busy machine has not drawn yet.
TEST(BrowserTyping, TypedWordsReachAPageFieldLetterForLetter) {
    requireProgram("chromium", "chromium");
    XvfbSession x11;
    LoopbackHttpServer server;
    server.respond(200, kFieldPage, {{"Content-Type", "text/html; charset=utf-8"}});

    std::unique_ptr<CDPDriver> driver =
        CDPDriver::connect(ChromeLauncher::system().launch(0, server.baseURL() + "/", false));
    driver->waitFor(ElementQuery::parse("css:#f"), 10);
    driver->click(ElementQuery::parse("css:#f"));
    server.respond(204);

    X11InputSimulator input;
    input.targetPID = driver->chromePID();
    // A loaded machine may map and focus the browser's window late, and keys typed before that go
    // nowhere: a probe word is typed until the page reports it, and only then the words checked.
    const std::string probe = "probe";
    auto probeArrived = [&] {
        for (const RecordedRequest& request : server.requests())
            if (request.target.starts_with("/typed?") && queryValue(request.target, "v") == probe) return true;
        return false;
    };
    bool focused = false;
    for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
        try {
            input.typeText(probe, 0.05, true);
        } catch (const InputNotDelivered&) {
            // No window of the browser could be focused yet: the probe waits as if it went astray.
        }
        focused = eventually(probeArrived, 3s);
    }
    if (!focused) {
        // Whether the page is still the field's, for the failure message.
        std::string page = "the field is still there";
        try {
            driver->resolveTarget(ElementQuery::parse("css:#f"));
            try {
                driver->resolveTarget(ElementQuery::parse("css:#f:focus"));
                page += " and focused";
            } catch (const std::exception&) {
                page += " but not focused";
            }
            for (const char* counter : {"keys", "sent"}) {
                try {
                    driver->resolveTarget(ElementQuery::parse(std::string("css:body[data-") + counter + "]"));
                    page += std::string("; the page counted ") + counter;
                } catch (const std::exception&) {
                    page += std::string("; the page counted no ") + counter;
                }
            }
            for (const DiscoveredElement& element : driver->listElements(10))
                if (element.text.starts_with("page")) page += "; the page's events: " + element.text;
        } catch (const std::exception& error) {
            page = std::string("the field is gone: ") + error.what();
        }
        FAIL() << "the page never received the probe word; " << server.requests().size()
               << " requests reached the server; " << page << "; " << describeKeyboardFocus();
    }
    const std::vector<std::string> words = {
        "hello", "aabbcc", "committee", "hello", "bookkeeper", "llama", "Caf\u00e9 \u03a9\u03a9!"};
    constexpr int rounds = 4;
    std::vector<std::string> typed;
    for (int round = 0; round < rounds; ++round)
        for (const std::string& word : words) {
            input.typeText(word, 0.05, true);
            typed.push_back(word);
        }

    std::vector<std::string> received;
    auto typedRequests = [&] {
        received.clear();
        for (const RecordedRequest& request : server.requests())
            if (request.target.starts_with("/typed?") && queryValue(request.target, "v") != probe)
                received.push_back(request.target);
        return received.size() >= typed.size();
    };
    EXPECT_TRUE(eventually(typedRequests, 20s));
    ASSERT_EQ(received.size(), typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(queryValue(received[i], "v"), typed[i]) << "keys seen: " << queryValue(received[i], "keys");
    driver->close();
}

} // namespace
} // namespace movlark::test
