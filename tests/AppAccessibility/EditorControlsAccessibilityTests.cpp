#include "AppAccessibility/AtspiClient.hpp"
#include "Viewer/CropModel.hpp"
#include "Viewer/FrameScrubberModel.hpp"
#include "Viewer/TrimBarModel.hpp"
#include "Viewer/ui/EditorControls.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <atspi/atspi.h>

#include <ostream>
#include <string>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

void onValueChanged(AtspiEvent* event, void* data) {
    ++*static_cast<int*>(data);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void press(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(target, &event);
}

// What a screen reader reads of a control now.
struct Heard {
    std::string name, part, value;
    double current = 0, minimum = 0, maximum = 0;
    friend bool operator==(const Heard&, const Heard&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Heard& h) {
        return out << h.name << " / " << h.part << ": \"" << h.value << "\" " << h.current << " in "
                   << h.minimum << "…" << h.maximum;
    }
};

Heard read(QWidget* control) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = face->valueInterface();
    if (!value) {
        ADD_FAILURE() << "no value interface: the AT-SPI bridge forwards no value change without one";
        return {};
    }
    return {face->text(QAccessible::Name).toStdString(),
            face->text(QAccessible::Description).toStdString(),
            face->text(QAccessible::Value).toStdString(),
            value->currentValue().toDouble(),
            value->minimumValue().toDouble(),
            value->maximumValue().toDouble()};
}

// The preview editor's drawn controls as a screen reader finds them: sliders with their name,
// the part the keys move as the description, and a value that follows the keys; every move
// reaches an AT-SPI listener as a change of the accessible value.
TEST(EditorControlsAccessibility, TheKeysMoveAValueThatAScreenReaderHears) {
    qtApplication();
    const AtspiClient client;
    ASSERT_TRUE(client.connected()) << "the accessibility bus is not reachable";
    int changes = 0;
    AtspiEventListener* listener = atspi_event_listener_new(onValueChanged, &changes, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(atspi_event_listener_register(listener, "object:property-change:accessible-value", &error))
        << (error ? error->message : "");

    TrimBarModel trim(12);
    FrameScrubberModel scrubber(12);
    CropModel crop({400, 200});
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* trimBar = new TrimBarWidget(trim, &window);
    auto* scrubBar = new FrameScrubberWidget(scrubber, &window);
    auto* overlay = new CropOverlayWidget(crop, &window);
    overlay->setFixedSize(300, 300);
    column->addWidget(trimBar);
    column->addWidget(scrubBar);
    column->addWidget(overlay);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == &window; }, 10000));

    // The bridge learns of a new listener a moment later: step on until a change is heard.
    scrubBar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (changes > 0) return true;
            press(scrubBar, scrubber.currentFrame() == 11 ? Qt::Key_Home : Qt::Key_Right);
            return false;
        },
        15000))
        << "no accessible-value change reached the AT-SPI listener";
    const int before = changes;
    press(scrubBar, Qt::Key_End);
    press(scrubBar, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(read(scrubBar), (Heard{"Frame scrubber", "", "2 / 12", 2, 1, 12}));
    EXPECT_TRUE(processEventsUntil([&] { return changes >= before + 2; }, 5000))
        << "the last moves were not heard";

    // The trim bar: the in knob, then Tab to the out knob, whose way starts at the in knob.
    trimBar->setFocus(Qt::TabFocusReason);
    press(trimBar, Qt::Key_Right);
    EXPECT_EQ(read(trimBar), (Heard{"Trim range", "Start frame", "2 to 12", 2, 1, 12}));
    press(trimBar, Qt::Key_Tab);
    EXPECT_TRUE(trimBar->hasFocus()) << "Tab left the bar at its first knob";
    press(trimBar, Qt::Key_Left);
    EXPECT_EQ(read(trimBar), (Heard{"Trim range", "End frame", "2 to 11", 11, 2, 12}));

    // The crop selection, in pixels of the picture: the left edge moves across only (Down is
    // not its key), the top edge down only.
    overlay->setFocus(Qt::TabFocusReason);
    press(overlay, Qt::Key_Right, Qt::ShiftModifier);
    press(overlay, Qt::Key_Down);
    EXPECT_EQ(read(overlay), (Heard{"Crop selection", "Left edge", "390 \u00D7 200", 10, 0, 399}));
    press(overlay, Qt::Key_Tab);
    press(overlay, Qt::Key_Down);
    EXPECT_EQ(read(overlay), (Heard{"Crop selection", "Top edge", "390 \u00D7 199", 1, 0, 199}));

    atspi_event_listener_deregister(listener, "object:property-change:accessible-value", nullptr);
    g_object_unref(listener);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
