#include "Accessibility/ui/QtAnnouncer.hpp"
#include "AppAccessibility/AtspiClient.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atspi/atspi.h>

#include <functional>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// What a screen reader's listener receives: the text of each text insertion and name change.
struct Heard {
    std::vector<std::string> texts;
    std::vector<std::string> names;
};

void onTextInserted(AtspiEvent* event, void* data) {
    if (G_VALUE_HOLDS_STRING(&event->any_data))
        static_cast<Heard*>(data)->texts.emplace_back(g_value_get_string(&event->any_data));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void onNameChanged(AtspiEvent* event, void* data) {
    static_cast<Heard*>(data)->names.emplace_back(event->type ? event->type : "");
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Runs the event loop (Qt's, which also runs the GLib one the AT-SPI client library uses) until
// `done` or the time is up.
bool runUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (done()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(QtAnnouncer, AnAtSpiListenerHearsTheAnnouncement) {
    qtApplication();
    const AtspiClient client;
    ASSERT_TRUE(client.connected()) << "the accessibility bus is not reachable";
    Heard heard;
    AtspiEventListener* texts = atspi_event_listener_new(onTextInserted, &heard, nullptr);
    AtspiEventListener* names = atspi_event_listener_new(onNameChanged, &heard, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(atspi_event_listener_register(texts, "object:text-changed:insert", &error))
        << (error ? error->message : "");
    ASSERT_TRUE(atspi_event_listener_register(names, "object:property-change:accessible-name", &error))
        << (error ? error->message : "");

    QtAnnouncer announcer;
    const std::string text = "Recording stopped. Encoding…";
    // The bridge learns of new listeners asynchronously: announce until one is heard.
    const bool spoken = runUntil(
        [&] {
            if (!heard.texts.empty()) return true;
            announcer.announce(text, AnnouncementPriority::high);
            return false;
        },
        15000);
    EXPECT_TRUE(spoken) << "no text-changed:insert event arrived";
    if (spoken) {
        EXPECT_EQ(heard.texts.back(), text);
    }
    EXPECT_TRUE(runUntil([&] { return !heard.names.empty(); }, 2000)) << "no accessible-name change arrived";

    // The same words announced again are heard again (once the earlier attempts have all arrived).
    runUntil([] { return false; }, 1000);
    const std::size_t before = heard.texts.size();
    announcer.announce(text, AnnouncementPriority::high);
    EXPECT_TRUE(runUntil([&] { return heard.texts.size() > before; }, 5000))
        << "a repeated announcement was not sent";
    if (heard.texts.size() > before) {
        EXPECT_EQ(heard.texts.back(), text);
    }

    atspi_event_listener_deregister(texts, "object:text-changed:insert", nullptr);
    atspi_event_listener_deregister(names, "object:property-change:accessible-name", nullptr);
    g_object_unref(texts);
    g_object_unref(names);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
