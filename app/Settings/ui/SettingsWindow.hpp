#pragma once

#include "Settings/SettingsTabSelection.hpp"

#include <QWidget>

#include <cstdint>

class QTabWidget;

namespace movlark {

class AboutTab;
class GeneralTabView;
class AppearanceTabView;
class HotkeyBackend;
class LoginItemService;

// The settings window: fixed 420 × 480, titled "Movlark Settings", objectName "settingsWindow",
// with the tabs General, Appearance and About. The tab shown follows SettingsTabSelection both
// ways. Becoming the active window posts settingsWindowDidBecomeKey; closing (the title bar's
// button, Ctrl+W or Escape) hides it (the controller does not reuse a closed window) and emits
// closed().
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    SettingsWindow(LoginItemService& loginHelper, HotkeyBackend& hotkeys, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }
    GeneralTabView* generalTab() const { return general_; }
    AppearanceTabView* appearanceTab() const { return appearance_; }
    AboutTab* aboutTab() const { return about_; }

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QTabWidget* tabs_ = nullptr;
    GeneralTabView* general_ = nullptr;
    AppearanceTabView* appearance_ = nullptr;
    AboutTab* about_ = nullptr;
    uint64_t selectionObserver_ = 0;
};

} // namespace movlark
