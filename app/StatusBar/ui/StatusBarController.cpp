#include "StatusBar/ui/StatusBarController.hpp"

#include "Shell/NotificationCenter.hpp"
#include "Shell/Trace.hpp"
#include "Shell/ui/QuitRequest.hpp"
#include "Clipboard/ClipboardExport.hpp"
#include "Diagnostics/CrashSummary.hpp"
#include "Library/GIFEntryActions.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/ui/LibraryEntryMenu.hpp"
#include "Library/ui/MainWindowController.hpp"
#include "Recording/RecordingState.hpp"
#include "Recording/ui/SymbolPainter.hpp"
#include "Settings/DialogFolder.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/ui/SettingsWindowController.hpp"
#include "StatusBar/CLIUpdateAvailability.hpp"
#include "StatusBar/RecentGIFCommands.hpp"
#include "StatusBar/StatusItemModel.hpp"
#include "StatusBar/StatusMenuModel.hpp"
#include "StatusBar/ui/StatusBarDropTarget.hpp"
#include "StatusBar/ui/TrayIconPainter.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Shell/ui/QtText.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QIcon>
#include <QKeySequence>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace movlark {

namespace {

// The application's clipboard export: the bytes under the format's type and a private copy's URI.
void copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format, const std::filesystem::path&) {
    ClipboardExport::copyGIF(bytes, format);
}

} // namespace

// Members of Impl, so in a named namespace: once the forms are compiled in batches, GCC warns of a
// class that holds members of file-local types.
namespace StatusBarParts {

// Lets the menu's plain-letter and Ctrl shortcuts work while the menu is open: a popup menu keeps
// the keyboard, so the window's shortcuts would never see them.
class MenuShortcutFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : menu->actions()) {
            if (action->shortcut().isEmpty() || !action->isVisible() || !action->isEnabled()) continue;
            if (action->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
            // Close every open level first, as choosing the item with the mouse would.
            QMenu* top = menu;
            while (auto* parent = qobject_cast<QMenu*>(top->parentWidget()))
                top = parent;
            top->hide();
            menu->hide();
            action->trigger();
            return true;
        }
        return false;
    }
};

// Calls `shown` whenever Qt shows the widget that draws the tray icon in an XEmbed tray: Qt makes
// it anew when a tray host appears or restarts, without a word to the icon's owner.
class TrayWidgetWatcher : public QObject {
public:
    explicit TrayWidgetWatcher(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            watched->objectName() == QLatin1String("QSystemTrayIconSys"))
            shown_(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

} // namespace StatusBarParts

struct StatusBarController::Impl : StatusItemModel::View {
    Impl(StatusBarController& owner, RecordingState& recordingState, ViewerOpening& viewers,
         MainExecutor& executor, Commands commands)
        : owner(owner), recordingState(recordingState), viewers(viewers), executor(executor),
          commands(std::move(commands)),
          model(executor, *this, [] { return MotionPreference::shouldAnimate(); }) {}

    StatusBarController& owner;
    RecordingState& recordingState;
    ViewerOpening& viewers;
    MainExecutor& executor;
    Commands commands;
    StatusItemModel model;
    QSystemTrayIcon tray;
    QMenu menu;
    StatusBarParts::MenuShortcutFilter shortcuts;
    StatusBarDropTarget drops{[this](const std::filesystem::path& file) { viewers.open(file); }};
    StatusBarParts::TrayWidgetWatcher trayWidgets{[this](QWidget* icon) {
        applyAccessibleText();
        drops.attach(icon);
    }};
    // The three recording commands, retitled as the phase changes what they do.
    std::vector<QPointer<QAction>> recordingActions;
    QPointer<QAction> recentItem;
    QPointer<QAction> reportCrashItem;
    // The share picker's anchor: the tray has no widget, so an unshown one at the icon's place.
    QWidget shareAnchor;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    StatusIconAppearance appearance{StatusIconAppearance::kTrayImage, StatusTint::none, "", "Movlark"};
    QString toolTip;
    double angle = 0;
    double opacity = 1;
    Observable<double>::Subscription progressSubscription;
    Observable<bool>::Subscription savingSubscription;
    NotificationCenter::Observation settingsObserver;
    NotificationCenter::Observation historyObserver;
    NotificationCenter::Observation cliUpdateObserver;

