#pragma once

#include "About/CLIInstallLogContent.hpp"

#include <QDialog>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QHBoxLayout;

namespace movlark {

// The install log sheet: a window-modal 480 × 300 dialog over the settings window with a status
// header, the log lines (newest kept in view) and the actions of the run. It holds no state of
// its own: the presenter calls show(inputs) whenever its state changes, and each action (and a
// close by Escape or the window's close box) is reported through the callbacks.
class CLIInstallLogView : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onFixPath;  // given only with a PATH folder
        std::function<void()> onCopyPath; // likewise
        std::function<void()> onCopyInstallCommand;
        std::function<void()> onOpenAutomationSettings;
        std::function<void()> onDismiss;
    };

    CLIInstallLogView(QWidget* parent, QString manualInstallCommand);

    // Rebuilds what the sheet shows from the presenter's latest values.
    void setInputs(const CLIInstallLogInputs& inputs, Actions actions);

    QListWidget* list() const { return list_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void scrollToNewest();

    CLIInstallLogInputs inputs_;
    Actions actions_;
    QLabel* statusIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* automation_ = nullptr;
    QLabel* pathUpdated_ = nullptr;
    QPushButton* addToPath_ = nullptr;
    QPushButton* copyExport_ = nullptr;
    QPushButton* close_ = nullptr;
    int shownLines_ = 0;
};

} // namespace movlark
