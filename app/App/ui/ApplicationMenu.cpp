/*
 * Puts the application's commands into its windows at the moment they are shown. An event filter
 * on the application object sees the Show events, carriesMenu() picks the windows by object name,
 * and attach() builds a menu bar or, for a frameless window, bare shortcut actions. A window can
 * be shown many times, so attach() first looks for what an earlier call left and adds nothing
 * twice. The commands either post a name to the notification center or show a window directly.
 * Their handlers hold the center by reference, so it must outlive the windows.
 */
#include "App/ui/ApplicationMenu.hpp"

#include "Shell/Localizer.hpp"
#include "Library/ui/MainWindowController.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/ui/SettingsWindowController.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <string>

namespace movlark {

namespace {

constexpr const char* kMenuBarName = "appMenu.bar";

QString localized(std::string_view key, std::string_view english) {
    return QString::fromStdString(Localizer::text(key, english));
}

// The menu is the connection's context object, so the handler goes away with the menu. An empty
// `shortcut` leaves the item without a key.
QAction* addCommand(QMenu* menu, const char* objectName, std::string_view key, std::string_view english,
                    const QKeySequence& shortcut, std::function<void()> action) {
    QAction* item = menu->addAction(localized(key, english));
    item->setObjectName(objectName);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

} // namespace

ApplicationMenu::ApplicationMenu(NotificationCenter& center, QObject* parent)
    : QObject(parent), center_(center) {
    // Needs the QApplication to exist already; windows shown before this point get their menu only
    // when they are shown again.
    qApp->installEventFilter(this);
}

ApplicationMenu::~ApplicationMenu() {
    // qApp is null once the application object is gone, and then there is no filter left to
    // remove.
    if (qApp) qApp->removeEventFilter(this);
}

bool ApplicationMenu::carriesMenu(const QWidget* window) {
    // A child widget that happens to share one of the names is turned away here.
    if (!window || !window->isWindow()) return false;
    const QString name = window->objectName();
    return name == "homeWindow" || name == "viewerWindow" || name == "settingsWindow";
}

QMenuBar* ApplicationMenu::attach(QWidget* window, NotificationCenter& center) {
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // A frameless window (the viewer) has no room for a bar, so the commands with a key of
        // their own become the window's actions: the keys work while it is active.
        if (window->findChild<QAction*>("appMenu.settings", Qt::FindDirectChildrenOnly)) return nullptr;
        auto add = [window](const char* name, std::string_view english, const QKeySequence& shortcut,
                            std::function<void()> action) {
            auto* item = new QAction(localized(name, english), window);
            item->setObjectName(name);
            item->setShortcut(shortcut);
            item->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(item, &QAction::triggered, window, [action = std::move(action)] { action(); });
            // Having the window as parent is not enough: a shortcut works only once its action is
            // added to a widget.
            window->addAction(item);
        };
        // This action's object name is also the mark the check above looks for, so the two must
        // stay the same.
        add("appMenu.settings", "Settings\u2026", QKeySequence(Qt::CTRL | Qt::Key_Comma),
            [] { SettingsWindowController::show(); });
        add("menu.file.openGIF", "Open GIF\u2026", QKeySequence(Qt::CTRL | Qt::Key_O),
            [&center] { center.post(SettingsNotification::menuOpenGIF); });
        return nullptr;
    }
    if (auto* existing = window->findChild<QMenuBar*>(kMenuBarName, Qt::FindDirectChildrenOnly))
        return existing;
    QLayout* layout = window->layout();
    // Nothing has been added at this point, so a later show can try again once the window has a
    // layout.
    if (!layout) return nullptr;

    auto* bar = new QMenuBar(window);
    bar->setObjectName(kMenuBarName);
    // The bar lives in the window, never in a desktop-wide menu.
    bar->setNativeMenuBar(false);
    // The handler keeps only a view of `name`, so the text behind it must last as long as the menu
    // item.
    auto post = [&center](std::string_view name) { return [&center, name] { center.post(name); }; };

    QMenu* app = bar->addMenu(localized("appMenu.title", "Movlark"));
    addCommand(app, "appMenu.settings", "appMenu.settings", "Settings\u2026",
               QKeySequence(Qt::CTRL | Qt::Key_Comma), [] { SettingsWindowController::show(); });

    QMenu* file = bar->addMenu(localized("menu.file", "File"));
    QMenu* newRecording = file->addMenu(localized("menu.file.newRecording", "New Recording"));
    newRecording->menuAction()->setObjectName("menu.file.newRecording");
    addCommand(newRecording, "menu.file.region", "menu.file.region", "Region\u2026", {},
               post(SettingsNotification::menuRecordRegion));
    addCommand(newRecording, "menu.file.window", "menu.file.window", "Window\u2026", {},
               post(SettingsNotification::menuRecordWindow));
    addCommand(newRecording, "menu.file.fullScreen", "menu.file.fullScreen", "Full Screen", {},
               post(SettingsNotification::menuRecordFullScreen));
    addCommand(file, "menu.file.openGIF", "menu.file.openGIF", "Open GIF\u2026",
               QKeySequence(Qt::CTRL | Qt::Key_O), post(SettingsNotification::menuOpenGIF));

    QMenu* windowMenu = bar->addMenu(localized("menu.window", "Window"));
    // For a viewer that does have a frame: Home stays in the menu but leaves Ctrl+0 free.
    const bool viewer = window->objectName() == "viewerWindow";
    addCommand(windowMenu, "menu.window.home", "menu.window.home", "Movlark Home",
               viewer ? QKeySequence() : QKeySequence(Qt::CTRL | Qt::Key_0),
               [] { MainWindowController::shared().show(); });

    layout->setMenuBar(bar);
    return bar;
}

bool ApplicationMenu::eventFilter(QObject* watched, QEvent* event) {
    // The widget check makes the cast below valid, as the filter also receives events of objects
    // that are not widgets.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (carriesMenu(widget)) attach(widget, center_);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace movlark
