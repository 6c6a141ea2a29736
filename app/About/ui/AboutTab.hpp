#pragma once

#include "About/AboutTabModel.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Concurrency/TaskGroup.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace movlark {

class CLIInstallLogView;

// The settings window's About tab: the application's name, version and update check, the links,
// the permissions row, the command-line tool section and the AI host section, over an
// AboutTabModel. It refreshes the tool's status each time it comes into view and on
// "com.movlark.cliUpdateAvailableChanged", and the AI hosts' status when the settings window
// becomes key or the About tab is selected. The two result sheets are window-modal over the
// settings window.
class AboutTab : public QWidget {
    Q_OBJECT

public:
    // What the tab hands to other parts of the application. Each has a working default;
    // the application shell may replace them before the settings window is built.
    struct Hooks {
        std::function<void()> checkForUpdates;     // default: UpdateManager's check, its answer shown
        std::function<void()> showPermissionSetup; // default: the first-run splash's setup screen
        std::function<void()> showFeedback;        // default: FeedbackWindowController::show()
        std::function<void(const QString& url)> openURL; // default: the desktop's browser
    };
    static Hooks& hooks();

    // `services` null: the application's own (installers, preferences, clipboard).
    explicit AboutTab(std::shared_ptr<AboutServices> services = nullptr, QWidget* parent = nullptr);
    ~AboutTab() override;

    AboutTabModel& model() { return *model_; }
    CLIInstallLogView* installLogSheet() const;
    CLIInstallLogView* mcpLogSheet() const;

    // The link targets (website, support, docs, scripting), for the tests and the links row.
    static QString linkURL(std::string_view which);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildLinks();
    QWidget* buildLower();
    QWidget* buildMCPSection();
    void render();
    void renderHosts();
    void renderSheets();
    void runCheckForUpdates();

    // The tab's background work (detection, installs, the update check): stopped and joined
    // when the tab goes, before anything it reports to.
    TaskGroup workers_;
    std::unique_ptr<AboutTabModel> model_;
    std::shared_ptr<AboutServices> services_;
    NotificationCenter::Observation cliChanged_;
    NotificationCenter::Observation becameKey_;
    uint64_t selectionObserver_ = 0;

    QProgressBar* cliSpinner_ = nullptr;
    QLabel* cliIcon_ = nullptr;
    QLabel* cliTitle_ = nullptr;
    QLabel* cliPath_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QLabel* upToDate_ = nullptr;
    QLabel* updatesNotSetUp_ = nullptr;
    QToolButton* installButton_ = nullptr;
    QMenu* installMenu_ = nullptr;
    QPushButton* reinstall_ = nullptr;
    QLabel* limitationsNote_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QWidget* aiDivider_ = nullptr;
    QWidget* mcpSection_ = nullptr;
    QWidget* needsCLIRow_ = nullptr;
    QProgressBar* mcpSpinner_ = nullptr;
    QLabel* mcpCounter_ = nullptr;
    QWidget* sandboxRows_ = nullptr;
    QLabel* noHosts_ = nullptr;
    QWidget* hostList_ = nullptr;
    QVBoxLayout* hostRows_ = nullptr;
    std::map<MCPClient, QCheckBox*> hostToggles_;
    std::vector<MCPClientStatus> shownHosts_;
    QWidget* mcpButtons_ = nullptr;
    QPushButton* registerAll_ = nullptr;
    QPushButton* unregisterAll_ = nullptr;
    // Children of the settings window (sheets hang off a window); gone with it.
    QPointer<CLIInstallLogView> installSheet_;
    QPointer<CLIInstallLogView> mcpSheet_;
};

} // namespace movlark
