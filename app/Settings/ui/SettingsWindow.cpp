/*
 * Assembles the settings window from its three tabs and ties the tab bar to the shared tab
 * selection. A tab the user picks is written to the selection, and a selection changed elsewhere
 * comes back through an observer that moves the tab bar. The destructor ends that observation.
 * Closing by shortcut, by Escape or from the title bar runs through closeEvent(), which reports it
 * with closed().
 */
#include "Settings/ui/SettingsWindow.hpp"

#include "About/ui/AboutTab.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/ui/AppearanceTabView.hpp"
#include "Settings/ui/GeneralTabView.hpp"
#include "Settings/ui/SettingsWidgets.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>

namespace movlark {

namespace {

// Positions here are the tab indexes, so the order must match the addTab() calls in the
// constructor; otherwise picking one tab would store another.
constexpr std::array kTabs = {SettingsTab::general, SettingsTab::appearance, SettingsTab::about};

int indexOf(SettingsTab tab) {
    for (std::size_t i = 0; i < kTabs.size(); ++i)
        if (kTabs[i] == tab) return static_cast<int>(i);
    // A tab missing from kTabs falls back to the first one, General.
    return 0;
}

} // namespace

// CustomizeWindowHint turns off the default title bar hints, so the window gets just those listed:
// title, close button and system menu, without minimize or maximize.
SettingsWindow::SettingsWindow(LoginItemService& loginHelper, HotkeyBackend& hotkeys, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowSystemMenuHint) {
    setObjectName("settingsWindow");
    const QString title = SettingsWidgets::text("settings.window.title", "Movlark Settings");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(420, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setObjectName("settings.tabs");
    general_ = new GeneralTabView(loginHelper, hotkeys);
    appearance_ = new AppearanceTabView;
    tabs_->addTab(general_, QIcon::fromTheme("preferences-system"),
                  SettingsWidgets::text("settings.tab.general", "General"));
    tabs_->addTab(appearance_, QIcon::fromTheme("preferences-desktop-theme"),
                  SettingsWidgets::text("settings.tab.appearance", "Appearance"));
    about_ = new AboutTab;
    tabs_->addTab(about_, QIcon::fromTheme("help-about"),
                  SettingsWidgets::text("settings.tab.about", "About"));
    // Runs after the last addTab(), since setTabData() needs the tab to exist.
    for (std::size_t i = 0; i < kTabs.size(); ++i)
        tabs_->tabBar()->setTabData(int(i),
                                    QString("settings.tab.") + QString::fromUtf8(rawValue(kTabs[i]).data()));
    layout->addWidget(tabs_);

    SettingsTabSelection& selection = SettingsTabSelection::shared();
    // Set before currentChanged is connected, so showing the stored tab does not write it back to
    // the selection.
    tabs_->setCurrentIndex(indexOf(selection.selected()));
    connect(tabs_, &QTabWidget::currentChanged, this, [](int index) {
        if (index >= 0 && index < int(kTabs.size()))
            SettingsTabSelection::shared().setSelected(kTabs[std::size_t(index)]);
    });
    // The two directions do not chase each other: setCurrentIndex() with the index already shown
    // emits no currentChanged, so a change that comes back ends here.
    selectionObserver_ =
        selection.addObserver([this](SettingsTab tab) { tabs_->setCurrentIndex(indexOf(tab)); });

    // Ctrl+W closes the window, as it closes a window everywhere on the desktop. The shortcut
    // field, while it records, takes every key first (Ctrl+W may become the new shortcut).
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    closeShortcut->setObjectName("settings.shortcut.close");
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
}

SettingsWindow::~SettingsWindow() {
    // The observer captures `this`, and the shared selection does not belong to the window; left
    // registered, it would call into a destroyed window on the next tab change.
    SettingsTabSelection::shared().removeObserver(selectionObserver_);
}

bool SettingsWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        NotificationCenter::defaultCenter().post(SettingsNotification::settingsWindowDidBecomeKey);
    return QWidget::event(event);
}

// Escape closes the window as it closes a dialog; it reaches here only when the control with
// the focus had no use for it (the shortcut field cancels its recording with it, an open list
// closes its popup).
void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier held is left to QWidget like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // The base class goes first because the event may still be refused; closed() is emitted just
    // for a close that stands.
    QWidget::closeEvent(event);
    if (event->isAccepted()) Q_EMIT closed();
}

} // namespace movlark
