#include "App/ui/WindowTracer.hpp"

#include "Shell/Trace.hpp"
#include "Shell/ui/QtTraceJson.hpp"

#include <QApplication>
#include <QEvent>
#include <QRect>
#include <QRegion>
#include <QTabBar>

#include <algorithm>

namespace movlark {

namespace {
// Events after which what a person sees of a window may have changed.
bool changesLook(QEvent::Type type) {
    switch (type) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowTitleChange:
    case QEvent::ParentChange:
        return true;
    default:
        return false;
    }
}
} // namespace

WindowTracer::WindowTracer(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &WindowTracer::flush);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

WindowTracer::~WindowTracer() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

nlohmann::json WindowTracer::describe(QWidget* window) {
    nlohmann::json controls = nlohmann::json::object();
    // A hidden window shows no control, so its children are not walked: a window is hidden on its
    // way out, and while its destructor deletes its children the child list holds freed and
    // null entries that no walk may touch.
    if (window->isVisible()) appendControls(window, controls);
    return {{"objectName", window->objectName().toStdString()},
            {"title", window->windowTitle().toStdString()},
            {"visible", window->isVisible()},
            {"rect", rectJson(window->geometry())},
            {"controls", controls}};
}

void WindowTracer::appendControls(QWidget* window, nlohmann::json& controls) {
    // A rectangle of `widget` on the screen, placed from the window's own geometry, as its "rect"
    // is: asking the server (mapToGlobal) between the window manager's taking the window into its
    // frame and placing the frame gives the frame's corner, and when the window then lands where
    // it asked to be no move follows that would correct it.
    auto onScreen = [window](const QWidget* widget, const QRect& area) {
        return QRect(window->geometry().topLeft() + widget->mapTo(window, area.topLeft()), area.size());
    };
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        // Qt names some of its own parts ("qt_scrollarea_viewport"): those are no controls of ours.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        if (!child->isVisible() || child->visibleRegion().isEmpty()) continue;
        // Only the part of the control that is in view: a control half scrolled away counts
        // with its visible half.
        const std::string key = name.toStdString();
        if (!controls.contains(key))
            controls[key] = rectJson(onScreen(child, child->visibleRegion().boundingRect()));
    }
    // Tabs are no widgets: a tab whose data is a text is a control of that name.
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        if (!bar->isVisible()) continue;
        for (int i = 0; i < bar->count(); ++i) {
            const QString name = bar->tabData(i).toString();
            const QRect tab = bar->tabRect(i);
            if (name.isEmpty() || tab.isEmpty()) continue;
            const std::string key = name.toStdString();
            if (!controls.contains(key)) controls[key] = rectJson(onScreen(bar, tab));
        }
    }
}

bool WindowTracer::eventFilter(QObject* watched, QEvent* event) {
    if (watched->isWidgetType() && changesLook(event->type()) && Trace::enabled()) {
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (event->type() == QEvent::Show && window == watched) last_.erase(window);
        if (event->type() == QEvent::Hide && window == watched) {
            // A window that is hidden and then deleted (a closed dialog, a dismissed splash) is
            // gone before the deferred flush runs: its hiding is reported now, or it would never
            // be seen closing. Only that window, and without walking its children: this Hide may
            // come from inside a destructor (a dialog deleting its popup), when the windows
            // around it are half taken apart. The others wait for the deferred flush, by which
            // time a window deleted meanwhile has left the list.
            std::erase(dirty_, window);
            record(window);
        } else {
            if (std::find(dirty_.begin(), dirty_.end(), window) == dirty_.end()) dirty_.emplace_back(window);
            if (!timer_.isActive()) timer_.start();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowTracer::flush() {
    std::vector<QPointer<QWidget>> windows;
    windows.swap(dirty_);
    std::vector<QWidget*> seen;
    for (const QPointer<QWidget>& changed : windows) {
        // A widget that was a window when it changed may since have been put inside another.
        if (!changed) continue;
        QPointer<QWidget> window = changed->window();
        if (std::find(seen.begin(), seen.end(), window.data()) != seen.end()) continue;
        seen.push_back(window.data());
        record(window.data());
    }
}

void WindowTracer::record(QWidget* window) {
    // A window never shown is not something a person saw.
    if (!window->isVisible() && !last_.count(window)) return;
    nlohmann::json fields = describe(window);
    std::string text = fields.dump();
    auto& previous = last_[window];
    if (previous == text) return;
    previous = std::move(text);
    Trace::record("window", std::move(fields));
}

} // namespace movlark
