#include "Permissions/ui/QtPermissionPresenter.hpp"

#include "App/RestartHandOff.hpp"
#include "App/ui/SplashWindowController.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace movlark {

namespace {

// Runs `work` on the GUI thread and returns its result; at once when already there.
template <class Work> auto onGuiThread(Work work) -> decltype(work()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return work();
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(app, [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

} // namespace

QtPermissionPresenter::QtPermissionPresenter() = default;

QtPermissionPresenter::~QtPermissionPresenter() {
    delete panel_.data();
}

bool QtPermissionPresenter::showPanel(const std::string& title, const std::string& message) {
    return onGuiThread([&] {
        delete panel_.data();
        auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                               Qt::WindowCloseButtonHint);
        panel->setObjectName("permissionPanel");
        panel->setWindowTitle(QString::fromStdString(title));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* label = new QLabel(QString::fromStdString(message), panel);
        label->setObjectName("permission.panel.message");
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPointSizeF(13);
        label->setFont(font);
        layout->addWidget(label);
        panel->setFixedWidth(360);
        panel->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            panel->move(area.center() - QPoint(panel->width() / 2, panel->height() / 2));
        }
        panel->show();
        panel->raise();
        panel->activateWindow();
        panel_ = panel;
        return true;
    });
}

bool QtPermissionPresenter::isPanelVisible() {
    return onGuiThread([&] { return panel_ && panel_->isVisible(); });
}

void QtPermissionPresenter::closePanel() {
    onGuiThread([&] {
        if (!panel_) return;
        panel_->close();
        panel_->deleteLater();
        panel_ = nullptr;
    });
}

PermissionPresenter::AlertChoice QtPermissionPresenter::runAlert(const std::string& title, const std::string& message,
                                                                 const std::string& openSettings,
                                                                 const std::string& restart,
                                                                 const std::string& cancel) {
    return onGuiThread([&] {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title));
        box.setObjectName("permissionAlert");
        box.setInformativeText(QString::fromStdString(message));
        QAbstractButton* open = box.addButton(QString::fromStdString(openSettings), QMessageBox::AcceptRole);
        open->setObjectName("permission.alert.openSettings");
        QAbstractButton* again = box.addButton(QString::fromStdString(restart), QMessageBox::ActionRole);
        again->setObjectName("permission.alert.restart");
        QAbstractButton* no = box.addButton(QString::fromStdString(cancel), QMessageBox::RejectRole);
        no->setObjectName("permission.alert.cancel");
        box.setDefaultButton(static_cast<QPushButton*>(open));
        box.setEscapeButton(no);
        box.raise();
        box.activateWindow();
        box.exec();
        QAbstractButton* chosen = box.clickedButton();
        if (chosen == open) return AlertChoice::openSettings;
        if (chosen == again) return AlertChoice::restart;
        return AlertChoice::cancel;
    });
}

bool QtPermissionPresenter::splashWindowExists() {
    return onGuiThread([] { return SplashWindowController::window() != nullptr; });
}

void QtPermissionPresenter::bringSplashForward() {
    onGuiThread([] { SplashWindowController::bringForward(); });
}

void QtPermissionPresenter::closeSplash() {
    onGuiThread([] { SplashWindowController::closeWithoutAnimation(); });
}

bool QtPermissionPresenter::restartApplication() {
    return onGuiThread([] { return RestartHandOff::restart(); });
}

} // namespace movlark