    // ---- the icon ----

    void show(const StatusIconAppearance& next) override {
        appearance = next;
        angle = 0;
        redraw();
        setToolTip(appearance.toolTip);
        Trace::record("statusItem", {{"image", appearance.image},
                                     {"toolTip", appearance.toolTip},
                                     {"accessibleText", appearance.accessibleText}});
    }
    void setImageAngle(double degrees) override {
        angle = degrees;
        redraw();
    }
    void setOpacity(double value) override {
        opacity = value;
        redraw();
    }
    void setToolTip(const std::string& text) override {
        toolTip = qs(text);
        tray.setToolTip(toolTip);
        applyAccessibleText();
    }

    // QSystemTrayIcon has no accessible name of its own. In an XEmbed tray Qt draws the icon in a
    // small top-level widget of ours, which the accessibility bridge shows like any window: that
    // widget carries the phase as its name and the tool tip (with the encoding percentage) as its
    // description. Where the desktop hosts StatusNotifierItems, Qt registers the icon as one
    // instead: the host reads the item's title (the product name) and its tool tip, which holds
    // the phase. The widget is made when the icon is first shown and again whenever a tray host
    // appears: each redraw and each showing of that widget apply the text.
    void applyAccessibleText() {
        const QString text = qs(appearance.accessibleText);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != QLatin1String("QSystemTrayIconSys")) continue;
            if (widget->accessibleName() != text) widget->setAccessibleName(text);
            if (widget->accessibleDescription() != toolTip) widget->setAccessibleDescription(toolTip);
            if (widget->windowTitle() != text) widget->setWindowTitle(text);
        }
    }

    void redraw() {
        const int size = StatusIconAppearance::pointSize(SettingsManager::iconSize());
        const QColor plain = QGuiApplication::palette().color(QPalette::WindowText);
        tray.setIcon(QIcon(TrayIconPainter::render(
            appearance.image, size, TrayIconPainter::tintColor(appearance.tint, plain), angle, opacity)));
        applyAccessibleText();
    }

    // ---- the menu ----

    QAction* addItem(QMenu& into, const StatusMenuModel::Item& item) {
        if (item.separator) return into.addSeparator();
        QAction* action = into.addAction(qs(item.title));
        action->setObjectName(qs(item.key));
        if (!item.shortcut.empty()) {
            action->setShortcut(QKeySequence(qs(item.shortcut)));
            action->setShortcutVisibleInContextMenu(true);
        }
        if (!item.symbol.empty() && SymbolPainter::isKnown(item.symbol))
            action->setIcon(
                SymbolPainter::coloredSymbol(item.symbol, QGuiApplication::palette().color(QPalette::Text)));
        action->setEnabled(item.enabled);
        action->setVisible(item.visible);
        if (!item.submenu.empty()) action->setMenu(buildSubmenu(item.submenu, &into));
        if (item.command != StatusMenuModel::Command::none)
            QObject::connect(action, &QAction::triggered, &owner,
                             [this, action, command = item.command, id = item.entryID] {
                                 // The name the item has now: a recording command's changes with the phase.
                                 Trace::record("statusMenu",
                                               {{"item", action->objectName().toStdString()}, {"entry", id}});
                                 run(command, id);
                             });
        return action;
    }

    // Gives an item built by addItem() the title, name, shortcut, symbol and visibility of `item`.
    void retitle(QAction& action, const StatusMenuModel::Item& item) {
        action.setText(qs(item.title));
        action.setObjectName(qs(item.key));
        action.setShortcut(QKeySequence(qs(item.shortcut)));
        action.setIcon(!item.symbol.empty() && SymbolPainter::isKnown(item.symbol)
                           ? SymbolPainter::coloredSymbol(item.symbol,
                                                          QGuiApplication::palette().color(QPalette::Text))
                           : QIcon());
        action.setVisible(item.visible);
    }

    void applyPhaseToMenu(RecordingPhase phase) {
        const std::vector<StatusMenuModel::Item> items = StatusMenuModel::recordingItems(phase);
        for (std::size_t i = 0; i < items.size() && i < recordingActions.size(); ++i)
            if (recordingActions[i]) retitle(*recordingActions[i], items[i]);
    }

    QMenu* buildSubmenu(const std::vector<StatusMenuModel::Item>& items, QWidget* parent) {
        auto* submenu = new QMenu(parent);
        submenu->installEventFilter(&shortcuts);
        for (const StatusMenuModel::Item& item : items)
            addItem(*submenu, item);
        return submenu;
    }

    void buildMenu() {
        menu.setObjectName("statusMenu");
        menu.installEventFilter(&shortcuts);
        const std::size_t recordingCount = StatusMenuModel::recordingItems(RecordingPhase::idle).size();
        for (const StatusMenuModel::Item& item : StatusMenuModel::buildMenu()) {
            QAction* action = addItem(menu, item);
            if (recordingActions.size() < recordingCount) recordingActions.emplace_back(action);
            if (item.key == StatusMenuModel::kRecentGIFsKey) recentItem = action;
            if (item.key == StatusMenuModel::kHelpKey && action->menu())
                reportCrashItem = action->menu()->findChild<QAction*>(StatusMenuModel::kReportLastCrashKey);
        }
        tray.setContextMenu(&menu);
        QObject::connect(&menu, &QMenu::aboutToShow, &owner, [this] {
            executor.post([this, alive = alive] {
                if (*alive) refreshOnOpening();
            });
        });
        QObject::connect(&tray, &QSystemTrayIcon::activated, &owner,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // The context menu already opens on a right click; a left click opens the same
                             // menu where the pointer is (an embedded icon's geometry is relative to a host
                             // Qt does not see, so the pointer is the one place known to be on the icon).
                             if (reason == QSystemTrayIcon::Trigger) menu.popup(QCursor::pos());
                         });
    }

    void refreshOnOpening() {
        const bool crash =
            commands.hasRecentCrash ? commands.hasRecentCrash() : Diagnostics::hasRecentCrash();
        if (reportCrashItem) reportCrashItem->setVisible(crash);
        GIFHistoryManager::pruneDeletedFiles();
        rebuildRecent();
    }

    void rebuildRecent() {
        if (!recentItem) return;
        QMenu* previous = recentItem->menu();
        recentItem->setMenu(
            buildSubmenu(StatusMenuModel::buildRecentGIFsSubmenu(GIFHistoryManager::loadEntries(),
                                                                 StatusMenuModel::formatRecentDate),
                         &menu));
        // The old submenu may be the one whose item is running this rebuild.
        if (previous) previous->deleteLater();
    }

    // ---- commands ----

    void run(StatusMenuModel::Command command, const std::string& entryID) {
        using Command = StatusMenuModel::Command;
        switch (command) {
        case Command::recordRegion:
            recordingState.handleHotkeyTrigger();
            break;
        case Command::recordWindow:
            recordingState.handleWindowTrigger();
            break;
        case Command::recordFullScreen:
            recordingState.handleFullScreenTrigger();
            break;
        case Command::openGIF:
            owner.openGIFFile();
            break;
        case Command::openHome:
            if (commands.openHome)
                commands.openHome();
            else
                MainWindowController::shared().show();
            break;
        case Command::openSettings:
            if (commands.openSettings)
                commands.openSettings();
            else
                SettingsWindowController::show();
            break;
        case Command::exportDiagnostics:
            if (commands.exportDiagnostics) commands.exportDiagnostics();
            break;
        case Command::reportLastCrash:
            if (commands.reportLastCrash) commands.reportLastCrash();
            break;
        case Command::quit:
            if (commands.quit)
                commands.quit();
            else
                QuitRequest::quit();
            break;
        case Command::copyRecent:
            RecentGIFCommands::copy(entryID, commands.copyGIF ? commands.copyGIF : copyToClipboard);
            break;
        case Command::shareRecent:
            if (std::optional<std::filesystem::path> file = GIFEntryActions::resolve(entryID)) {
                const QRect icon = tray.geometry();
                shareAnchor.setGeometry(icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1)));
                LibraryEntryMenu::showSharePicker(*file, &shareAnchor, nullptr);
            }
            break;
        case Command::revealRecent:
            GIFEntryActions::reveal(entryID);
            break;
        case Command::none:
            break;
        }
    }

    // ---- observers ----

    void observe() {
        progressSubscription =
            recordingState.encodingProgressObservable().subscribe([this](const double& progress) {
                model.encodingProgressChanged(progress, recordingState.phase());
            });
        savingSubscription = recordingState.isSavingToDiskObservable().subscribe(
            [this](const bool& saving) { model.savingChanged(saving, recordingState.phase()); });
        NotificationCenter& center = NotificationCenter::defaultCenter();
        settingsObserver = center.addObserver(std::string(SettingsNotification::settingsChanged), &executor,
                                              [this] { owner.updateIcon(recordingState.phase()); });
        historyObserver = center.addObserver(std::string(SettingsNotification::gifHistoryChanged), &executor,
                                             [this] { rebuildRecent(); });
        cliUpdateObserver = center.addObserver(
            std::string(SettingsNotification::cliUpdateAvailableChanged), &executor, [this] {
                model.setCLIUpdateAvailable(CLIUpdateAvailability::newerVersion().has_value(),
                                            recordingState.phase());
            });
    }
};

