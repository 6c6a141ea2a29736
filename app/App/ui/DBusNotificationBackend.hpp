#pragma once

#include "Shell/NotificationBackend.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace movlark {

// Notices through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Each notice offers the "default" action (a click on the notice) plus its
// category's buttons. What a click does is decided from this process's own record of the notices
// it delivered (by the server's id), never from anything the server sends besides that id and
// the action key. Bodies are escaped when the server renders markup in them. Main thread.
class DBusNotificationBackend : public QObject, public NotificationBackend {
    Q_OBJECT

public:
    // Makes a backend on the session bus the one NotificationManager uses, and lets a click on
    // the update notice open the settings window on its About tab. Call before
    // NotificationManager::setup().
    static void install();

    explicit DBusNotificationBackend(QDBusConnection bus);
    ~DBusNotificationBackend() override;

    bool start(std::string& error) override;
    bool deliver(const NotificationContent& content, std::string& error) override;

    // Whether the server said it renders markup in bodies (known after start()).
    bool bodyMarkup() const { return bodyMarkup_; }
    // Notices delivered and not yet closed.
    std::size_t pendingCount() const { return delivered_.size(); }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    bool started_ = false;
    bool bodyMarkup_ = false;
    std::map<uint, NotificationContent> delivered_;
};

} // namespace movlark