StatusBarController::StatusBarController(RecordingState& recordingState, ViewerOpening& viewers,
                                         MainExecutor& executor, Commands commands)
    : impl_(std::make_unique<Impl>(*this, recordingState, viewers, executor, std::move(commands))) {
    impl_->shareAnchor.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    impl_->redraw();
    impl_->buildMenu();
    impl_->observe();
    // The phase's picture and tooltip from the start: a tray that says nothing until the first
    // recording leaves a new user guessing what the icon is.
    updateIcon(recordingState.phase());
    impl_->tray.show();
    impl_->applyAccessibleText();
}

StatusBarController::~StatusBarController() {
    *impl_->alive = false;
}

void StatusBarController::updateIcon(RecordingPhase phase) {
    impl_->model.updateIcon(phase, impl_->recordingState.encodingFormat());
    impl_->applyPhaseToMenu(phase);
}

void StatusBarController::perform(MenuAction action) {
    using Command = StatusMenuModel::Command;
    switch (action) {
    case MenuAction::region:
        impl_->run(Command::recordRegion, {});
        break;
    case MenuAction::window:
        impl_->run(Command::recordWindow, {});
        break;
    case MenuAction::fullScreen:
        impl_->run(Command::recordFullScreen, {});
        break;
    case MenuAction::openGIF:
        impl_->run(Command::openGIF, {});
        break;
    }
}

void StatusBarController::openGIFFile() {
    QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("GIF (*.gif *.GIF)"));
    dialog.setObjectName("openGIFPanel");
    dialog.setDirectory(QString::fromStdString(DialogFolder::start().string()));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setMimeTypeFilters({QStringLiteral("image/gif")});
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted) return;
    for (const QString& file : dialog.selectedFiles()) {
        DialogFolder::remember(file.toStdString());
        impl_->viewers.open(std::filesystem::path(file.toStdString()));
    }
}

QPixmap StatusBarController::makeTrayIcon(int pointSize) {
    return TrayIconPainter::render(StatusIconAppearance::kTrayImage, pointSize, Qt::black);
}

QSystemTrayIcon& StatusBarController::trayIcon() {
    return impl_->tray;
}

QMenu& StatusBarController::menu() {
    return impl_->menu;
}

} // namespace movlark
